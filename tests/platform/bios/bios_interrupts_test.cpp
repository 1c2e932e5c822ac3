// The software interrupts the kit issues: the multitasker and wait calls,
// the timer tick, and that nothing else touches the registers.
#include "platform/bios/bios_interrupts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_timer.h"
#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

namespace {

// Kept at file scope because a pump is a plain function and has no fixture to write to.
std::string trail;  // what the device pumps did, in order

void pump_a() {
    trail += 'a';
}

// A device that hands the door something at the first safe point it sees:
// through its interrupt handler ('i') or a key in the BIOS buffer ('k').
char hands_over = 0;
void handler() {
    trail += 'h';
}
void handing_pump() {
    const char what = hands_over;
    hands_over = 0;
    if (what == 'i') cpu::hardware_interrupt(0x0C);
    if (what == 'k') bios::push_key(0x1E, 'a');
}

class BiosInterrupts : public platformtest::clocked_machine {
  protected:
    void SetUp() override {
        clocked_machine::SetUp();
        trail.clear();
    }
    void TearDown() override {
        cpu::remove_device_pump(pump_a);
        cpu::remove_device_pump(handing_pump);
        clocked_machine::TearDown();
    }
};

TEST_F(BiosInterrupts, MultitaskerQueriesAnswer) {
    cpu::registers r;
    r.ax = 0x1022;
    r.cx = 0x1234;
    cpu::intr(0x15, r);
    EXPECT_EQ(r.bx, 0x0A01);
    EXPECT_EQ(r.ax, 0x1022);
    EXPECT_EQ(r.cx, 0x1234);

    cpu::registers e;
    e.ax = 0xE400;
    cpu::intr(0x21, e);
    EXPECT_EQ(e.ax & 0xFF, 0) << "AL 1 or 2 would claim the other interface";
    EXPECT_EQ(e.ax >> 8, 0xE4);
}

TEST_F(BiosInterrupts, TimerTickService) {
    clk.set(2024, 5, 17, 23, 59, 59, 999);
    cpu::registers r;
    cpu::intr(0x1A, r);
    // The last tick of the day, with CX as the high word: 0x0018 and 0x00AF make 0x1800AF, or
    // 1573039. One more tick would be a full day's 1573040, so the count starts again at 0.
    EXPECT_EQ((std::uint32_t(r.cx) << 16) | r.dx, 1573039u);
    clk.advance(1);
    cpu::intr(0x1A, r);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.ax & 0xFF, 1) << "midnight flag";
    // The call above took the midnight flag with it, so a later call on the same day finds AL 0.
    clk.advance(100);
    cpu::intr(0x1A, r);
    EXPECT_EQ(r.ax & 0xFF, 0);
}

// Several rows sit beside a call that is answered or waits: 0x1023 next to 0x1022, 0xE401 next to
// 0xE400, 0x0002 next to 0x0001. The match must be on the exact value.
TEST_F(BiosInterrupts, OtherServicesLeaveTheRegisters) {
    const struct {
        std::uint8_t n;
        std::uint16_t ax;
    } calls[] = {{0x15, 0x1023}, {0x15, 0x4F00}, {0x1A, 0x0100}, {0x21, 0x3000},
                 {0x21, 0xE401}, {0xFE, 0x0002}, {0x10, 0x0E41}, {0x16, 0x0000}};
    for (const auto& c : calls) {
        cpu::registers r;
        r.ax = c.ax;
        r.bx = 0x1111;
        r.cx = 0x2222;
        r.dx = 0x3333;
        r.si = 0x4444;
        r.di = 0x5555;
        r.es = 0x6666;
        r.flags = 0x0001;
        cpu::intr(c.n, r);
        EXPECT_EQ(r.ax, c.ax) << std::hex << int(c.n) << "/" << c.ax;
        EXPECT_EQ(r.bx, 0x1111) << std::hex << int(c.n) << "/" << c.ax;
        EXPECT_EQ(r.cx, 0x2222) << std::hex << int(c.n) << "/" << c.ax;
        EXPECT_EQ(r.dx, 0x3333) << std::hex << int(c.n) << "/" << c.ax;
        EXPECT_EQ(r.si, 0x4444);
        EXPECT_EQ(r.di, 0x5555);
        EXPECT_EQ(r.es, 0x6666);
        EXPECT_EQ(r.flags, 0x0001);
    }
    // The registers alone would not show a call wrongly taken for a time slice release; the idle
    // count does.
    EXPECT_EQ(clk.idle_calls(), 0);
}

TEST_F(BiosInterrupts, TimeSliceReleaseWaitsForTheNextTick) {
    const struct {
        std::uint8_t n;
        std::uint16_t ax;
        int start_ms;  // into 12:00:00, where tick 786520 begins
        int idled;
    } releases[] = {{0x15, 0x1000, 0, 55}, {0xFE, 0x0001, 30, 25}, {0x15, 0x1000, 54, 1}};
    cpu::add_device_pump(pump_a);
    std::int64_t idled_before = 0;
    for (const auto& c : releases) {
        clk.set(2024, 5, 17, 12, 0, 0, c.start_ms);
        trail.clear();
        cpu::registers r;
        r.ax = c.ax;
        cpu::intr(c.n, r);
        EXPECT_EQ(clk.idled_ms() - idled_before, c.idled) << "from ." << c.start_ms;
        EXPECT_EQ(trail, "aa") << "devices serviced before and after the wait";
        // On the first millisecond of the next tick, not beyond it.
        EXPECT_EQ(clk.now().millisecond, 55) << "from ." << c.start_ms;
        bios::reset_timer();  // a first read, not a poll of the last row's tick
        EXPECT_EQ(bios::tick_count(), 786521u) << "from ." << c.start_ms;
        idled_before = clk.idled_ms();
    }
}

TEST_F(BiosInterrupts, AWaitDoesNotSleepOnWhatItsFirstSafePointHandedOver) {
    // The input that came in just before the wait: the descriptor it came
    // from has nothing new, so a sleep would last the whole wait.
    cpu::set_vector(0x0C, handler);
    cpu::add_device_pump(handing_pump);
    const struct {
        char what;
        std::int64_t idled;
    } cases[] = {{'i', 0}, {'k', 0}, {0, 460}};
    for (const auto& c : cases) {
        bios::reset_keyboard();
        hands_over = c.what;
        const std::int64_t before = clk.idled_ms();
        cpu::registers r;
        r.ax = 0x8600;
        r.cx = 0x0007;
        r.dx = 0x04E0;  // 460 ms
        cpu::intr(0x15, r);
        EXPECT_EQ(clk.idled_ms() - before, c.idled) << "handed over: " << (c.what ? c.what : '-');
    }
}

}  // namespace
