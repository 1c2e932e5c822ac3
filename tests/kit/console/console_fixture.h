// The sysop's console tests: a remote call (input_fixture.h) in a working
// directory of its own with a caller log, and a local keyboard that the
// sysop types on at given clock times, so that the sysop's keys and the
// caller's can be put in the order a test needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/input/input_fixture.h"
#include "kit/output/output.h"
#include "kit/support/heap_strings.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/hw/com_ports.h"
#include "support/temp_dir.h"

namespace console_test {

// The sysop's keys, by clock time.
struct timed_key {
    std::int64_t at_ms;
    std::uint16_t word;  // scan code high, character low (0 for an extended key)
};
inline std::vector<timed_key> sysop_script;
inline std::size_t sysop_next = 0;

inline bool scripted_keyboard(bool) {
    while (sysop_next < sysop_script.size() && sysop_script[sysop_next].at_ms <= hw::clock_ms())
        bios::push_key(sysop_script[sysop_next++].word);
    return true;
}

class ConsoleTest : public input_test::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        sysop_script.clear();
        sysop_next = 0;
        bios::set_key_source(scripted_keyboard);
        // By its full name: a test may change the directory.
        savestr(output.caller_log_name, dir.path() + "/CALLER");
    }
    void TearDown() override {
        bios::set_key_source(nullptr);
        InputTest::TearDown();
    }

    // The sysop types text (each character a key of its own) at a clock time.
    void sysop_types_at(std::int64_t ms, std::string_view text) {
        for (char c : text) {
            const auto ch = static_cast<std::uint8_t>(c);
            sysop_script.push_back({ms, bios::key_word(bios::scan_code_of_char(ch), ch)});
        }
    }
    void sysop_key_at(std::int64_t ms, std::uint8_t scan) {
        sysop_script.push_back({ms, bios::key_word(scan, 0)});
    }

    // The caller log's entries: 64 bytes each, the text padded to 62 and
    // CR LF.
    std::vector<std::string> log_entries() const {
        std::vector<std::string> out;
        if (!dir.exists("CALLER")) return out;
        const std::string log = dir.read("CALLER");
        for (std::size_t at = 0; at + 64 <= log.size(); at += 64) {
            EXPECT_EQ(log.substr(at + 62, 2), "\r\n") << "entry at " << at;
            std::string text = log.substr(at, 62);
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back(text);
        }
        EXPECT_EQ(log.size() % 64, 0u);
        return out;
    }

    test::work_dir dir;
};

}  // namespace console_test
