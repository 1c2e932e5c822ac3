// INT 16h: the key buffer as a scripted keyboard, the key test that does not
// take the key, the read that waits for a key source, and the scan codes of
// typed text.
#include "platform/bios/bios_keyboard.h"

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

namespace {

class BiosKeyboard : public platformtest::clocked_machine {
  protected:
    void SetUp() override {
        clocked_machine::SetUp();
        bios::clear_keys();
    }
    void TearDown() override {
        bios::set_key_source(nullptr);
        bios::clear_keys();
        clocked_machine::TearDown();
    }
};

TEST_F(BiosKeyboard, ExtendedKeysHaveZeroInAl) {
    bios::push_key(0x3B, 0x00);  // F1
    bios::push_key(0x48, 0x00);  // Up
    std::uint16_t peek = 0;
    ASSERT_TRUE(bios::key_pressed(&peek));
    EXPECT_EQ(peek, 0x3B00);
    EXPECT_EQ(bios::keys_waiting(), 2u);  // the test does not take it
    EXPECT_EQ(bios::read_key(), 0x3B00);
    EXPECT_EQ(bios::read_key(), 0x4800);
    EXPECT_FALSE(bios::key_pressed());
}

TEST_F(BiosKeyboard, TypedTextCarriesTheScanCodesOfItsKeys) {
    bios::push_text("aZ1 \r\x1b\b\t\x03!");
    const std::uint16_t expected[] = {0x1E61, 0x2C5A, 0x0231, 0x3920, 0x1C0D,
                                      0x011B, 0x0E08, 0x0F09, 0x2E03, 0x0221};
    for (std::uint16_t k : expected) EXPECT_EQ(bios::read_key(), k) << std::hex << k;
    // Characters no key of the US keyboard types come with scan code 0.
    bios::push_text("\x84");
    EXPECT_EQ(bios::read_key(), 0x0084);
}

TEST_F(BiosKeyboard, AFullBufferLosesTheKey) {
    for (std::size_t i = 0; i < bios::key_buffer_size; ++i) EXPECT_TRUE(bios::push_key(0x1E, 'a'));
    EXPECT_FALSE(bios::push_key(0x30, 'b'));
    EXPECT_EQ(bios::keys_waiting(), bios::key_buffer_size);
}

TEST_F(BiosKeyboard, ReadWithoutAnySourceDoesNotWait) {
    EXPECT_EQ(bios::read_key(), 0);
    EXPECT_EQ(clk.idle_calls(), 0);
}

int source_calls = 0;
int waiting_calls = 0;
bool fifth_call_brings_a_key(bool waiting) {
    ++source_calls;
    if (waiting) ++waiting_calls;
    if (source_calls == 5) bios::push_key(0x2D, 0);
    return true;
}

TEST_F(BiosKeyboard, ReadIdlesUntilTheSourceDeliversAKey) {
    source_calls = waiting_calls = 0;
    bios::set_key_source(fifth_call_brings_a_key);
    EXPECT_EQ(bios::read_key(), 0x2D00);
    // The source heard that the read waits, and the time in between was idle.
    EXPECT_GT(waiting_calls, 0);
    EXPECT_GT(clk.idle_calls(), 0);
}

bool dead_source(bool) {
    return false;
}

TEST_F(BiosKeyboard, ASourceThatCanDeliverNoMoreEndsTheWait) {
    bios::set_key_source(dead_source);
    EXPECT_EQ(bios::read_key(), 0);
}

TEST_F(BiosKeyboard, RegisterCallsSetTheZeroFlag) {
    cpu::registers r;
    r.ax = 0x0100;
    bios::keyboard_service(r);
    EXPECT_TRUE(r.flags & 0x40);
    bios::push_key(0x44, 0);  // F10
    r.ax = 0x0100;
    bios::keyboard_service(r);
    EXPECT_FALSE(r.flags & 0x40);
    EXPECT_EQ(r.ax, 0x4400);
    r.ax = 0x0000;
    bios::keyboard_service(r);
    EXPECT_EQ(r.ax, 0x4400);
    EXPECT_EQ(bios::keys_waiting(), 0u);
}

TEST(BiosKeyboardScanCodes, LettersFollowThePcKeyboard) {
    // The sysop's Alt keys are these codes with 0 in AL.
    const struct {
        char ch;
        std::uint8_t scan;
    } cases[] = {{'a', 0x1E}, {'b', 0x30}, {'f', 0x21}, {'i', 0x17}, {'m', 0x32},
                 {'n', 0x31}, {'p', 0x19}, {'x', 0x2D}, {'q', 0x10}, {'z', 0x2C},
                 {'X', 0x2D}, {'0', 0x0B}, {'/', 0x35}, {'`', 0x29}};
    for (const auto& c : cases)
        EXPECT_EQ(bios::scan_code_of_char(std::uint8_t(c.ch)), c.scan) << c.ch;
    EXPECT_EQ(bios::scan_code_of_char(0xE1), 0);
}

}  // namespace
