/*
 * Drives the INT 14h serial calls against a scripted far end plugged into COM2, which the BIOS
 * counts as port 1. Some tests go through the register interface, others call the send, receive,
 * status and init functions directly, and UART registers are read back through the port bus. Sent
 * bytes are checked only after settle() has run the machine's safe points. The manual clock lets
 * the time-out tests pass without real waiting.
 */
#include "platform/bios/bios_serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/port_bus.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/hw/fake_far_end.h"

namespace {

class BiosSerial : public platformtest::clocked_machine {
  protected:
    // Not owned: attach_com takes the unique_ptr, so this is for use only while the port is
    // attached.
    test::fake_far_end* far = nullptr;
    // Both variables are removed before SetUp runs, so the host's environment cannot alter the
    // port.
    platformtest::host_setting baud{"KESTREL_BAUD"}, chip{"KESTREL_UART"};

    void SetUp() override {
        clocked_machine::SetUp();
        // COM2, port 1 for the BIOS.
        auto f = std::make_unique<test::fake_far_end>();
        far = f.get();
        hw::attach_com(2, 0x2F8, 3, std::move(f));
    }
    void TearDown() override {
        hw::detach_all_coms();
        clocked_machine::TearDown();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) cpu::safe_point();
    }
};

TEST_F(BiosSerial, SendReachesTheFarEndOfThatPort) {
    cpu::registers r;
    r.ax = 0x0141;  // AH 1, 'A'
    r.dx = 1;
    bios::serial_service(r);
    // 60h is bits 5 and 6 of the line status: holding and shift registers empty. AL still holds
    // the character.
    EXPECT_EQ(r.ax >> 8, 0x60);
    EXPECT_EQ(r.ax & 0xFF, 0x41);
    EXPECT_EQ(bios::serial_send(1, 'B') & 0x80, 0);
    settle();
    EXPECT_EQ(far->sent, "AB");
}

TEST_F(BiosSerial, TextSentACharacterACallCrossesInBlocks) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += char('A' + i % 26);
    for (char ch : text) bios::serial_send(1, std::uint8_t(ch));
    settle();
    EXPECT_TRUE(far->sent == text);
    // One write per character would give 3000 here.
    EXPECT_LE(far->writes, 2);
}

TEST_F(BiosSerial, SendRaisesDtrAndRtsKeepingOut2) {
    hw::port_out(0x2F8 + 4, 0x08);
    bios::serial_send(1, 'x');
    // 08h (OUT2) with DTR 01h and RTS 02h added gives 0Bh.
    EXPECT_EQ(hw::port_in(0x2F8 + 4), 0x0B);
    EXPECT_TRUE(far->dtr);
}

TEST_F(BiosSerial, SendTimesOutWithoutClearToSend) {
    far->cts_line = false;
    const std::int64_t before = clk.idled_ms();
    const std::uint8_t status = bios::serial_send(1, 'x');
    EXPECT_EQ(status & 0x80, 0x80);
    EXPECT_GE(clk.idled_ms() - before, bios::serial_time_out_ms);
    settle();
    EXPECT_EQ(far->sent, "");
}

TEST_F(BiosSerial, ReceiveTakesTheWaitingByte) {
    far->type("z");
    cpu::registers r;
    r.ax = 0x0300;
    r.dx = 1;
    bios::serial_service(r);
    EXPECT_EQ(r.ax >> 8, 0x61);    // data ready, THR and shift register empty
    EXPECT_EQ(r.ax & 0xB0, 0xB0);  // DCD, DSR, CTS
    r.ax = 0x0200;
    bios::serial_service(r);
    EXPECT_EQ(r.ax, 0x007A);
    EXPECT_EQ(bios::serial_status(1) >> 8, 0x60);
}

TEST_F(BiosSerial, ReceiveTimesOutWhenNothingComes) {
    const std::uint16_t got = bios::serial_receive(1);
    EXPECT_EQ(got & 0x8000, 0x8000);
}

TEST_F(BiosSerial, StatusFollowsCarrier) {
    EXPECT_EQ(bios::serial_status(1) & 0x80, 0x80);
    far->dcd = false;
    // Bit 7 is the carrier itself, bit 3 its change since the last read.
    EXPECT_EQ(bios::serial_status(1) & 0x88, 0x08) << "no carrier, delta DCD";
}

TEST_F(BiosSerial, InitSetsDivisorAndLineControl) {
    // The top three bits of AL choose the rate: E3h gives 7, 9600 baud, and 115200 / 9600 = 12.
    // 00h is 110 baud, 1047.27 cut to 1047.
    const std::pair<std::uint8_t, std::uint16_t> cases[] = {
        {0xE3, 12}, {0xA3, 48}, {0x83, 96}, {0x43, 384}, {0x00, 1047},
    };
    for (const auto& [al, divisor] : cases) {
        bios::serial_init(1, al);
        // Bit 7 switches the first two ports to the divisor; it must be cleared again before line
        // control is compared.
        hw::port_out(0x2F8 + 3, 0x80 | (al & 0x1F));
        const std::uint16_t d = std::uint16_t(hw::port_in(0x2F8) | hw::port_in(0x2F9) << 8);
        hw::port_out(0x2F8 + 3, al & 0x1F);
        EXPECT_EQ(d, divisor) << "AL " << int(al);
        EXPECT_EQ(hw::port_in(0x2F8 + 3), al & 0x1F) << "AL " << int(al);
    }
}

TEST_F(BiosSerial, PortNumberCountsFromCom1) {
    // Port 0 is COM1: a card of its own, not the one on COM2.
    auto f = std::make_unique<test::fake_far_end>();
    test::fake_far_end* com1 = f.get();
    hw::attach_com(1, 0x3F8, 4, std::move(f));
    bios::serial_send(0, '1');
    settle();
    EXPECT_EQ(com1->sent, "1");
    EXPECT_EQ(far->sent, "");
}

TEST_F(BiosSerial, PortOutsideTheTable) {
    cpu::registers r;
    r.ax = 0x0300;
    r.dx = 4;
    bios::serial_service(r);
    EXPECT_EQ(r.ax, 0x8000);
    r.ax = 0x0155;
    bios::serial_service(r);
    // The 55h in AL is gone too, unlike after a send on a real port.
    EXPECT_EQ(r.ax, 0x8000);
    r.ax = 0x0700;  // no such function
    r.dx = 1;
    bios::serial_service(r);
    EXPECT_EQ(r.ax, 0x0700);
}

}  // namespace
