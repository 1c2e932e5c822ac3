// The variant of a display name a caller gets: the order of the graphics,
// language and security-level forms, the DOS name limits, and the first
// variant found on the disk.
#include "kit/display/display_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

std::string joined(const display_variants& v) {
    std::string s;
    for (std::size_t i = 0; i < v.count; ++i) {
        if (i) s += ' ';
        s += v.names[i].view();
    }
    return s;
}

TEST(DisplayNames, VariantOrder) {
    struct row {
        const char* name;
        bool ansi;
        const char* language;
        std::int16_t level;
        const char* tried;  // in order, separated by spaces
    };
    const row rows[] = {
        // The sysop's example: graphics, language .SPA, level 10.
        {"NEWS", true, ".SPA", 10, "010SG.SPA NEWSG.SPA 010SG NEWSG 010S.SPA NEWS.SPA 010S NEWS"},
        {"NEWS", false, ".SPA", 10, "010S.SPA NEWS.SPA 010S NEWS"},
        // No language: the two graphics suffixes are one name.
        {"NEWS", true, "", 10, "010SG NEWSG 010S NEWS"},
        {"NEWS", false, "", 10, "010S NEWS"},
        {"OSPCHAT", false, "", 10, "010CHAT OSPCHAT"},
        {"OSPCHAT", false, "", 5, "005CHAT OSPCHAT"},
        {"OSPCHAT", false, "", 110, "110CHAT OSPCHAT"},
        {"OSPCHAT", false, "", 1000, "1000CHAT OSPCHAT"},
        // A digit (or anything up to "9") in third place: never a level form.
        {"123ABC", true, ".SPA", 10, "123ABCG.SPA 123ABCG 123ABC.SPA 123ABC"},
        {"AB9CD", false, "", 10, "AB9CD"},
        {"AB;CD", false, "", 10, "010CD AB;CD"},
        // Three characters: the level form would be the level alone; with
        // the G the name must be longer than four.
        {"OSP", true, "", 10, "OSPG OSP"},
        {"OSPM", true, "", 10, "010MG OSPMG 010M OSPM"},
        // Eight characters: the G and the language do not fit; what the
        // limits cut is lost, so the graphics forms are the plain name.
        {"BULLETIN", true, ".SPA", 10, "010LETIN.SPA BULLETIN.SPA 010LETIN BULLETIN"},
        {"BULLETINS", false, "", 10, "010LETIN BULLETIN"},
        // The name's own extension keeps the suffix out of the file name; the
        // G forms are then the plain name, too short for a level form.
        {"NEWS.TXT", true, ".SPA", 10, "NEWS.TXT 010S.TXT"},
        {"NEWS.TEXT", false, "", 10, "010S.TEX NEWS.TEX"},
        // A path: only the file name takes the level; a dot in a directory
        // is not the extension.
        {"C:\\PCB\\GEN\\NEWS", false, "", 10, "C:\\PCB\\GEN\\010S C:\\PCB\\GEN\\NEWS"},
        {"C:\\PCB.DIR\\NEWS", false, ".SPA", 10,
         "C:\\PCB.DIR\\010S.SPA C:\\PCB.DIR\\NEWS.SPA C:\\PCB.DIR\\010S C:\\PCB.DIR\\NEWS"},
        {"D:NEWS", false, "", 20, "D:020S D:NEWS"},
        {"sub/news", false, "", 20, "sub/020s sub/news"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(joined(display_name_variants(r.name, r.ansi, r.language, r.level)), r.tried)
            << r.name << (r.ansi ? " ANSI" : " no ANSI") << " language \"" << r.language
            << "\" level " << r.level;
    }
}

TEST(DisplayNames, TheFormIsCutToFiftyCharacters) {
    const std::string dir(60, 'D');
    EXPECT_EQ(display_name_form(dir + "\\NEWS", "").str(), std::string(50, 'D'));
    EXPECT_EQ(display_name_form("NEWS", "G.SPA").str(), "NEWSG.SPA");
    EXPECT_EQ(display_name_form("ABCDEFGHIJ.KLMNO", "").str(), "ABCDEFGH.KLM");
}

using Resolve = display_test::DisplayTest;

TEST_F(Resolve, TakesTheFirstVariantThatExists) {
    dir.write("NEWSG", "g\r\n");
    dir.write("NEWS.SPA", "spa\r\n");
    dir.write("NEWS", "plain\r\n");
    output.ansi_mode = true;
    door.caller_language = ".SPA";
    door.security_level = 10;
    EXPECT_EQ(resolve_display_name("NEWS").str(), "NEWSG");
    output.ansi_mode = false;
    EXPECT_EQ(resolve_display_name("NEWS").str(), "NEWS.SPA");
    door.caller_language.clear();
    EXPECT_EQ(resolve_display_name("NEWS").str(), "NEWS");
}

TEST_F(Resolve, TheSecurityLevelFormComesFirst) {
    dir.write("OSPCHAT", "all\r\n");
    dir.write("010chat", "level ten\r\n");  // found whatever its case
    door.security_level = 10;
    EXPECT_EQ(resolve_display_name("OSPCHAT").str(), "010CHAT");
    door.security_level = 20;
    EXPECT_EQ(resolve_display_name("OSPCHAT").str(), "OSPCHAT");
}

TEST_F(Resolve, NothingFoundIsAnEmptyName) {
    dir.write("G", "a file called G\r\n");
    EXPECT_EQ(resolve_display_name("MISSING").str(), "");
    EXPECT_EQ(resolve_display_name("").str(), "");
    output.ansi_mode = true;
    EXPECT_EQ(resolve_display_name("").str(), "");
}

}  // namespace
