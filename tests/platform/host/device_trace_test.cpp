// The device trace's setting and its hex of a block.
#include "platform/host/device_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both the five names together and "all" give 0x1F, the five kinds' bits joined. Empty items
// between commas are skipped, and an unknown name drops out without spoiling its neighbours. A
// trailing blank makes a name unknown, so "irq " adds nothing.
TEST(DeviceTraceSetting, NamesTheKindsInAnyOrderAndLeavesOutWhatItDoesNotKnow) {
    const struct {
        const char* setting;
        std::uint8_t kinds;
    } rows[] = {
        {nullptr, 0},
        {"", 0},
        {"port", host::trace_port},
        {"line,port", host::trace_port | host::trace_line},
        {"port,irq,int,dos,line", 0x1F},
        {"all", 0x1F},
        {"irq,,dos,", host::trace_irq | host::trace_dos},
        {"PORT,ports,irq ", 0},  // names are exact
        {"bogus,int", host::trace_int},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(host::parse_trace_kinds(r.setting), r.kinds)
            << (r.setting == nullptr ? "(unset)" : r.setting);
    }
}

TEST(DeviceTraceHex, GivesTheCountAndAtMostSixteenBytes) {
    // The longest result here takes 58 characters: 6 for the count, 48 for sixteen bytes and 4 for
    // the dots.
    char out[96];
    host::trace_hex(out, sizeof out, "", 0);
    EXPECT_EQ(std::string(out), " 0:");
    host::trace_hex(out, sizeof out, "\x1b[0m\r\n", 6);
    EXPECT_EQ(std::string(out), " 6: 1B 5B 30 6D 0D 0A");
    const std::string long_block(4096, '\xff');
    host::trace_hex(out, sizeof out, long_block.data(), long_block.size());
    EXPECT_EQ(std::string(out), " 4096: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ...");
    // A buffer too small for it is cut, never overrun.
    char small[10];
    // The count stays the block's full 4096. Nine characters and the closing zero fill the ten
    // bytes exactly.
    host::trace_hex(small, sizeof small, long_block.data(), long_block.size());
    EXPECT_EQ(std::string(small), " 4096: FF");
}

}  // namespace
