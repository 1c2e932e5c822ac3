// The drop files of each BBS host, written byte for byte as that host writes
// them, read into what the door needs: the minutes the host meant, the
// caller's record number from 1, the counters the ratios use; and the door
// files made from them.
#include "tools/host_drop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/bytes.h"
#include "support/pcboard_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace ps = test::pcbsys_at;
namespace us = test::users_sys_at;
using host_run::host_kind;

// 10:30 on the door's clock.
host_run::clock_reading ten_thirty() {
    // 10:30 is minute 10 * 60 + 30 = 630 of the day, the number the logon minute is held against
    // below. The tests pass this same reading to read_drop and make_door_files, so no minute goes
    // by between the two steps.
    host_run::clock_reading c;
    c.year = 2026;
    c.month = 12;
    c.day = 20;
    c.hour = 10;
    c.minute = 30;
    return c;
}

// A PCBOARD.SYS of a PCBoard-style host with zero padding (as one host
// leaves it) and the caller's fields.
std::string zero_filled_pcboard_sys(std::size_t size) {
    // size is 144 or 148 in the tests here. Whatever is not put below stays zero, the connect
    // speed, logon time and minute fields among them; a test adds those its host writes.
    std::string b(size, '\0');
    test::put(b, ps::display, "-1");
    test::put(b, ps::graphics, "Y");
    test::put(b, ps::port_speed, "38400");
    test::put16(b, ps::user_record, 2);
    test::put(b, ps::first_name, "ALEX           ");
    test::put(b, ps::full_name, "ALEX SMITH               ");
    test::put(b, ps::language, "    ");
    return b;
}

// USERS.SYS in PCBoard's layout with NUL-padded strings.
std::string users_sys_of(std::uint16_t version, std::uint8_t page_length) {
    std::string b(us::size, '\0');
    test::put16(b, 0, version);
    // The record's length, users_sys_at::record_size, written out as a plain number.
    test::put16(b, 6, 218);
    // Put without padding, so the rest of the name field stays NUL; the USERS record made from it
    // must still come out padded with spaces.
    test::put(b, us::header_size, "ALEX SMITH");
    test::put16(b, us::security, 20);
    test::put16(b, us::calls, 30);
    // Byte 109 of the record lies between the calls word (107 and 108) and the uploads word at
    // 110; users_sys_at has no name for it.
    test::put8(b, us::header_size + 109, page_length);
    test::put16(b, us::uploads, 4);
    test::put16(b, us::downloads, 12);
    test::put32(b, us::bytes_down, 900000);
    test::put32(b, us::bytes_up, 300000);
    test::put32(b, us::messages, 6);
    return b;
}

// Filled by position in the tests, so the order of the fields matters: seven neighbours are plain
// longs, and a swapped pair would still compile.
struct expected_facts {
    long record, minutes_left, security, uploads, downloads, calls, bytes_up, bytes_down;
    std::string host_user;
};

// Checks one caller, ALEX SMITH, whichever host's files he was read from. record counts from 1,
// while host_user is the number as the host itself wrote it, so the two can differ.
void expect_facts(const host_run::caller_facts& f, const expected_facts& e) {
    EXPECT_EQ(f.error, "");
    // DOOR.SYS gives the name in mixed case and the PCBoard-style files in capitals; a copy in
    // capitals lets one comparison serve both.
    std::string name = f.full_name;
    // std::toupper is undefined for a negative value other than EOF, which a plain char above 127
    // can be; hence the cast.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, "ALEX SMITH");
    EXPECT_EQ(f.record, e.record);
    EXPECT_EQ(f.host_user, e.host_user);
    EXPECT_EQ(f.minutes_left, e.minutes_left);
    EXPECT_EQ(f.security, e.security);
    EXPECT_EQ(f.uploads, e.uploads);
    EXPECT_EQ(f.downloads, e.downloads);
    EXPECT_EQ(f.calls, e.calls);
    EXPECT_EQ(f.bytes_up, e.bytes_up);
    EXPECT_EQ(f.bytes_down, e.bytes_down);
}

// The three minutes used show up twice in this file: as the time since logon (630 - 627) and as -3
// in the extra minutes. Taken off once they leave 60 - 3 = 57; taken off twice they would leave
// 54.
TEST(HostDrop, SynchronetsMinusMinutesUsedAreNotCountedTwice) {
    test::temp_dir d;
    // Logged on at 10:27 with 60 minutes: 3 used, and offset 54 holds -3.
    std::string b = zero_filled_pcboard_sys(144);
    test::put(b, ps::connect_speed, "Telne");
    test::put16(b, ps::logon_minute, 10 * 60 + 27);
    // Stored as 65533, the two's complement of -3; the reader has to take the word as signed.
    test::put16(b, ps::extra_minutes, std::uint16_t(-3));
    test::put(b, ps::logon_time, "10:27");
    test::put16(b, ps::time_allowed, 60);
    d.write("PCBOARD.SYS", b);
    d.write("USERS.SYS", users_sys_of(1530, 24));
    const auto f = host_run::read_drop(host_kind::synchronet, d.path(), ten_thirty());
    // The host's own number and the record are both 2 here, as this host counts its users from 1.
    expect_facts(f, {2, 57, 20, 4, 12, 30, 300000, 900000, "2"});
    // Its page length is the terminal's rows: one is left for the prompt.
    EXPECT_EQ(f.page_length, 23);
    EXPECT_FALSE(f.local);

    const auto files = host_run::make_door_files(f, ten_thirty(), {"K:\\USERS", 1, 1, 0});
    // The door's own sum: allowed - minutes online + conference, credit
    // and extra minutes.
    EXPECT_EQ(test::le16_at(files.pcboard_sys, ps::time_allowed), 57);
    // The logon is moved to the present minute, so the door finds 0 minutes online and its sum is
    // 57 - 0 + 0 = 57. With the old logon minute, 627, it would take the three used minutes off
    // again.
    EXPECT_EQ(test::le16_at(files.pcboard_sys, ps::logon_minute), 630);
    EXPECT_EQ(test::le16_at(files.pcboard_sys, ps::extra_minutes), 0);
    EXPECT_EQ(test::le16_at(files.pcboard_sys, ps::minutes_left), 57);
    EXPECT_EQ(files.pcboard_sys.substr(ps::logon_time, 5), "10:30");
    // Zero bytes in its switches and texts become PCBoard's blanks.
    EXPECT_EQ(files.pcboard_sys.substr(ps::printer, 2), " 0");
    EXPECT_EQ(files.pcboard_sys[ps::sysop_flag], ' ');
    // "Telne" is no speed: the port's stands for it.
    EXPECT_EQ(files.pcboard_sys.substr(ps::connect_speed, 5), "38400");
    // Its USERS.SYS is passed on as it is.
    EXPECT_EQ(files.users_sys, users_sys_of(1530, 24));
    EXPECT_EQ(files.users_record, 2);
    // The image is one record long although the record number is 2: the caller's record starts at
    // byte 0 of it, not at (2 - 1) * 400.
    EXPECT_EQ(files.users.size(), 400u);
    EXPECT_EQ(files.users.substr(0, 25), "ALEX SMITH               ");
    EXPECT_EQ(static_cast<unsigned char>(files.users[test::user_rec_at::security]), 20);
    EXPECT_EQ(static_cast<unsigned char>(files.users[test::user_rec_at::page_length]), 23);
}

TEST(HostDrop, WwivsSecondsAndPaddingBecomeMinutesAndBlanks) {
    test::temp_dir d;
    std::string b(144, ' ');
    test::put(b, ps::display, "-1");
    test::put(b, ps::graphics, "Y");
    test::put(b, ps::port_speed, "38400");
    // The length is given because a string made from the bare literal would end at the first NUL.
    // The field holds four digits and a NUL, yet the speed expected below is the full 38400 that
    // the port speed has.
    test::put(b, ps::connect_speed, std::string("3840\0", 5));
    test::put16(b, ps::user_record, 7);
    test::put(b, ps::first_name, std::string("ALEX\0\0\0\0\0\0\0\0\0\0\0", 15));
    // Bytes 40 to 51, between the first name (25 to 39) and the logon minute at 52, here with NULs
    // after the text.
    test::put(b, 40, std::string("XXX\0\0\0\0\0\0\0\0\0", 12));
    test::put16(b, ps::logon_minute, 0);
    // Seconds: 2700 / 60 = 45 minutes. The minutes left below hold the same 2700.
    test::put16(b, ps::time_allowed, 2700);
    test::put(b, ps::language, "Engl");
    test::put(b, ps::full_name, std::string("ALEX SMITH") + std::string(15, '\0'));
    test::put16(b, ps::minutes_left, 2700);
    // In lower case, unlike the other tests' PCBOARD.SYS, so the reader has to find the file under
    // this spelling too, even where the file system tells case apart.
    d.write("pcboard.sys", b);
    // Not const like the other tests' facts, because apply_defaults fills in the missing ones.
    host_run::caller_facts f = host_run::read_drop(host_kind::wwiv, d.path(), ten_thirty());
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.full_name, "ALEX SMITH");
    EXPECT_EQ(f.minutes_left, 45);
    EXPECT_EQ(f.connect_speed, "38400");
    EXPECT_EQ(f.language, "");
    // No USERS.SYS was written, so the level must be absent rather than 0; that is what lets the
    // default of 30 take its place.
    EXPECT_FALSE(f.security.has_value());
    // What it does not write comes from the defaults, set or not.
    host_run::apply_defaults(f, {{"level", 30}});
    EXPECT_EQ(f.security, 30);
    EXPECT_EQ(f.uploads, 0);
    EXPECT_EQ(f.page_length, 23);
    // The last value, 5, is the time-out looked for in the PCBOARD.DAT text at the end of the
    // test.
    const auto files = host_run::make_door_files(f, ten_thirty(), {"K:\\USERS", 1, 1, 5});
    EXPECT_EQ(files.pcboard_sys.substr(ps::first_name, 15), "ALEX           ");
    EXPECT_EQ(files.pcboard_sys.substr(ps::full_name, 25), "ALEX SMITH               ");
    EXPECT_EQ(files.pcboard_sys.substr(ps::language, 4), "    ");
    EXPECT_EQ(test::le16_at(files.pcboard_sys, ps::minutes_left), 45);
    // ASSERT and not EXPECT, since the lines after it read at fixed offsets into this string.
    ASSERT_EQ(files.users_sys.size(), us::size);
    EXPECT_EQ(test::le16_at(files.users_sys, us::security), 30);
    EXPECT_EQ(files.users_record, 7);
    // The keyboard time-out of a host that passes no hang-up on.
    EXPECT_NE(files.pcboard_dat.find("\r\n\r\n5\r\nN\r\n1\r\n"), std::string::npos);
}

TEST(HostDrop, IcyboardsZeroBasedRecordAndShiftedCountersAreRead) {
    test::temp_dir d;
    // Four bytes longer than PCBoard's 144; the fields used here keep their offsets.
    std::string b = zero_filled_pcboard_sys(148);
    test::put(b, ps::connect_speed, "Local");
    test::put16(b, ps::user_record, 1);     // the second user, counted from 0
    test::put16(b, ps::extra_minutes, 10);  // minutes used
    // The limit that counts is the 60 below: 60 - 10 used = 50 minutes. This 32767, the largest
    // signed word, must not end up in the result.
    test::put16(b, ps::time_allowed, 32767);
    test::put16(b, ps::daily_k, 32767);
    test::put16(b, ps::minutes_left, 60);  // the session's limit
    d.write("PCBOARD.SYS", b);
    // A 36-byte header, then its record: a four-byte level at 99 and the
    // counters after it, no last-time-on field.
    std::string u(36 + 400, '\0');
    test::put16(u, 0, 1);
    test::put(u, 36, "ALEX SMITH");
    test::put32(u, 36 + 99, 20);
    // From here on each field lies four bytes before its place in PCBoard's record: calls at 103
    // for 107, uploads at 106 for 110, bytes down at 184 for 188, messages at 210 for 214.
    test::put16(u, 36 + 103, 30);
    test::put8(u, 36 + 105, 23);
    test::put16(u, 36 + 106, 4);
    test::put16(u, 36 + 108, 12);
    test::put32(u, 36 + 184, 900000);
    test::put32(u, 36 + 188, 300000);
    test::put32(u, 36 + 210, 6);
    d.write("USER.SYS", u);
    const auto f = host_run::read_drop(host_kind::icyboard, d.path(), ten_thirty());
    // The file's 1 becomes record 2, and host_user keeps the "1" the host wrote.
    expect_facts(f, {2, 50, 20, 4, 12, 30, 300000, 900000, "1"});
    EXPECT_FALSE(f.local);
    EXPECT_EQ(f.messages, 6);

    // A level that cannot be one: the layout is not the one expected, and
    // nothing of it is believed.
    test::put32(u, 36 + 99, 70000);
    d.write("USER.SYS", u);
    const auto g = host_run::read_drop(host_kind::icyboard, d.path(), ten_thirty());
    EXPECT_FALSE(g.security.has_value());
    // The doubt about the layout is reported in the notes.
    EXPECT_FALSE(g.notes.empty());
}

TEST(HostDrop, DoorSysAndDoor32SysGiveTheirLines) {
    test::temp_dir d;
    std::string door_sys;
    const char* lines[52] = {"COM1:",
                             "38400",
                             "8",
                             "3",
                             "38400",
                             "Y",
                             "N",
                             "N",
                             "N",
                             "Alex Smith",
                             "Lewisville, TX",
                             "555",
                             "555",
                             "PASS",
                             "20",
                             "30",
                             "12/19/26",
                             "2700",
                             "45",
                             "GR",
                             "24",
                             "N",
                             "1",
                             "0",
                             "01/01/99",
                             "2",
                             "Z",
                             "4",
                             "12",
                             "100",
                             "500",
                             "01/01/80",
                             "C:\\",
                             "C:\\",
                             "Sysop",
                             "alex",
                             "00:00",
                             "Y",
                             "N",
                             "Y",
                             "7",
                             "0",
                             "12/19/26",
                             "10:28",
                             "09:00",
                             "99",
                             "0",
                             "293",
                             "879",
                             "",
                             "1",
                             "6"};
    // The array has exactly as many strings as its size says. With one fewer the last pointer
    // would be null, and making a std::string from it is undefined.
    for (const char* l : lines) door_sys += std::string(l) + "\r\n";
    d.write("DOOR.SYS", door_sys);
    const auto f = host_run::read_drop(host_kind::doorsys, d.path(), ten_thirty());
    // The byte counts stand in the file in K: 293 * 1024 = 300032 up and 879 * 1024 = 900096 down.
    // The time stands there twice, as 2700 seconds and as 45 minutes, and the two agree.
    expect_facts(f, {2, 45, 20, 4, 12, 30, 293 * 1024, 879 * 1024, "2"});
    EXPECT_EQ(f.node, 3);
    EXPECT_EQ(f.city, "Lewisville, TX");
    EXPECT_EQ(f.page_length, 24);
    EXPECT_EQ(f.daily_k, 500);
    EXPECT_EQ(f.bytes_today, 100 * 1024);

    // DOOR.SYS stays in the same directory, so the host kind decides which file is read. The 2 on
    // the first line is DOOR32.SYS's telnet type, hence telnet_line; the format has no transfer
    // counters, hence no uploads.
    d.write("DOOR32.SYS",
            "2\r\n7\r\n38400\r\nSome BBS 1.0\r\n2\r\nAlex Smith\r\nalex\r\n20\r\n45\r\n1\r\n3\r\n");
    const auto g = host_run::read_drop(host_kind::door32, d.path(), ten_thirty());
    EXPECT_EQ(g.error, "");
    EXPECT_EQ(g.full_name, "Alex Smith");
    EXPECT_EQ(g.record, 2);
    EXPECT_EQ(g.security, 20);
    EXPECT_EQ(g.minutes_left, 45);
    EXPECT_EQ(g.node, 3);
    EXPECT_TRUE(g.telnet_line);
    EXPECT_FALSE(g.uploads.has_value());
}

TEST(HostDrop, MissingShortAndNamelessDropFilesAreErrors) {
    test::temp_dir d;
    struct bad_case {
        host_kind host;
        // Null: no drop file is written and the directory stays empty.
        const char* file;
        std::string bytes;
    } cases[] = {
        {host_kind::door32, nullptr, ""},
        {host_kind::door32, "DOOR32.SYS", "2\r\n7\r\n"},
        {host_kind::doorsys, "DOOR.SYS", std::string(5000, '\n').substr(0, 10)},
        {host_kind::wwiv, "PCBOARD.SYS", std::string(144, '\0')},
        {host_kind::door32, "DOOR32.SYS", std::string(100 * 1024, 'x')},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(host_run::host_word(c.host));
        // A directory for each case, so that a file left by one case cannot be read in the next.
        test::temp_dir one;
        if (c.file != nullptr) one.write(c.file, c.bytes);
        const auto f = host_run::read_drop(c.host, one.path(), ten_thirty());
        EXPECT_NE(f.error, "");
    }
}

TEST(HostDrop, DefaultsAreCheckedByName) {
    // parse_default answers with an empty string when it accepts the text and stores the value in
    // set under its name, otherwise with a message.
    std::map<std::string, long> set;
    EXPECT_EQ(host_run::parse_default("level=40", set), "");
    EXPECT_EQ(set["level"], 40);
    EXPECT_NE(host_run::parse_default("levl=40", set), "");
    // The whole of the value must be a number; the leading 4 is not enough.
    EXPECT_NE(host_run::parse_default("level=4x", set), "");
    EXPECT_NE(host_run::parse_default("level", set), "");
    EXPECT_EQ(host_run::parse_default("bytes_today=-5000", set), "");
    EXPECT_EQ(set["bytes_today"], -5000);
}

}  // namespace
