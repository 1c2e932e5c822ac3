// A caller who hangs up at every byte of a whole session: the door's far
// end on COM1 drops carrier once the door has sent n bytes, for every n
// short of the whole transcript. Each time the door ends in order (exit code
// 0, no fatal error) with its files written as for a call that ended inside
// it: the caller logged off in the USERS record and the caller log, and
// PCBOARD.SYS blanked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "main/whole_run.h"

namespace {

using program::temp_node;

// A caller (page length 10, not an expert) who earns an allowance, whose
// display file NEWS of 25 lines pauses at More twice; the caller answers
// each pause with Enter.
void make_session_node(const temp_node& node) {
    for (const std::string& name : node.node_listing()) node.remove_node(name);
    std::filesystem::remove(node.root_file("$door.err"));
    // A keyboard time-out of a minute ends any wait that nobody answers.
    node.make_node({{52, "COM1"}, {89, "1"}});
    std::string caller = program::user_record_bytes(22, 7);
    test::put(caller, test::user_rec_at::expert, "N");
    test::put8(caller, test::user_rec_at::page_length, 10);
    node.write_node("USERS",
                    program::user_record_bytes(11, 3) + caller + program::user_record_bytes(33, 5));
    std::string news;
    for (int i = 1; i <= 25; ++i) news += "NEWS LINE " + std::to_string(i) + "\r\n";
    node.write_node("NEWS", news);
    node.write_node("RATIO.CFG", "I\r\nKestrel carrier test\r\n0\r\n" + node.dos_name("NEWS") +
                                     "\r\n\r\n\r\n20 4 0 0 9000000\r\n");
}

const std::string stars(62, '*');

TEST(CarrierDrop, AHangUpAtEveryByteEndsTheCallInOrder) {
    temp_node node;
    make_session_node(node);
    const std::string old_sys = node.read_node("PCBOARD.SYS");
    const std::string old_users = node.read_node("USERS");
    const wholerun::outcome whole = wholerun::run(node);
    ASSERT_EQ(whole.exit_code, 0) << whole.local;
    ASSERT_THAT(whole.caller, ::testing::HasSubstr("NEWS LINE 25"));
    ASSERT_THAT(whole.caller, ::testing::HasSubstr("More:"));
    // Not an ended call: PCBOARD.SYS keeps its caller.
    ASSERT_EQ(node.read_node("PCBOARD.SYS").substr(test::pcbsys_at::full_name, 8), "JOHN DOE");

    std::size_t tried = 0;
    for (std::size_t n = 0; n < whole.caller.size(); n += wholerun::sweep_stride) {
        SCOPED_TRACE("hang-up after " + std::to_string(n) + " bytes");
        make_session_node(node);
        const wholerun::outcome o = wholerun::run(node, n);
        ++tried;
        ASSERT_EQ(o.exit_code, 0) << "signal " << o.signal << "\n" << o.local;
        EXPECT_EQ(o.caller, whole.caller.substr(0, n));
        EXPECT_FALSE(node.root_exists("$door.err"));

        // PCBOARD.SYS: the caller area blanked, the console switches and
        // PCBoard's tail as they were.
        const std::string sys = node.read_node("PCBOARD.SYS");
        ASSERT_EQ(sys.size(), 144u);
        EXPECT_EQ(sys.substr(0, 9), old_sys.substr(0, 9));
        EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
        EXPECT_EQ(sys.substr(128, 14), old_sys.substr(128, 14));

        // The USERS record: logged off today; the other records untouched.
        const std::string users = node.read_node("USERS");
        ASSERT_EQ(users.size(), old_users.size());
        constexpr std::size_t record = test::user_rec_at::size;
        EXPECT_EQ(users.substr(0, record), old_users.substr(0, record));
        EXPECT_EQ(users.substr(2 * record), old_users.substr(2 * record));
        EXPECT_EQ(users.substr(record + test::user_rec_at::last_date, 6), "910625");

        // The caller log: whole entries, the last two the logoff's.
        const std::string log = node.read_node("CALLER");
        ASSERT_EQ(log.size() % 64, 0u) << log;
        ASSERT_GE(log.size(), 128u) << log;
        for (std::size_t at = 0; at < log.size(); at += 64) {
            EXPECT_EQ(log.substr(at + 62, 2), "\r\n") << log;
        }
        EXPECT_THAT(log.substr(log.size() - 128, 64),
                    ::testing::HasSubstr("JOHN DOE Off Abnormally"));
        EXPECT_EQ(log.substr(log.size() - 64, 62), stars);
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("hang-ups tried: %zu (%s byte of a %zu-byte session)\n", tried,
                wholerun::sweep_stride > 1 ? "every 8th" : "every", whole.caller.size());
}

}  // namespace
