/*
 * Checks how port reads and writes find their device, and how serial cards come and go on the bus.
 * Logging devices, a pump and a far-end factory all write to one shared string, so the tests can
 * compare values, offsets and order in one go. A COM port at its standard address is put in by the
 * first access to it, which asks the factory for its far end. The last test runs one sequence of
 * changes twice, through ports and through the register-block calls, and expects identical logs.
 */
#include "platform/hw/port_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/uart_block.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/hw/fake_far_end.h"

namespace {

std::string trail;

// Answers a read with 0x40 plus the offset, so the value alone shows which register was reached.
// The log reads "ar2" for a read of offset 2 from device a, and "aw3=7" for a write of 7 to offset
// 3.
struct logging_device : hw::port_device {
    char name;
    explicit logging_device(char n) : name(n) {}
    std::uint8_t port_read(std::uint16_t offset) override {
        trail += std::string(1, name) + "r" + std::to_string(offset);
        return std::uint8_t(0x40 + offset);
    }
    void port_write(std::uint16_t offset, std::uint8_t value) override {
        trail += std::string(1, name) + "w" + std::to_string(offset) + "=" + std::to_string(value);
    }
};

void pump() {
    trail += "|";
}

// Logs the COM number it is asked for, which makes a second request for the same port visible.
std::unique_ptr<hw::serial_far_end> factory(int com) {
    trail += "far" + std::to_string(com);
    return std::make_unique<test::fake_far_end>();
}

class PortBus : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        trail.clear();
    }
    // The bus refers to the two devices by address and they are members of the fixture, so they
    // must be unmapped before they are destroyed.
    void TearDown() override {
        hw::unmap_ports(a);
        hw::unmap_ports(b);
        cpu::remove_device_pump(pump);
        hw::detach_all_coms();
        hw::set_far_end_factory(nullptr);
    }
    logging_device a{'a'}, b{'b'};
};

TEST_F(PortBus, UnclaimedPortsFloat) {
    EXPECT_EQ(hw::port_in(0x300), 0xFF);
    hw::port_out(0x300, 1);  // goes nowhere
    EXPECT_EQ(hw::device_at(0x300), nullptr);
}

TEST_F(PortBus, DevicesSeeOffsetsInTheirRange) {
    hw::map_ports(0x300, 4, a);
    // Port 0x302 less the base 0x300 is offset 2, hence 0x42. Port 0x304 lies just past the four
    // mapped ones, so it reads 0xFF and leaves nothing in the log.
    EXPECT_EQ(hw::port_in(0x302), 0x42);
    hw::port_out(0x303, 7);
    EXPECT_EQ(hw::port_in(0x304), 0xFF);
    EXPECT_EQ(trail, "ar2aw3=7");
}

TEST_F(PortBus, OverlappingCardReplacesTheOld) {
    hw::map_ports(0x300, 4, a);
    hw::map_ports(0x302, 4, b);
    // Only 0x302 and 0x303 overlap, yet the old card goes as a whole and 0x300 is empty too.
    // Removing the new card does not bring it back.
    EXPECT_EQ(hw::device_at(0x300), nullptr);
    EXPECT_EQ(hw::device_at(0x305), &b);
    hw::unmap_ports(b);
    EXPECT_EQ(hw::device_at(0x302), nullptr);
}

// Ports on both sides of the end of the ISA space (3FFh), a range across
// it, and one far above: each access reaches the right device at the right
// offset, and a range given up answers no more.
TEST_F(PortBus, RangesAnswerOnBothSidesOfTheIsaSpace) {
    // The first range covers 0x3FE to 0x401 and the second the top sixteen ports, so 0xFFFF is
    // offset 15 and reads 0x4F.
    hw::map_ports(0x3FE, 4, a);
    hw::map_ports(0xFFF0, 16, b);
    EXPECT_EQ(hw::device_at(0x3FD), nullptr);  // (an access there would put in COM1)
    EXPECT_EQ(hw::port_in(0x3FE), 0x40);
    EXPECT_EQ(hw::port_in(0x3FF), 0x41);
    EXPECT_EQ(hw::port_in(0x400), 0x42);
    EXPECT_EQ(hw::port_in(0x401), 0x43);
    EXPECT_EQ(hw::port_in(0x402), 0xFF);
    EXPECT_EQ(hw::port_in(0xFFFF), 0x4F);
    hw::port_out(0xFFF1, 9);
    EXPECT_EQ(trail, "ar0ar1ar2ar3br15bw1=9");
    hw::unmap_ports(a);
    EXPECT_EQ(hw::device_at(0x3FF), nullptr);
    EXPECT_EQ(hw::device_at(0x400), nullptr);
    EXPECT_EQ(hw::device_at(0xFFF0), &b);
    // The second device is still mapped here, so it is the reset that has to take it off.
    hw::reset_port_bus();
    EXPECT_EQ(hw::device_at(0xFFF0), nullptr);
}

TEST_F(PortBus, EveryAccessIsASafePoint) {
    hw::map_ports(0x300, 1, a);
    cpu::add_device_pump(pump);
    hw::port_in(0x300);
    hw::port_out(0x300, 5);
    // IN sees the pumps' work first; OUT lets them see the write.
    EXPECT_EQ(trail, "|ar0aw0=5|");
}

TEST_F(PortBus, StandardComPortsAppearWhenTouched) {
    hw::set_far_end_factory(factory);
    EXPECT_EQ(hw::com_uart(2), nullptr);
    // Register 5 is the line status; 0x60 says that the transmitter is empty, as on an idle UART.
    EXPECT_EQ(hw::port_in(0x2F8 + 5), 0x60);
    EXPECT_EQ(trail, "far2");
    ASSERT_NE(hw::com_uart(2), nullptr);
    EXPECT_NE(hw::com_far_end(2), nullptr);
    hw::port_in(0x2F8 + 6);
    EXPECT_EQ(trail, "far2") << "asked once";
    // COM2 is already in place, so touching the four ports adds requests for 1, 3 and 4 alone.
    for (std::size_t i = 0; i < hw::pc_com_ports.size(); ++i) {
        hw::port_in(std::uint16_t(hw::pc_com_ports[i].base + 7));
        EXPECT_EQ(hw::device_at(hw::pc_com_ports[i].base), hw::com_uart(int(i) + 1))
            << "COM" << i + 1;
    }
    EXPECT_EQ(trail, "far2far1far3far4");
}

TEST_F(PortBus, AttachedCardTakesTheBaseOfAnother) {
    hw::port_in(0x3E8);  // COM3 at its standard place
    ASSERT_NE(hw::com_uart(3), nullptr);
    // COM8 lands on the address COM3 holds, and COM3 is removed altogether rather than left
    // without ports.
    hw::attach_com(8, 0x3E8, 5, std::make_unique<test::fake_far_end>());
    EXPECT_EQ(hw::com_uart(3), nullptr);
    EXPECT_EQ(hw::device_at(0x3E8), hw::com_uart(8));
    // Numbers on either side of the valid range, 9 and 0, are refused with a null pointer.
    EXPECT_EQ(hw::attach_com(9, 0x100, 5, nullptr), nullptr);
    EXPECT_EQ(hw::attach_com(0, 0x100, 5, nullptr), nullptr);
}

TEST_F(PortBus, ComPortPutElsewhereStaysThere) {
    hw::attach_com(1, 0x0100, 4, std::make_unique<test::fake_far_end>());
    // Once COM1 has been attached at another base, touching its standard address no longer puts a
    // card in there.
    EXPECT_EQ(hw::port_in(0x3F8 + 5), 0xFF);
    EXPECT_EQ(hw::device_at(0x0100), hw::com_uart(1));
    EXPECT_EQ(hw::port_in(0x0100 + 5), 0x60);
}

TEST_F(PortBus, ControllerAnswersAtTwentyAndTwentyOne) {
    EXPECT_EQ(hw::port_in(0x21), hw::pic().imr());
    EXPECT_EQ(hw::device_at(0x20), &hw::pic());
}

// The register block's path, against IN and OUT on its ports, over one
// course of changes on the bus: a UART that holds the whole block, a card
// over part of it (which takes the UART off the bus), a card over all of it,
// the UART put in again; each read's value and each pump, in order.
struct block_path {
    std::uint8_t (*in)(std::uint16_t base, std::uint16_t reg);
    void (*out)(std::uint16_t base, std::uint16_t reg, std::uint8_t value);
};

// Plays the sequence through the given pair of functions and returns the log. The cards are passed
// in by the caller, and both are unmapped again by the end.
std::string course(block_path x, logging_device& card_a, logging_device& card_b) {
    // Both runs must start from the same machine, and the log is cleared afterwards so that it
    // holds nothing but the sequence.
    pc::power_on();
    trail.clear();
    hw::set_far_end_factory(factory);
    cpu::add_device_pump(pump);
    const auto in = [&](std::uint16_t base, std::uint16_t reg) {
        trail += "=" + std::to_string(x.in(base, reg)) + " ";
    };
    in(0x2F8, 5);
    x.out(0x2F8, 7, 0x5A);
    in(0x2F8, 7);
    in(0x2F8, 2);
    // A card over the last register alone takes the whole UART off: register 5 then reads 255, and
    // no new UART is put in.
    hw::map_ports(0x2F8 + 7, 1, card_a);
    in(0x2F8, 7);
    in(0x2F8, 5);
    x.out(0x2F8, 7, 3);
    hw::unmap_ports(card_a);
    hw::map_ports(0x2F8, 8, card_b);
    in(0x2F8, 5);
    x.out(0x2F8, 0, 9);
    hw::unmap_ports(card_b);
    // Detaching COM2 lets the next access put in a fresh one. The factory is asked again, and
    // register 7 reads 0 instead of the 0x5A written earlier.
    hw::detach_com(2);
    in(0x2F8, 7);
    x.out(0x2F8, 7, 0x77);
    in(0x2F8, 7);
    // The far end is handed over directly, so the log shows no further request to the factory.
    hw::attach_com(2, 0x100, 3, std::make_unique<test::fake_far_end>());
    in(0x100, 7);
    in(0x2F8, 7);
    hw::detach_all_coms();
    cpu::remove_device_pump(pump);
    return trail;
}

TEST_F(PortBus, ARegisterBlockAnswersAsItsPortsDo) {
    const block_path ports{[](std::uint16_t base, std::uint16_t reg) {
                               // The sum is an int after promotion, so it is cast back to a 16-bit
                               // port number.
                               return hw::port_in(std::uint16_t(base + reg));
                           },
                           [](std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
                               hw::port_out(std::uint16_t(base + reg), value);
                           }};
    const block_path block{
        [](std::uint16_t base, std::uint16_t reg) { return hw::block_in(base, reg); },
        [](std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
            hw::block_out(base, reg, value);
        }};
    const std::string expected = course(ports, a, b);
    EXPECT_EQ(course(block, a, b), expected);
    // Equal logs could still be wrong in the same way, so the text is also pinned. A read shows
    // the pump's bar before its value, as in "|ar0=64", and a write shows it after, as in
    // "aw0=3|".
    EXPECT_EQ(expected,
              "|far2=96 ||=90 |=1 |ar0=64 |=255 aw0=3||br5=69 bw0=9||far2=0 ||=119 |=0 |=255 ");
}

}  // namespace
