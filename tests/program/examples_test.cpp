// The sample node in examples/node: its generator writes exactly the files
// that are shipped, and the door run on a copy of it (drive N: mounted on the
// copy, as the demo does) hands the sample caller the allowance of the
// door's worked example.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "program/run_door.h"
#include "support/pcboard_fixtures.h"

namespace fs = std::filesystem;

namespace {

const fs::path examples = fs::path(KESTREL_SOURCE_DIR) / "examples";

// Every regular file below dir, by its path relative to dir.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        files[fs::relative(e.path(), dir).string()] =
            std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return files;
}

class scratch_dir {
  public:
    scratch_dir() {
        std::string pattern = (fs::temp_directory_path() / "kex-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~scratch_dir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(SampleNode, GeneratorWritesTheShippedFiles) {
    scratch_dir out;
    ASSERT_FALSE(out.path().empty());
    const std::string command =
        "python3 " + quoted((examples / "make-node").string()) + " " + quoted(out.path().string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto made = tree(out.path());
    const auto shipped = tree(examples / "node");
    ASSERT_FALSE(shipped.empty());
    for (const auto& [name, bytes] : made) {
        auto it = shipped.find(name);
        if (it == shipped.end()) {
            ADD_FAILURE() << name << " is generated but not shipped";
        } else {
            EXPECT_TRUE(it->second == bytes) << name << " differs from what make-node writes";
        }
    }
    for (const auto& [name, bytes] : shipped) {
        EXPECT_TRUE(made.count(name)) << name << " is shipped but not generated";
    }
}

TEST(SampleNode, RemoteRunOnACopyHandsBackTheWorkedExample) {
    scratch_dir node;
    ASSERT_FALSE(node.path().empty());
    fs::copy(examples / "node", node.path(), fs::copy_options::recursive);
    program::door_run r;
    r.args = {"N:\\KESTREL.CFG", "N:\\"};
    // The moment of the sample call: logged on at 20:15, 52 minutes left.
    r.env = {{"KESTREL_DRIVE_N", node.path().string()},
             {"KESTREL_COM1", "fd:3"},
             {"KESTREL_CLOCK", "2026-12-20 20:23:00"}};
    r.cwd = node.path().string();
    r.caller_fd = 3;
    const program::door_result res = program::run(r);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // 2 x 100,000 bytes up - 150,000 down = 50,000 bytes = 48 K; the
    // caller's level-20 graphics variant of the allowance file was shown.
    const auto after = tree(node.path());
    EXPECT_EQ(test::le32_signed_at(after.at("USERS.SYS"), test::users_sys_at::bytes_today), -50000);
    EXPECT_EQ(static_cast<std::uint8_t>(after.at("PCBOARD.SYS").at(63)), 48);
    EXPECT_EQ(after.at("PCBOARD.SYS").at(64), '\0');
    EXPECT_THAT(res.screen, ::testing::HasSubstr("Level 20 earns"));
    EXPECT_FALSE(after.count("$door.err")) << after.at("$door.err");
}

// A newcomer's remote call at whatever hour it is: make-node --now lets the
// caller log on eight minutes ago, and the door's own clock finds the time
// the sample describes.
TEST(SampleNode, ANodeWrittenNowHasItsTimeLeftOnTheHostsClock) {
    scratch_dir node;
    ASSERT_FALSE(node.path().empty());
    const std::string command = "python3 " + quoted((examples / "make-node").string()) + " --now " +
                                quoted(node.path().string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    program::door_run r;
    r.args = {"N:\\KESTREL.CFG", "N:\\"};
    r.env = {{"KESTREL_DRIVE_N", node.path().string()}, {"KESTREL_COM1", "fd:3"}};
    r.cwd = node.path().string();
    r.caller_fd = 3;
    const program::door_result res = program::run(r);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.caller, ::testing::Not(::testing::HasSubstr("Time Limit Exceeded")));
    const auto after = tree(node.path());
    EXPECT_EQ(static_cast<std::uint8_t>(after.at("PCBOARD.SYS").at(63)), 48);
    // 52 minutes, one less when a minute turned during the call.
    const unsigned left = test::le16_at(after.at("PCBOARD.SYS"), 109);
    EXPECT_GE(left, 51u);
    EXPECT_LE(left, 52u);
}

}  // namespace
