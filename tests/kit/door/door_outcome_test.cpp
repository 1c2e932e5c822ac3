// The outcome file's JSON: strings escaped and converted from code page 437,
// numbers or null, the fields in their order.
#include "kit/door/door_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutcomeJson, StringsAreEscapedAndCodePage437BecomesUtf8) {
    const struct {
        // A std::string rather than a char pointer, because the case with a NUL inside has to
        // carry its length of 3; a plain literal would end after the A.
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"JOHN DOE", "\"JOHN DOE\""},
        {"SAY \"HI\" \\ BYE", "\"SAY \\\"HI\\\" \\\\ BYE\""},
        // Control bytes, DEL and NUL as \u00XX, never raw.
        {std::string("A\0B", 3), "\"A\\u0000B\""},
        {"\r\n\t\x1B\x7F", "\"\\u000D\\u000A\\u0009\\u001B\\u007F\""},
        // e acute, u umlaut, a box corner and a full block, the last byte 255.
        {"\x82\x81", "\"\xC3\xA9\xC3\xBC\""},
        {"\xC9\xDB", "\"\xE2\x95\x94\xE2\x96\x88\""},
        {"\xFF", "\"\xC2\xA0\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

// A number is passed through as text, not parsed and printed again: 2.00 keeps its zeros and 1e5
// is not expanded. Anything JSON's grammar refuses becomes null, such as a leading zero (03), a
// point without digits on both sides (2. and .5), a bare exponent (1e) or a grouping comma
// (1,000).
TEST(OutcomeJson, NumbersAreKeptOnlyInJsonsOwnSyntax) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"20", "20"},      {"2.00", "2.00"}, {"-50000", "-50000"}, {"0", "0"},
        {"0.50", "0.50"},  {"1e5", "1e5"},   {"", "null"},         {"-", "null"},
        {" 3", "null"},    {"03", "null"},   {"2.", "null"},       {".5", "null"},
        {"1,000", "null"}, {"12x", "null"},  {"1e", "null"},       {"--1", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_number(c.in), c.out) << c.in;
}

door_run_summary allowance_run() {
    door_run_summary s;
    s.time = "2026-12-20T20:23:00";
    s.node = "1";
    s.caller = "DANA MORGAN";
    // The second string of each entry is the JSON key and the third its value as text. The ratios
    // stand before the allowance here but after it in the expected JSON, so the output order does
    // not come from this list.
    s.fields = {{"level", "level", "20"},
                {"byte_ratio", "byte_ratio", "2.00"},
                {"file_ratio", "file_ratio", "3.00"},
                {"message_ratio", "message_ratio", "5.00"},
                {"allowance", "allowance_bytes", "50000"},
                {"allowance_k", "allowance_k", "48"},
                {"", "minutes_left", "30"}};
    // message and exit_code keep their defaults, which come out as null and 0.
    s.outcome = "allowance set";
    return s;
}

TEST(OutcomeJson, AnAllowanceRunInTheFieldsOrder) {
    // The node "1" is written as a bare number, while the host user "17" stays quoted.
    EXPECT_EQ(outcome_json(allowance_run(), "17"),
              "{\"node\":1,\"caller\":\"DANA MORGAN\",\"host_user\":\"17\",\"level\":20,"
              "\"allowance_bytes\":50000,\"allowance_k\":48,\"byte_ratio\":2.00,"
              "\"file_ratio\":3.00,\"message_ratio\":5.00,\"minutes_left\":30,"
              "\"outcome\":\"allowance set\",\"message\":null,\"exit_code\":0,"
              "\"time\":\"2026-12-20T20:23:00\"}\n");
}

TEST(OutcomeJson, AFatalRunHasItsMessageAndNullsForWhatItDidNotGetTo) {
    door_run_summary s;
    s.time = "2026-12-20T20:31:12";
    s.caller = "J\x94RG \"X\"";  // o umlaut
    // An empty value and a field absent from the list both give null: allowance_bytes is listed
    // without a value, allowance_k is not listed at all.
    s.fields = {{"level", "level", "0"}, {"allowance", "allowance_bytes", ""}};
    s.outcome = "fatal";
    s.message = "Error: [108] Can't open: D:\\NODE\\PCBOARD.DAT";
    s.exit_code = 99;
    // A null host user gives null, unlike the empty string, which gives "".
    EXPECT_EQ(outcome_json(s, nullptr),
              "{\"node\":null,\"caller\":\"J\xC3\xB6RG \\\"X\\\"\",\"host_user\":null,"
              "\"level\":0,\"allowance_bytes\":null,\"allowance_k\":null,\"byte_ratio\":null,"
              "\"file_ratio\":null,\"message_ratio\":null,\"minutes_left\":null,"
              "\"outcome\":\"fatal\",\"message\":\"Error: [108] Can't open: "
              "D:\\\\NODE\\\\PCBOARD.DAT\",\"exit_code\":99,\"time\":\"2026-12-20T20:31:12\"}\n");
}

TEST(OutcomeJson, AHostUserIsAStringWhateverItHolds) {
    // The quote and the line feed must both be escaped, or the value would break the JSON string.
    const std::string j = outcome_json(allowance_run(), "a\"b\n");
    EXPECT_NE(j.find("\"host_user\":\"a\\\"b\\u000A\","), std::string::npos) << j;
    EXPECT_NE(outcome_json(allowance_run(), "").find("\"host_user\":\"\","), std::string::npos);
}

}  // namespace
