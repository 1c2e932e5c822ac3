/*
 * Checks how one caller's 400-byte record travels between the USERS file and memory. Each file
 * test writes a USERS file in the fixture's directory, puts a record number counted from 1 into
 * `pcbsys`, and calls `load_user_rec`, which fills `user.user_rec` and the `door` fields derived
 * from it. `save_user_rec` finds its place through the same number, so that number has to be set
 * before either call. The last test calls `user_expired` directly, without a file.
 */
#include "kit/pcbfiles/user_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/support/heap_strings.h"
#include "tests/kit/pcbfiles/node_fixture.h"

namespace {

namespace at = test::user_rec_at;
using test::put;

// A USERS file of count records, each with its own byte pattern.
std::string users_file(int count) {
    std::string s;
    // Four records pass 1, 18, 35 and 52 to the pattern, so reading the wrong record shows up as a
    // mismatch.
    for (int r = 0; r < count; ++r)
        s += test::full_range_pattern(test::user_rec_at::size, 17 * r + 1);
    return s;
}

class UserRecord : public pcbtest::node_test {
  protected:
    void SetUp() override {
        node_test::SetUp();
        savestr(pcbdat_config.users_file_name, "PCB\\USERS");
        // The blanks cover the record number too, so each test sets `ps_user_record` itself before
        // it loads.
        std::memset(&pcbsys.pcbsys_rec, ' ', sizeof pcbsys.pcbsys_rec);
        set_field(pcbsys.pcbsys_rec.ps_full_name, "JOHN DOE");
    }
    // `number` counts from 1 as in PCBOARD.SYS: for record 3 the write lands at 2 * 400 +
    // `offset`.
    void set_record(std::string& file, int number, std::size_t offset, std::string_view what) {
        put(file, std::size_t(number - 1) * at::size + offset, what);
    }
};

TEST_F(UserRecord, RecordThreeIsBytes800To1199AndGoesBackThere) {
    const std::string original = users_file(4);
    dir.write("PCB/USERS", original);
    pcbsys.pcbsys_rec.ps_user_record.set(3);
    load_user_rec();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&user.user_rec), 400),
              original.substr(800, 400));
    EXPECT_EQ(door.security_level,
              static_cast<std::uint8_t>(original[2 * at::size + at::security]));
    // The name comes from `ps_full_name`, set in SetUp, not from the USERS record.
    EXPECT_EQ(door.caller_name.str(), "JOHN DOE");

    user.user_rec.ur_minutes_today.set(61);
    save_user_rec();
    std::string expected = original;
    // 61 is 0x3D, stored low byte first. The explicit length 2 keeps the zero byte, which would
    // otherwise end the string.
    set_record(expected, 3, at::minutes_today, std::string("\x3D\x00", 2));
    EXPECT_EQ(dir.read("PCB/USERS"), expected);
}

TEST_F(UserRecord, ConferenceAlwaysEndsAsZero) {
    // The byte field, the word field and the old value in `door` are all different and nonzero, so
    // none of them can pass for the expected 0.
    std::string file = users_file(1);
    set_record(file, 1, at::last_conf, "\xFF");
    set_record(file, 1, at::last_conf_word, std::string("\x05\x00", 2));
    dir.write("PCB/USERS", file);
    pcbsys.pcbsys_rec.ps_user_record.set(1);
    door.current_conference = 12;
    load_user_rec();
    EXPECT_EQ(door.current_conference, 0);
}

TEST_F(UserRecord, SubscriptionExpiryAppliesTheExpiredLevel) {
    // The level drops to 5 only in subscription mode and only after the expiry day: 910625 still
    // counts as valid on that day. A date of zeros, or a 0 followed by blanks, keeps level 50,
    // while six blanks sort below any digit and count as expired.
    struct expiry_case {
        bool subscription;
        const char* expires;
        std::uint8_t level;
    };
    // Today is 25 June 1991 (the fixture's clock): 910625.
    for (const expiry_case c : {expiry_case{true, "910101", 5}, expiry_case{true, "910625", 50},
                                expiry_case{true, "911231", 50}, expiry_case{true, "000000", 50},
                                expiry_case{true, "0     ", 50}, expiry_case{false, "910101", 50},
                                expiry_case{true, "      ", 5}}) {
        SCOPED_TRACE(std::string(c.expires) + (c.subscription ? " subscription" : " free"));
        std::string file = users_file(1);
        set_record(file, 1, at::security, "\x32");  // level 50
        set_record(file, 1, at::expire_date, c.expires);
        set_record(file, 1, at::expired_security, "\x05");
        dir.write("PCB/USERS", file);
        pcbdat_config.subscription_mode = c.subscription;
        pcbsys.pcbsys_rec.ps_user_record.set(1);
        load_user_rec();
        EXPECT_EQ(door.security_level, c.level);
    }
}

TEST_F(UserRecord, LocalRunUsesRecordOneAndAnEmptyName) {
    const std::string original = users_file(2);
    dir.write("PCB/USERS", original);
    reset_pcboard_sys();
    pcbsys.pcbsys_rec.ps_user_record.set(1);
    load_user_rec();
    EXPECT_EQ(door.caller_name.str(), "");
    save_user_rec();
    // A load and save with no change in between must give back the same bytes, the second record
    // included.
    EXPECT_EQ(dir.read("PCB/USERS"), original);
}

TEST_F(UserRecord, RecordsAtAndBeyondTheEndAreFatal) {
    // The index is the number minus 1. Number 3 gives index 2, which passes the bounds check and
    // then reads 0 of 400 bytes at position 800; number 4 gives index 3 and is refused before the
    // read. N is the bytes read in the first message but the index in the others.
    dir.write("PCB/USERS", users_file(2));
    pcbsys.pcbsys_rec.ps_user_record.set(3);  // index 2 = the record count: a short read
    EXPECT_FATAL(load_user_rec(), "READ FAILURE, FN=PCB\\USERS B=400 N=0 P=800\r\n");
    pcbsys.pcbsys_rec.ps_user_record.set(4);
    EXPECT_FATAL(load_user_rec(), "ATTEMPTED READ BEYOND EOF, FN=PCB\\USERS N=3 EOF=2\r\n");
    pcbsys.pcbsys_rec.ps_user_record.set(0);  // wraps to index 65535
    EXPECT_FATAL(load_user_rec(), "ATTEMPTED READ BEYOND EOF, FN=PCB\\USERS N=65,535 EOF=2");
    pcbsys.pcbsys_rec.ps_user_record.set(4);
    EXPECT_FATAL(save_user_rec(), "ATTEMPTED WRITE BEYOND EOF, FN=PCB\\USERS N=3 EOF=2\r\n");
}

TEST_F(UserRecord, MissingUsersFileIsFatal) {
    pcbsys.pcbsys_rec.ps_user_record.set(1);
    EXPECT_FATAL(load_user_rec(), "[9,999] Can't open: PCB\\USERS\r\n");
}

TEST(UserExpiry, ComparesAsText) {
    struct case_ {
        const char* expires;
        const char* today;
        bool expired;
    };
    // Both dates are YYMMDD text. "991231" sorts above "000101" and so is not expired; the cases
    // starting with 0 are not expired either, though they sort below today. An empty or cut-off
    // date sorts below the full one and is expired.
    for (const case_ c : {case_{"910101", "910625", true}, case_{"910624", "910625", true},
                          case_{"910625", "910625", false}, case_{"920101", "910625", false},
                          case_{"000000", "910625", false}, case_{"091231", "100101", false},
                          case_{"991231", "000101", false}, case_{"", "910625", true},
                          case_{"9106", "910625", true}}) {
        EXPECT_EQ(user_expired(c.expires, c.today), c.expired)
            << '"' << c.expires << "\" on " << c.today;
    }
}

}  // namespace
