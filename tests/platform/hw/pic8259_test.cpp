#include "platform/hw/pic8259.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hw/cpu.h"
#include "platform/hw/port_bus.h"
#include "tests/platform/clean_machine.h"

namespace {

std::string trail;
bool eoi_in_handler = true;

void irq3_handler() {
    trail += '3';
    if (eoi_in_handler) hw::port_out(0x20, 0x20);
}
void irq4_handler() {
    trail += '4';
    if (eoi_in_handler) hw::port_out(0x20, 0x20);
}

// The controller on its own: requests are raised by hand and delivered with
// deliver(), as the serial pump does at a safe point.
class Pic : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        trail.clear();
        eoi_in_handler = true;
        hw::pic().reset();
        cpu::set_vector(0x0B, irq3_handler);
        cpu::set_vector(0x0C, irq4_handler);
    }
    void TearDown() override {
        cpu::set_vector(0x0B, nullptr);
        cpu::set_vector(0x0C, nullptr);
        cpu::enable_interrupts();
        hw::pic().reset();
    }
    hw::pic8259& p = hw::pic();
};

TEST_F(Pic, MaskRegisterAtPort21) {
    EXPECT_EQ(hw::port_in(0x21), hw::pic_start_mask);
    hw::port_out(0x21, 0x5A);
    EXPECT_EQ(hw::port_in(0x21), 0x5A);
    EXPECT_EQ(p.imr(), 0x5A);
}

TEST_F(Pic, MaskedRequestWaitsForTheUnmask) {
    p.set_line(4, 0, true);
    EXPECT_FALSE(p.deliver());
    EXPECT_EQ(trail, "");
    EXPECT_EQ(p.irr(), 0x10);
    hw::port_out(0x21, std::uint8_t(hw::pic_start_mask & ~0x10));
    EXPECT_TRUE(p.deliver());
    EXPECT_EQ(trail, "4");
    EXPECT_EQ(p.irr(), 0x00);
}

TEST_F(Pic, IrqNRunsVectorEightPlusN) {
    hw::port_out(0x21, 0x00);
    p.set_line(3, 0, true);
    p.deliver();
    EXPECT_EQ(trail, "3");
    EXPECT_EQ(hw::irq_vector(3), 0x0B);
    EXPECT_EQ(hw::irq_vector(4), 0x0C);
}

TEST_F(Pic, InServiceHoldsBackUntilEndOfInterrupt) {
    hw::port_out(0x21, 0x00);
    eoi_in_handler = false;
    p.set_line(4, 0, true);
    p.deliver();
    EXPECT_EQ(p.isr(), 0x10);
    p.set_line(4, 0, false);
    p.set_line(4, 0, true);
    EXPECT_FALSE(p.deliver()) << "held back by the one in service";
    hw::port_out(0x20, 0x20);
    EXPECT_EQ(p.isr(), 0x00);
    EXPECT_TRUE(p.deliver());
    EXPECT_EQ(trail, "44");
}

TEST_F(Pic, NonSpecificEoiEndsTheHighestInService) {
    hw::port_out(0x21, 0x00);
    eoi_in_handler = false;
    p.set_line(4, 0, true);
    p.deliver();
    p.set_line(3, 0, true);
    p.deliver();  // IRQ 3 outranks 4 in service
    EXPECT_EQ(p.isr(), 0x18);
    hw::port_out(0x20, 0x20);
    EXPECT_EQ(p.isr(), 0x10);
    hw::port_out(0x20, 0x64);  // specific EOI for IRQ 4
    EXPECT_EQ(p.isr(), 0x00);
    EXPECT_EQ(trail, "43");
}

TEST_F(Pic, HigherPriorityFirst) {
    hw::port_out(0x21, 0x00);
    p.set_line(4, 0, true);
    p.set_line(3, 0, true);
    p.deliver();
    EXPECT_EQ(trail, "34");
}

TEST_F(Pic, EdgeTriggeredAndSharedLines) {
    hw::port_out(0x21, 0x00);
    p.set_line(4, 0, true);
    p.deliver();
    p.set_line(4, 1, true);  // a second card on a line that is already high
    EXPECT_FALSE(p.deliver());
    p.set_line(4, 0, false);
    EXPECT_FALSE(p.deliver());
    p.set_line(4, 1, false);
    p.set_line(4, 1, true);
    EXPECT_TRUE(p.deliver());
    EXPECT_EQ(trail, "44");
}

void irq7_handler() {
    trail += '7';
    hw::port_out(0x20, 0x20);
}

// A request whose line fell again before the processor took it is answered
// as a spurious IRQ 7: vector 0Fh if something is there, nothing put in
// service; a line still high is taken as itself.
TEST_F(Pic, ALineThatFellBeforeItsRequestIsTakenIsASpuriousIrq7) {
    hw::port_out(0x21, 0x00);
    p.set_line(4, 0, true);
    p.set_line(4, 0, false);
    EXPECT_FALSE(p.deliver());
    EXPECT_EQ(trail, "");
    EXPECT_EQ(p.irr(), 0x00);

    cpu::set_vector(0x0F, irq7_handler);
    eoi_in_handler = false;
    p.set_line(3, 0, true);
    p.set_line(3, 0, false);
    p.set_line(4, 0, true);
    EXPECT_TRUE(p.deliver());
    EXPECT_EQ(trail, "74") << "the spurious IRQ 7 where IRQ 3 was, then IRQ 4";
    EXPECT_EQ(p.isr(), 0x10) << "the spurious one's end of interrupt ended nothing";
    cpu::set_vector(0x0F, nullptr);
}

TEST_F(Pic, NothingWhileInterruptsAreDisabled) {
    hw::port_out(0x21, 0x00);
    cpu::disable_interrupts();
    p.set_line(4, 0, true);
    EXPECT_FALSE(p.deliver());
    EXPECT_EQ(p.irr(), 0x10);
    EXPECT_EQ(trail, "");
    // STI takes the request at once, through the controller's line to the
    // processor.
    cpu::enable_interrupts();
    EXPECT_EQ(trail, "4");
    EXPECT_EQ(p.irr(), 0x00);
    EXPECT_FALSE(p.deliver());
}

TEST_F(Pic, RequestWithoutHandlerIsDropped) {
    hw::port_out(0x21, 0x00);
    cpu::set_vector(0x0C, nullptr);
    p.set_line(4, 0, true);
    EXPECT_FALSE(p.deliver());
    EXPECT_EQ(p.irr(), 0x00);
    EXPECT_EQ(p.isr(), 0x00);
}

TEST_F(Pic, Ocw3SelectsIrrOrIsr) {
    eoi_in_handler = false;
    p.set_line(3, 0, true);  // masked: stays requested
    hw::port_out(0x21, std::uint8_t(hw::pic_start_mask & ~0x10));
    p.set_line(4, 0, true);
    p.deliver();
    hw::port_out(0x20, hw::pic_read_irr);
    EXPECT_EQ(hw::port_in(0x20), 0x08);
    hw::port_out(0x20, hw::pic_read_isr);
    EXPECT_EQ(hw::port_in(0x20), 0x10);
}

}  // namespace
