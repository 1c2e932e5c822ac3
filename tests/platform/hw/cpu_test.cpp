/*
 * Checks the emulated processor: its vector table, its interrupt flag, and the device pumps run at
 * safe points. Pumps and handlers append a letter each to one shared string, so a single
 * comparison shows what ran, how often and in which order. Pumps, vectors and the flag outlive a
 * test, so the fixture clears the string before each test and puts the processor back afterwards.
 */
#include "platform/hw/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/clock.h"
#include "tests/platform/clean_machine.h"

namespace {

std::string trail;  // what the pumps and handlers did, in order
// Starts true, so a false value can come only from a handler that ran with interrupts off.
bool flag_in_handler = true;

void pump_a() {
    trail += 'a';
}
void pump_b() {
    trail += 'b';
}
// Tries from inside a pump both calls that can start servicing the devices, a safe point and an
// STI.
void nesting_pump() {
    trail += 'n';
    cpu::safe_point();
    cpu::enable_interrupts();
}
void handler() {
    trail += 'h';
    flag_in_handler = cpu::interrupts_enabled();
}
void other_handler() {
    trail += 'o';
}

class Cpu : public platformtest::clocked_machine {
  protected:
    void SetUp() override {
        clocked_machine::SetUp();
        trail.clear();
    }
    void TearDown() override {
        // All three are removed whichever the test added, and before the STI below, which could
        // otherwise run them.
        cpu::remove_device_pump(pump_a);
        cpu::remove_device_pump(pump_b);
        cpu::remove_device_pump(nesting_pump);
        cpu::set_vector(0x0C, nullptr);
        cpu::set_vector(0x0B, nullptr);
        cpu::enable_interrupts();
        clocked_machine::TearDown();
    }
};

TEST_F(Cpu, VectorsStartEmptyAndKeepWhatIsSet) {
    for (int n = 0; n < 256; ++n) EXPECT_EQ(cpu::get_vector(std::uint8_t(n)), nullptr) << n;
    cpu::set_vector(0x0C, handler);
    cpu::set_vector(0x0B, other_handler);
    EXPECT_EQ(cpu::get_vector(0x0C), handler);
    EXPECT_EQ(cpu::get_vector(0x0B), other_handler);
    EXPECT_EQ(cpu::get_vector(0x0D), nullptr);
}

TEST_F(Cpu, InterruptFlagStartsEnabled) {
    EXPECT_TRUE(cpu::interrupts_enabled());
    cpu::disable_interrupts();
    EXPECT_FALSE(cpu::interrupts_enabled());
    cpu::enable_interrupts();
    EXPECT_TRUE(cpu::interrupts_enabled());
}

TEST_F(Cpu, SafePointRunsThePumpsInOrder) {
    cpu::add_device_pump(pump_b);
    cpu::add_device_pump(pump_a);
    cpu::add_device_pump(pump_b);  // once is enough
    cpu::safe_point();
    EXPECT_EQ(trail, "ba");
    cpu::disable_interrupts();
    EXPECT_EQ(trail, "ba");
    // STI takes what the interrupt controller holds; the devices are
    // serviced at every 16th.
    cpu::enable_interrupts();
    EXPECT_EQ(trail, "ba");
    // The STI above was the first, so this loop makes the other 15 of 16. The check at the top of
    // each pass sees the count still short, and the last pass completes it.
    for (unsigned n = 1; n < cpu::detail::stis_per_service; ++n) {
        EXPECT_EQ(trail, "ba") << n;
        cpu::disable_interrupts();
        cpu::enable_interrupts();
    }
    EXPECT_EQ(trail, "baba");
    cpu::remove_device_pump(pump_b);
    cpu::safe_point();
    EXPECT_EQ(trail, "babaa");
}

TEST_F(Cpu, APumpForIdleRunsOnlyAroundAnIdleWait) {
    cpu::add_device_pump(pump_a);
    cpu::add_device_pump(pump_b, true);
    cpu::safe_point();
    EXPECT_EQ(trail, "a");
    // Stands in for a real idle wait by setting the mark directly.
    cpu::detail::set_at_idle(true);
    cpu::safe_point();
    cpu::detail::set_at_idle(false);
    EXPECT_EQ(trail, "aab") << "in the order added";
    cpu::safe_point();
    EXPECT_EQ(trail, "aaba");
}

TEST_F(Cpu, SafePointInsideAPumpDoesNotReenter) {
    cpu::add_device_pump(nesting_pump);
    cpu::add_device_pump(pump_a);
    cpu::safe_point();
    // A nested run would have shown as a second 'n' or a second 'a'.
    EXPECT_EQ(trail, "na");
}

TEST_F(Cpu, HardwareInterruptRunsWithInterruptsDisabled) {
    cpu::set_vector(0x0C, handler);
    EXPECT_TRUE(cpu::hardware_interrupt(0x0C));
    EXPECT_EQ(trail, "h");
    EXPECT_FALSE(flag_in_handler);
    EXPECT_TRUE(cpu::interrupts_enabled());

    cpu::disable_interrupts();
    // An interrupt refused while the flag is off is not kept for later: the trail is still "h"
    // after interrupts are enabled again.
    EXPECT_FALSE(cpu::hardware_interrupt(0x0C));
    EXPECT_FALSE(cpu::interrupts_enabled());
    cpu::enable_interrupts();
    EXPECT_FALSE(cpu::hardware_interrupt(0x0B));  // nothing installed there
    EXPECT_EQ(trail, "h");
}

}  // namespace
