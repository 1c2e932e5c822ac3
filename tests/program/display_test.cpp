// Display files through the whole door: the allowance file of the ratio
// configuration is shown in the variant that suits the caller (graphics,
// language, security level, tried in that order), and a display file that
// exists in no variant shows nothing and is no error. The local screen
// reaches standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/node_files.h"
#include "program/run_door.h"
#include "support/text_view.h"

namespace {

using program::temp_node;
using test::screen_text;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view title = "Kestrel 1.5 of 06-25-1991";

// A node whose caller (USERS.SYS level 20, the make_node counters) gets an
// allowance from the row below, so the allowance file `name` (in NODE) is
// shown; graphics and the language extension (PCBOARD.SYS +11 and +80) as
// given. The caller's USERS record holds level 20: level digits "020".
void make_display_node(const temp_node& node, std::string_view name, char graphics,
                       std::string_view language) {
    node.make_node();
    std::string sys = test::pcboard_sys_bytes();
    test::put(sys, test::pcbsys_at::graphics, std::string(1, graphics));
    test::put(sys, test::pcbsys_at::language,
              std::string(language) + std::string(4 - language.size(), ' '));
    node.write_node("PCBOARD.SYS", sys);
    node.write_node("RATIO.CFG", "BIOS\r\nKestrel display test\r\n0\r\n" + node.dos_name(name) +
                                     "\r\n\r\n\r\n" + "20 4 0 0 9000000\r\n");
}

TEST(DisplayRun, VariantOrderForGraphicsLanguageAndLevel) {
    // With graphics, .SPA and level 20, NEWS is looked for in this order.
    const std::vector<std::string> news = {"020SG.SPA", "NEWSG.SPA", "020SG", "NEWSG",
                                           "020S.SPA",  "NEWS.SPA",  "020S",  "NEWS"};
    struct row {
        std::string label;
        std::string name;  // the name in the configuration
        char graphics;
        std::string language;
        std::vector<std::string> present;
        std::string shown;
    };
    std::vector<row> rows;
    // Each candidate is found when it and every later one exist.
    for (std::size_t k = 0; k < news.size(); ++k) {
        rows.push_back({"from " + news[k], "NEWS", 'Y', ".SPA",
                        std::vector<std::string>(news.begin() + static_cast<long>(k), news.end()),
                        news[k]});
    }
    rows.push_back(
        {"no graphics: the G forms are passed over", "NEWS", 'N', ".SPA", news, "020S.SPA"});
    rows.push_back({"no language", "NEWS", 'Y', "", news, "020SG"});
    rows.push_back({"third character a digit: no level form",
                    "123ABC",
                    'N',
                    "",
                    {"020ABC", "123ABC"},
                    "123ABC"});

    std::vector<std::unique_ptr<temp_node>> nodes;
    std::vector<program::door_run> runs;
    for (const row& r : rows) {
        auto& node = *nodes.emplace_back(std::make_unique<temp_node>());
        make_display_node(node, r.name, r.graphics, r.language);
        for (const std::string& file : r.present) {
            node.write_node(file, "VARIANT " + file + " $8S$ K\r\n");
        }
        runs.push_back(node.run({node.dos_name("RATIO.CFG"), node.system_dir()}));
    }
    const std::vector<program::door_result> results = program::run_all(runs);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        const program::door_result& res = results[i];
        EXPECT_EQ(res.exit_code, 0) << res.err;
        const std::string screen = screen_text(res.screen);
        // 4 x 300,000 - 900,000 bytes = 300,000 bytes, under the cap:
        // 292 K.
        EXPECT_THAT(screen, HasSubstr("VARIANT " + rows[i].shown + " 292 K\n"));
        const std::size_t first = screen.find("VARIANT ");
        EXPECT_EQ(first, screen.rfind("VARIANT ")) << "more than one variant shown:\n" << screen;
    }
}

TEST(DisplayRun, MissingDisplayFileShowsNothing) {
    temp_node node;
    make_display_node(node, "NOSUCH", 'Y', ".SPA");
    const program::door_result res =
        program::run(node.run({node.dos_name("RATIO.CFG"), node.system_dir()}));
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_FALSE(node.root_exists("$door.err")) << node.read_root("$door.err");
    EXPECT_FALSE(node.node_exists("CALLER"));
    // The allowance was still handed back: 292 K.
    const std::string sys = node.read_node("PCBOARD.SYS");
    ASSERT_GE(sys.size(), 65u);
    EXPECT_EQ(test::le16_at(sys, test::pcbsys_at::daily_k), 292);
    // After the title and its empty line the screen shows nothing more.
    const std::string screen = screen_text(res.screen);
    const std::size_t at = screen.find(title);
    ASSERT_NE(at, std::string::npos) << screen;
    const std::string rest = screen.substr(at + title.size());
    EXPECT_EQ(rest.find_first_not_of(" \n"), std::string::npos) << "after the title:\n" << rest;
    EXPECT_THAT(screen, Not(HasSubstr("NOSUCH")));
}

}  // namespace
