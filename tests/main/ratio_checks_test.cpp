// The ratio checks for the caller's row: which messages and display files the
// caller sees, in which order, and the allowance handed back in PCBOARD.SYS
// and USERS.SYS (checked in the files written, at their offsets).
#include "main/ratio_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/door/close_door.h"
#include "kit/output/macros.h"
#include "kit/support/reals.h"
#include "main/ratio_config.h"
#include "platform/rt/system.h"
#include "tests/main/ratio_node.h"

namespace {

using ratiotest::caller;

const std::string esc = "\x1B";
const std::string no_messages_line = "            " + esc + "[0;1;31;5mCan't calculate ratio!  " +
                                     esc + "[0;1;33mPlease write a message first.\r\n";
const std::string no_uploads_line = "            " + esc + "[0;1;31;5mCan't calculate ratio!  " +
                                    esc + "[0;1;33mPlease upload a file first.\r\n";

real48 real(std::string_view text) {
    real48 r;
    EXPECT_EQ(real_from_text(text, r), 0) << text;
    return r;
}

struct row_values {
    const char* byte_ratio = "2";
    const char* file_ratio = "3";
    const char* message_ratio = "5";
    const char* max_allowance = "500000";
};

class RatioChecks : public ratiotest::ratio_node {
  protected:
    // The worked row of level 10 unless told otherwise, and the header's
    // three display files.
    void set_row(const row_values& v) {
        ratio_cfg.ratio_level.level = 10;
        ratio_cfg.ratio_level.byte_ratio = real(v.byte_ratio);
        ratio_cfg.ratio_level.file_ratio = real(v.file_ratio);
        ratio_cfg.ratio_level.message_ratio = real(v.message_ratio);
        ratio_cfg.ratio_level.max_allowance = real(v.max_allowance);
        ratio_cfg.allowance_display_file = "ALLOW";
        ratio_cfg.file_ratio_display_file = "FILERAT";
        ratio_cfg.message_ratio_display_file = "MSGRAT";
    }
    void run(const caller& c, const row_values& v) {
        load_caller(c);
        set_row(v);
        screen.clear();
        enforce_ratios();
    }
    std::int32_t bytes_today_on_disk() const {
        return test::le32_signed_at(dir.read("NODE/users.sys"), test::users_sys_at::bytes_today);
    }
    std::uint16_t daily_k_on_disk() const {
        return test::le16_at(dir.read("NODE/PCBOARD.SYS"), test::pcbsys_at::daily_k);
    }
};

// The positions of the tags in what was shown, in the order given; npos for
// a tag that was not shown.
std::vector<std::size_t> positions(const std::string& shown, const std::vector<std::string>& tags) {
    std::vector<std::size_t> at;
    for (const std::string& t : tags) at.push_back(shown.find(t));
    return at;
}

TEST_F(RatioChecks, WorkedCaseGetsItsAllowance) {
    run(caller{}, row_values{});

    // 30 calls / 6 messages = 5 and 12 / 4 = 3 are not above the ratios.
    EXPECT_FALSE(ratios.message_ratio_exceeded);
    EXPECT_FALSE(ratios.file_ratio_exceeded);
    EXPECT_EQ(ratios.download_allowance, 50000);
    // 48 as a BASIC single: exponent 86h, fraction 1.5.
    EXPECT_EQ(macros.param_8s, (basic_single{0x00, 0x00, 0x40, 0x86}));
    EXPECT_EQ(macros.param_2.view(), "5.00");
    EXPECT_EQ(macros.param_3.view(), "3.00");
    EXPECT_EQ(macros.param_4.view(), "2.00");
    // The allowance file still sees PCBoard's old limit of 500 K.
    EXPECT_NE(shown().find("<allow 2.00 48 500k>"), std::string::npos) << shown();
    EXPECT_EQ(shown().find("<file"), std::string::npos);
    EXPECT_EQ(shown().find("<message"), std::string::npos);

    EXPECT_EQ(daily_k_on_disk(), 48);
    EXPECT_EQ(bytes_today_on_disk(), -50000);
    EXPECT_EQ(dir.read("NODE/users.sys")[test::users_sys_at::updated], '\x01');
}

// Which lines and files the caller sees, and whether the allowance is set.
TEST_F(RatioChecks, ExceededRatiosWithholdTheAllowance) {
    struct row {
        const char* what;
        caller c;
        row_values v;
        std::vector<std::string> shown_in_order;  // the others must not appear
        bool allowance;
    };
    auto with = [](auto change) {
        caller c;
        change(c);
        return c;
    };
    const row rows[] = {
        {"13 / 4 = 3.25 > 3",
         with([](caller& c) { c.downloads = 13; }),
         {},
         {"<file 3.00>"},
         false},
        {"no uploads", with([](caller& c) { c.uploads = 0; }), {}, {no_uploads_line}, false},
        {"no messages", with([](caller& c) { c.messages = 0; }), {}, {no_messages_line}, false},
        {"both exceeded, the message ratio first",
         with([](caller& c) {
             c.calls = 31;
             c.downloads = 13;
         }),
         {},
         {"<message 5.00>", "<file 3.00>"},
         false},
        {"both counts zero, the message line first",
         with([](caller& c) {
             c.messages = 0;
             c.uploads = 0;
         }),
         {},
         {no_messages_line, no_uploads_line},
         false},
        {"message ratio exceeded alone",
         with([](caller& c) { c.calls = 31; }),
         {},
         {"<message 5.00>"},
         false},
        // A ratio of 0 is not enforced, even with nothing to divide by.
        {"ratios 0 are not checked",
         with([](caller& c) {
             c.messages = 0;
             c.uploads = 0;
         }),
         {.file_ratio = "0", .message_ratio = "0"},
         {"<allow 2.00 48 500k>"},
         true},
        // The call count is unsigned: 65535 calls, not -1.
        {"65535 calls",
         with([](caller& c) {
             c.calls = 0xFFFF;
             c.messages = 1;
         }),
         {.message_ratio = "60000"},
         {"<message 60000.00>"},
         false},
        // Both sides are rounded alike: 1 / 10 equals the ratio 0.1.
        {"1 / 10 is not above 0.1",
         with([](caller& c) {
             c.calls = 1;
             c.messages = 10;
         }),
         {.message_ratio = "0.1"},
         {"<allow"},
         true},
        {"1 / 3 is above 0.33",
         with([](caller& c) {
             c.calls = 1;
             c.messages = 3;
         }),
         {.message_ratio = "0.33"},
         {"<message 0.33>"},
         false},
        // A negative count divides like any other: -13 / 4 is below 3.
        {"negative downloads", with([](caller& c) { c.downloads = 0xFFF3; }), {}, {"<allow"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run(r.c, r.v);
        const std::string out = shown();
        const std::vector<std::size_t> at = positions(out, r.shown_in_order);
        for (std::size_t i = 0; i < at.size(); ++i) {
            ASSERT_NE(at[i], std::string::npos) << r.shown_in_order[i] << " in\n" << out;
            if (i > 0) {
                EXPECT_LT(at[i - 1], at[i]) << out;
            }
        }
        for (const char* tag : {"<allow", "<file", "<message", "Can't calculate"}) {
            bool expected = false;
            for (const std::string& s : r.shown_in_order) expected |= s.find(tag) != s.npos;
            EXPECT_EQ(out.find(tag) != std::string::npos, expected) << tag << " in\n" << out;
        }
        EXPECT_EQ(ratios.message_ratio_exceeded || ratios.file_ratio_exceeded, !r.allowance);
        if (!r.allowance) {
            // The counter is cleared and PCBoard's limit stays as it was.
            EXPECT_EQ(bytes_today_on_disk(), 0);
            EXPECT_EQ(daily_k_on_disk(), 500);
            EXPECT_EQ(macros.param_8s, (basic_single{0, 0, 0, 0}));
        }
    }
}

// The ratios as their macros show them: two decimals in at least three
// characters.
TEST_F(RatioChecks, RatioTexts) {
    run(caller{}, {.byte_ratio = "2.5", .file_ratio = "10", .message_ratio = "0"});
    EXPECT_EQ(macros.param_4.view(), "2.50");
    EXPECT_EQ(macros.param_3.view(), "10.00");
    EXPECT_EQ(macros.param_2.view(), "0.00");
    run(caller{}, {.byte_ratio = "0.125", .file_ratio = "1E2", .message_ratio = "-1.5"});
    EXPECT_EQ(macros.param_4.view(), "0.13");
    EXPECT_EQ(macros.param_3.view(), "100.00");
    EXPECT_EQ(macros.param_2.view(), "-1.50");
}

TEST_F(RatioChecks, ByteAllowance) {
    struct row {
        const char* what;
        const char* byte_ratio;
        const char* max_allowance;
        std::uint32_t bytes_up;
        std::uint32_t bytes_down;
        std::uint32_t bytes_today;  // before
        std::int32_t allowance;
        std::int32_t k;
        std::uint16_t daily_k;  // as PCBOARD.SYS holds it
    };
    const row rows[] = {
        {"worked case", "2", "500000", 100000, 150000, 0, 50000, 48, 48},
        {"ratio 2.9 works as 2", "2.9", "500000", 100000, 150000, 0, 50000, 48, 48},
        // 0.5 is still enforced, as 0 bytes per byte uploaded.
        {"ratio 0.5 works as 0", "0.5", "500000", 100000, 150000, 0, -150000, -146, 0xFF6E},
        {"ratio 0 with a credit left", "0", "500000", 100000, 150000, 0xFFFFB1E0, 20000, 19, 19},
        // The cap does not apply to a credit.
        {"ratio 0, a credit above the cap", "0", "1000", 0, 0, 0xFFFFB1E0, 20000, 19, 19},
        {"ratio 0, nothing today: the cap", "0", "500000", 100000, 150000, 0, 500000, 488, 488},
        {"ratio 0, bytes down today", "0", "500000", 0, 0, 5000, -5000, -4, 0xFFFC},
        {"cap 0", "2", "0", 100000, 0, 0, 0, 0, 0},
        {"cap below the allowance", "2", "60000.9", 100000, 0, 0, 60000, 58, 58},
        {"-1,500 bytes is -1 K", "1", "500000", 0, 1500, 0, -1500, -1, 0xFFFF},
        {"1,023 bytes is 0 K", "1", "500000", 1023, 0, 0, 1023, 0, 0},
        {"1,024 bytes is 1 K", "1", "500000", 1024, 0, 0, 1024, 1, 1},
        // 40,000 K does not fit PCBOARD.SYS's signed field: its low 16 bits.
        {"40,000 K", "1", "50000000", 40960000, 0, 0, 40960000, 40000, 40000},
        // 3 x 1,000,000,000 wraps negative for a positive upload count: the
        // cap.
        {"overflowed product", "3", "500000", 1000000000, 0, 0, 500000, 488, 488},
        // 5 x 1,000,000,000 wraps to 705,032,704, which passes for a product.
        {"wrapped positive product", "5", "800000000", 1000000000, 100000000, 0, 605032704, 590852,
         1028},
        // A negative upload count gives a negative product, not an overflow.
        {"negative bytes up", "2", "500000", 0xFFFFFF9C, 0, 0, -200, 0, 0},
        // The difference wraps as well.
        {"difference wraps", "1", "2147483647", 0x7FFFFFFF, 0xFFFFFFFF, 0, INT32_MIN, -2097152, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        caller c;
        c.bytes_up = r.bytes_up;
        c.bytes_down = r.bytes_down;
        c.bytes_today = r.bytes_today;
        run(c, {.byte_ratio = r.byte_ratio, .max_allowance = r.max_allowance});
        EXPECT_EQ(ratios.download_allowance, r.allowance);
        EXPECT_EQ(single_to_long(macros.param_8s), r.k);
        EXPECT_EQ(daily_k_on_disk(), r.daily_k);
        // The negated allowance, wrapping like the rest.
        EXPECT_EQ(test::le32_at(dir.read("NODE/users.sys"), test::users_sys_at::bytes_today),
                  0u - static_cast<std::uint32_t>(r.allowance));
        EXPECT_NE(shown().find("<allow"), std::string::npos);
    }
}

// The door log's fields are what the run computed, whatever later reuses
// the message parameters (a fatal error's file name, the area of a
// protected-file request) or blanks PCBOARD.SYS (a call that ends inside
// the door).
TEST_F(RatioChecks, LogFieldsAreTheRunsOwnValues) {
    struct row {
        const char* what;
        void (*after)();
    };
    const row rows[] = {
        {"nothing after the checks", [] {}},
        {"a fatal error's file name",
         [] {
             macros.param_3 = "N:\\PCBOARD.SYS";
             macros.param_4 = "N:\\PCBOARD.SYS";
         }},
        {"a protected-file request's area", [] { macros.param_3 = "SECRET"; }},
        {"a chat's node and name",
         [] {
             macros.param_2 = " 3";
             macros.param_3 = "JOHN DOE";
         }},
        // The blanks of a blanked record read back as 0x2020.
        {"PCBOARD.SYS blanked", [] { pcbsys.pcbsys_rec.ps_daily_k.set(0x2020); }},
    };
    const auto value = [](const std::vector<door_log_field>& fields, std::string_view name) {
        for (const door_log_field& f : fields)
            if (f.log_name == name) return f.value;
        return std::string("(none)");
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run(caller{}, row_values{});
        ratio_cfg.level_found = true;
        r.after();
        const std::vector<door_log_field> f = ratio_log_fields();
        EXPECT_EQ(value(f, "byte_ratio"), "2.00");
        EXPECT_EQ(value(f, "file_ratio"), "3.00");
        EXPECT_EQ(value(f, "message_ratio"), "5.00");
        EXPECT_EQ(value(f, "allowance"), "50000");
        EXPECT_EQ(value(f, "allowance_k"), "48");
    }
    // Withheld: the ratios, and no allowance however the record reads.
    caller over;
    over.downloads = 13;
    run(over, row_values{});
    ratio_cfg.level_found = true;
    macros.param_3 = "SECRET";
    const std::vector<door_log_field> f = ratio_log_fields();
    EXPECT_EQ(value(f, "file_ratio"), "3.00");
    EXPECT_EQ(value(f, "allowance"), "");
    EXPECT_EQ(value(f, "allowance_k"), "");
}

// Truncating a ratio or a cap beyond 32 bits is the run-time's invalid
// floating-point operation, which the error trap turns into the fatal exit;
// a cap that the computation does not use is never truncated.
TEST_F(RatioChecks, ValuesBeyondThirtyTwoBits) {
    struct row {
        const char* what;
        const char* byte_ratio;
        const char* max_allowance;
        std::uint32_t bytes_today;
        bool fails;
    };
    const row rows[] = {
        {"ratio 3E9", "3E9", "1000", 0, true},
        {"ratio -3E9", "-3E9", "1000", 0, true},
        {"cap 3E9", "2", "3E9", 0, true},
        {"cap 3E9 as the allowance", "0", "3E9", 0, true},
        {"cap 3E9 not used for a credit", "0", "3E9", static_cast<std::uint32_t>(-20000), false},
        {"cap 2147483647.9", "2", "2147483647.9", 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        caller c;
        c.bytes_today = r.bytes_today;
        load_caller(c);
        set_row({.byte_ratio = r.byte_ratio, .max_allowance = r.max_allowance});
        if (r.fails) {
            door.door_name = "KESTREL";
            install_error_trap();
            release_screen();
            EXPECT_EXIT(enforce_ratios(), testing::ExitedWithCode(99),
                        "Runtime error: 207 PC=[0-9A-F]{4}:[0-9A-F]{4}");
            rt::program.exit_proc = nullptr;
        } else {
            enforce_ratios();
            EXPECT_FALSE(ratios.message_ratio_exceeded || ratios.file_ratio_exceeded);
        }
    }
}

}  // namespace
