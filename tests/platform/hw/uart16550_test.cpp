#include "platform/hw/uart16550.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/port_bus.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/hw/fake_far_end.h"

namespace {

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint16_t RBR = 0, THR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5,
                        MSR = 6, SCR = 7;

std::uint8_t in(std::uint16_t reg) {
    return hw::port_in(std::uint16_t(base + reg));
}
void out(std::uint16_t reg, std::uint8_t v) {
    hw::port_out(std::uint16_t(base + reg), v);
}

// A handler written as a driver writes one: service the UART while it has an
// interrupt pending, then a non-specific end of interrupt.
std::string to_send;
std::size_t send_pos = 0;
std::string received;
std::string ids;  // one letter per identification served
int handler_runs = 0;
bool flag_inside = true;

void com_handler() {
    ++handler_runs;
    flag_inside = cpu::interrupts_enabled();
    for (;;) {
        const std::uint8_t id = hw::port_in(base + IIR) & 0x0F;
        if (id & 1) break;
        switch (id) {
            case 0x06:
                ids += 'L';
                hw::port_in(base + LSR);
                break;
            case 0x04:
            case 0x0C:
                ids += id == 0x04 ? 'R' : 'T';
                received += char(hw::port_in(base + RBR));
                break;
            case 0x02:
                ids += 'X';
                if (send_pos < to_send.size())
                    hw::port_out(base + THR, std::uint8_t(to_send[send_pos++]));
                break;
            default:
                ids += 'M';
                hw::port_in(base + MSR);
                break;
        }
    }
    hw::port_out(0x20, 0x20);
}

class Uart : public platformtest::clocked_machine {
  protected:
    platformtest::host_setting baud{"KESTREL_BAUD"}, chip{"KESTREL_UART"};

    void SetUp() override {
        clocked_machine::SetUp();
        to_send.clear();
        send_pos = 0;
        received.clear();
        ids.clear();
        handler_runs = 0;
    }
    void TearDown() override {
        hw::detach_all_coms();
        hw::pic().reset();
        cpu::set_vector(0x0C, nullptr);
        cpu::enable_interrupts();
        clocked_machine::TearDown();
    }

    test::fake_far_end* attach(hw::uart_model m = hw::uart_model::ns16550a,
                               std::size_t block = hw::serial_far_end::small_transmit_block) {
        auto f = std::make_unique<test::fake_far_end>();
        f->block = block;
        test::fake_far_end* p = f.get();
        uart = hw::attach_com(1, base, 4, std::move(f), m);
        return p;
    }
    void transmitter_waits_for_the_far_end(std::size_t block);
    // The driver's open: handler on IRQ 4, FIFOs (fcr), OUT2, the given
    // interrupt enables, IRQ unmasked, interrupts on.
    void open_driver(std::uint8_t fcr, std::uint8_t ier) {
        cpu::disable_interrupts();
        cpu::set_vector(0x0C, com_handler);
        out(FCR, fcr);
        out(MCR, 0x0B);
        out(IER, ier);
        hw::port_out(0x21, hw::port_in(0x21) & ~0x10);
        cpu::enable_interrupts();
    }

    hw::uart16550* uart = nullptr;
};

struct id_case {
    std::uint8_t ier;
    hw::interrupt_sources s;  // line, received, time-out, THR empty, modem
    std::uint8_t iir;
};

TEST(UartIdentify, PriorityOrderAndEnables) {
    const id_case cases[] = {
        {0x0F, {false, false, false, false, false}, 0x01},
        {0x0F, {true, true, true, true, true}, 0x06},
        {0x0F, {false, true, true, true, true}, 0x04},
        {0x0F, {false, false, true, true, true}, 0x0C},
        {0x0F, {false, false, false, true, true}, 0x02},
        {0x0F, {false, false, false, false, true}, 0x00},
        {0x0B, {true, true, false, true, true}, 0x04},  // line status not enabled
        {0x0A, {true, true, true, true, true}, 0x02},   // nor received data / time-out
        {0x08, {true, true, true, true, true}, 0x00},   // only modem status
        {0x00, {true, true, true, true, true}, 0x01},   // nothing enabled
        {0x04, {false, true, true, true, true}, 0x01},  // only line status, not pending
        {0x01, {false, false, true, false, false}, 0x0C},
        {0x02, {false, true, false, true, false}, 0x02},
        {0x07, {false, false, false, false, true}, 0x01},
    };
    for (const id_case& c : cases) {
        const auto& s = c.s;
        EXPECT_EQ(hw::identify_interrupt(c.ier, s), c.iir)
            << "ier " << int(c.ier) << " sources L" << s.line_status << " R" << s.received_data
            << " T" << s.char_timeout << " X" << s.thr_empty << " M" << s.modem_status;
    }
}

TEST_F(Uart, RegistersAsTheBbsLeftThem) {
    auto* f = attach();
    EXPECT_EQ(in(IER), 0x00);
    EXPECT_EQ(in(IIR), 0x01);
    EXPECT_EQ(in(LCR), 0x03);
    EXPECT_EQ(in(MCR), 0x0B);
    EXPECT_EQ(in(LSR), 0x60);
    EXPECT_EQ(in(MSR), 0xB0);  // DCD, DSR, CTS from the far end, no deltas
    EXPECT_TRUE(f->dtr);
    EXPECT_TRUE(f->rts);
}

TEST_F(Uart, DivisorLatchScratchAndMaskedBits) {
    attach();
    out(LCR, 0x83);
    out(0, 0x0C);
    out(1, 0x00);
    EXPECT_EQ(in(0), 0x0C);
    EXPECT_EQ(in(1), 0x00);
    out(LCR, 0x03);
    EXPECT_EQ(in(IER), 0x00) << "the divisor is not the interrupt enable";
    out(IER, 0xFF);
    EXPECT_EQ(in(IER), 0x0F);
    out(MCR, 0xFF & ~0x10);
    EXPECT_EQ(in(MCR), 0x0F);
    out(SCR, 0x5A);
    EXPECT_EQ(in(SCR), 0x5A);
}

TEST_F(Uart, EightyTwoFiftyHasNoScratchAndNoFifo) {
    attach(hw::uart_model::ns8250);
    out(SCR, 0x5A);
    EXPECT_EQ(in(SCR), 0xFF);
}

TEST_F(Uart, FifoControlDoesNothingWithoutFifos) {
    for (hw::uart_model m : {hw::uart_model::ns8250, hw::uart_model::ns16450}) {
        attach(m);
        out(FCR, 0xC1);
        EXPECT_EQ(in(IIR), 0x01) << int(m);
        // One holding register: a second byte overruns and replaces the first.
        uart->inject('a', 0);
        uart->inject('b', 0);
        EXPECT_EQ(in(LSR)&0x03, 0x03) << int(m);
        EXPECT_EQ(in(RBR), 'b') << int(m);
        EXPECT_EQ(in(LSR)&0x03, 0x00) << int(m);
    }
}

TEST_F(Uart, ChipSettingChoosesTheModel) {
    chip.set("16450");
    hw::attach_com(1, base, 4, std::make_unique<test::fake_far_end>());
    out(FCR, 0xC1);
    EXPECT_EQ(in(IIR), 0x01);
    chip.set(std::nullopt);
    hw::attach_com(1, base, 4, std::make_unique<test::fake_far_end>());
    out(FCR, 0xC1);
    EXPECT_EQ(in(IIR), 0xC1);
    out(FCR, 0x00);
    EXPECT_EQ(in(IIR), 0x01);
}

// Straight at the registers, without the bus's safe points, so that no
// pump runs and no time-out can come between.
TEST(UartFifo, TriggerLevels) {
    const std::pair<std::uint8_t, int> cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const auto& [fcr, level] : cases) {
        hw::uart16550 u;
        u.port_write(FCR, fcr);
        u.port_write(IER, 0x01);
        for (int i = 0; i < level - 1; ++i) u.inject(std::uint8_t('a' + i), 0);
        EXPECT_EQ(u.port_read(IIR), 0xC1) << "fcr " << int(fcr) << ": " << level - 1 << " bytes";
        u.inject('z', 0);
        EXPECT_EQ(u.port_read(IIR), 0xC4) << "fcr " << int(fcr) << ": " << level << " bytes";
        u.port_read(RBR);
        EXPECT_EQ(u.port_read(IIR), 0xC1) << "fcr " << int(fcr) << ": below the level again";
    }
}

TEST(UartFifo, OverrunKeepsTheFifoAndClearsOnRead) {
    hw::uart16550 u;
    u.port_write(FCR, 0xC7);
    for (int i = 0; i < 17; ++i) u.inject(std::uint8_t('A' + i), 0);
    EXPECT_EQ(u.port_read(LSR), 0x63);  // DR, OE, THRE, TEMT
    EXPECT_EQ(u.port_read(LSR), 0x61);
    std::string got;
    while (u.port_read(LSR) & 1) got += char(u.port_read(RBR));
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOP");
}

TEST(UartFifo, ErrorShowsWhenItsByteReachesTheTop) {
    hw::uart16550 u;
    u.port_write(FCR, 0x01);
    u.port_write(IER, 0x04);
    u.inject('a', 0);
    u.inject('b', hw::lsr_bit::parity_error);
    EXPECT_EQ(u.port_read(LSR), 0xE1);  // FIFO error, no PE yet
    EXPECT_EQ(u.port_read(IIR), 0xC1);
    EXPECT_EQ(u.port_read(RBR), 'a');
    EXPECT_EQ(u.port_read(IIR), 0xC6);
    EXPECT_EQ(u.port_read(LSR), 0xE5);  // PE now, FIFO error still
    EXPECT_EQ(u.port_read(IIR), 0xC1) << "reading the line status clears it";
    EXPECT_EQ(u.port_read(RBR), 'b');
    EXPECT_EQ(u.port_read(LSR), 0x60);
}

TEST(UartFifo, ClearingAndSwitchingEmptyTheFifos) {
    hw::uart16550 u;
    u.port_write(FCR, 0x01);
    u.inject('a', 0);
    u.port_write(FCR, 0x03);
    EXPECT_EQ(u.port_read(LSR) & 1, 0);
    u.inject('b', 0);
    u.port_write(FCR, 0x00);
    EXPECT_EQ(u.port_read(LSR) & 1, 0);
}

TEST(UartFifo, WordLengthMasksReceivedBytes) {
    hw::uart16550 u;
    u.port_write(LCR, 0x02);  // 7 data bits
    u.inject(0xC1, 0);
    EXPECT_EQ(u.port_read(RBR), 0x41);
}

// All four sources at once, served as the chip orders them: each one's own
// clearing action lets the next show.
TEST_F(Uart, IdentificationFollowsPriorityOnTheChip) {
    auto* f = attach();
    out(FCR, 0x01);  // trigger level 1
    out(IER, 0x0F);
    f->dcd = false;  // a delta for the modem status
    uart->inject('e', hw::lsr_bit::framing_error);
    EXPECT_EQ(in(IIR), 0xC6);
    in(LSR);
    EXPECT_EQ(in(IIR), 0xC4);
    EXPECT_EQ(in(RBR), 'e');
    EXPECT_EQ(in(IIR), 0xC2);
    EXPECT_EQ(in(IIR), 0xC0) << "reading IIR that named THR empty clears it";
    EXPECT_EQ(in(MSR), 0x38);  // delta DCD, DSR, CTS; no DCD
    EXPECT_EQ(in(IIR), 0xC1);
}

TEST_F(Uart, CharacterTimeOutWhenTheLineGoesQuiet) {
    auto* f = attach();
    out(FCR, 0xC1);
    out(IER, 0x01);
    f->type("abc");
    EXPECT_EQ(in(IIR), 0xCC);
    EXPECT_EQ(in(RBR), 'a');
    EXPECT_EQ(in(RBR), 'b');
    EXPECT_EQ(in(RBR), 'c');
    EXPECT_EQ(in(IIR), 0xC1);
}

TEST_F(Uart, CharacterTimeOutWaitsFourCharactersWhenPaced) {
    auto* f = attach();
    uart->set_baud(2400);  // 240 bytes a second: 4 characters take 16.7 ms
    uart->port_write(FCR, 0xC1);
    uart->port_write(IER, 0x01);
    // The pump's steps by hand, at the given millisecond.
    auto pump = [this](std::int64_t ms) {
        uart->begin_pump(ms);
        uart->move();
        uart->end_pump();
    };
    f->type("ab");
    pump(0);
    EXPECT_EQ(uart->port_read(LSR) & 1, 0);
    pump(10);  // 24 bits' worth of time is two bytes
    EXPECT_EQ(uart->port_read(LSR) & 1, 1);
    EXPECT_EQ(uart->port_read(IIR), 0xC1);
    pump(26);
    EXPECT_EQ(uart->port_read(IIR), 0xC1);
    pump(27);
    EXPECT_EQ(uart->port_read(IIR), 0xCC);
    EXPECT_EQ(uart->port_read(RBR), 'a');
    EXPECT_EQ(uart->port_read(IIR), 0xC1) << "a read starts the timer again";
    pump(43);
    EXPECT_EQ(uart->port_read(IIR), 0xC1);
    pump(44);
    EXPECT_EQ(uart->port_read(IIR), 0xCC);
}

TEST_F(Uart, Out2GatesTheInterruptLine) {
    struct gate_case {
        std::uint8_t ier, mcr;
        bool line;
    };
    const gate_case cases[] = {
        {0x02, 0x08, true},  {0x02, 0x00, false}, {0x00, 0x08, false},
        {0x02, 0x18, false}, {0x02, 0x0B, true},
    };
    attach();
    for (const gate_case& c : cases) {
        out(IER, 0);
        out(MCR, c.mcr);
        out(IER, c.ier);
        EXPECT_EQ(uart->irq_line(), c.line) << "ier " << int(c.ier) << " mcr " << int(c.mcr);
        EXPECT_TRUE(uart->interrupt_pending() || c.ier == 0)
            << "ier " << int(c.ier) << " mcr " << int(c.mcr);
    }
}

TEST_F(Uart, ModemStatusDeltasAndTrailingRing) {
    auto* f = attach();
    in(MSR);
    f->ri = true;
    EXPECT_EQ(in(MSR), 0xF0);  // RI rising has no delta
    f->ri = false;
    f->cts_line = false;
    EXPECT_EQ(in(MSR), 0xA5);  // DCD DSR, trailing RI, delta CTS
    EXPECT_EQ(in(MSR), 0xA0);
}

TEST_F(Uart, LoopModeTiesOutputsToInputsAndDropsThePins) {
    auto* f = attach();
    out(MCR, 0x10 | 0x01 | 0x04);  // loop, DTR, OUT1
    EXPECT_FALSE(f->dtr) << "the modem sees its outputs go inactive";
    EXPECT_EQ(in(MSR)&0xF0, 0x60);  // DSR from DTR, RI from OUT1
    out(THR, 'q');
    EXPECT_EQ(in(LSR)&1, 1);
    EXPECT_EQ(in(RBR), 'q');
    EXPECT_EQ(f->sent, "");
    out(MCR, 0x0B);
    EXPECT_TRUE(f->dtr);
}

TEST_F(Uart, DtrDropPushesOutWhatWasSentThenHangsUp) {
    auto* f = attach();
    out(THR, 'x');
    out(THR, 'y');
    EXPECT_EQ(f->sent, "") << "still in the block";
    out(MCR, 0x0A);
    EXPECT_EQ(f->sent, "xy");
    EXPECT_EQ(f->hang_ups, 1);
    EXPECT_EQ(f->events.substr(f->events.size() - 3), "wfd");
}

TEST_F(Uart, TenKilobytesCrossInAFewBlocks) {
    auto* f = attach();
    for (int i = 0; i < 10240; ++i) to_send += char('a' + i % 26);
    open_driver(0xC1, 0x03);
    // The handler sends everything at the STI; an in-process far end gets
    // the last block after two safe points that add nothing.
    EXPECT_EQ(send_pos, to_send.size());
    cpu::safe_point();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), to_send.size());
    EXPECT_TRUE(f->sent == to_send);
    EXPECT_LE(f->writes, 4);
    EXPECT_FALSE(flag_inside) << "the handler runs with interrupts disabled";
}

// The line shifts out as much as the far end's block before the transmitter
// waits for the far end: what a pause or an abort can no longer stop.
void Uart::transmitter_waits_for_the_far_end(std::size_t block) {
    auto* f = attach(hw::uart_model::ns16550a, block);
    f->room = 0;
    f->fd = 42;  // a real line: each question is a system call
    // A block and some more.
    for (std::size_t i = 0; i < block + 904; ++i) to_send += char('0' + i % 10);
    open_driver(0x01, 0x03);
    cpu::safe_point();
    EXPECT_EQ(in(LSR)&0x60, 0x00) << "THR and shift register full";
    EXPECT_LT(send_pos, to_send.size());
    const int writes = f->writes;
    for (int i = 0; i < 10; ++i) cpu::safe_point();
    EXPECT_LE(f->writes - writes, 1) << "a full line is not asked at every safe point";
    f->room = SIZE_MAX;
    clk.advance(1);
    cpu::safe_point();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), block) << "the full block went at once";
    // The rest waits for its block to fill or its millisecond to pass.
    clk.advance(1);
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), to_send.size());
    EXPECT_TRUE(f->sent == to_send);
}

TEST_F(Uart, TransmitterIsBusyWhileASerialPortTakesNothing) {
    transmitter_waits_for_the_far_end(hw::serial_far_end::small_transmit_block);
}

TEST_F(Uart, TransmitterIsBusyWhileASocketTakesNothing) {
    transmitter_waits_for_the_far_end(hw::serial_far_end::large_transmit_block);
}

TEST_F(Uart, DescriptorFarEndGetsTheBlockAfterAMillisecondOrWhenTheDoorWaits) {
    auto* f = attach();
    f->fd = 42;
    out(THR, 'a');
    for (int i = 0; i < 10; ++i) cpu::safe_point();
    EXPECT_EQ(f->sent, "") << "quiet safe points do not cost a write each";
    clk.advance(1);
    cpu::safe_point();
    EXPECT_EQ(f->sent, "a");

    out(THR, 'b');
    cpu::safe_point();
    EXPECT_EQ(f->sent, "a");
    // The time-slice release: the block goes before the door sleeps.
    struct watching_clock : host::manual_clock {
        using manual_clock::manual_clock;
        test::fake_far_end* far = nullptr;
        std::string sent_at_idle, events_at_idle;
        void idle(int ms) override {
            sent_at_idle = far->sent;
            events_at_idle = far->events;
            manual_clock::idle(ms);
        }
    } sleeper(2024, 5, 17, 12, 0, 0, 1);  // where clk stands
    sleeper.far = f;
    host::set_clock(&sleeper);
    f->events.clear();
    cpu::registers r;
    r.ax = 0x1000;
    cpu::intr(0x15, r);
    host::set_clock(&clk);
    EXPECT_EQ(sleeper.sent_at_idle, "ab");
    // And the far end sends what it keeps back to join short writes (an
    // echo): the caller would otherwise wait the whole wait for it.
    EXPECT_EQ(sleeper.events_at_idle, "wf");
}

// A card with nothing behind its pins (COM port "none") takes what is sent
// and loses it, around a wait as anywhere.
TEST_F(Uart, ABareCardWaitsLikeAnyOther) {
    uart = hw::attach_com(1, base, 4, nullptr, hw::uart_model::ns16550a);
    ASSERT_NE(uart, nullptr);
    out(THR, 'x');
    const std::int64_t idled = clk.idled_ms();
    cpu::registers r;
    r.ax = 0x8600;
    r.cx = 0x0000;
    r.dx = 0x2710;  // 10 ms
    cpu::intr(0x15, r);
    EXPECT_EQ(clk.idled_ms() - idled, 10);
    EXPECT_EQ(in(LSR)&0x60, 0x60);
}

// The byte that waited in the block while the door was busy goes out just
// before the door's wait, so nothing is left that should end the wait
// early: a delay after output is one wait of its whole length.
TEST_F(Uart, AWaitAfterOutputLastsItsWholeLength) {
    auto* f = attach();
    f->fd = 42;
    out(THR, 'x');
    cpu::safe_point();
    ASSERT_EQ(f->sent, "");
    const std::int64_t idled = clk.idled_ms();
    cpu::registers r;
    r.ax = 0x8600;  // wait CX:DX = 500,000 microseconds
    r.cx = 0x0007;
    r.dx = 0xA120;
    cpu::intr(0x15, r);
    EXPECT_EQ(f->sent, "x");
    EXPECT_EQ(clk.idled_ms() - idled, 500);
}

TEST_F(Uart, NoCarrierTakesAndLosesWhatIsSent) {
    auto* f = attach();
    f->room = 0;
    f->dcd = false;
    for (int i = 0; i < 5000; ++i) to_send += 'z';
    open_driver(0x01, 0x03);
    cpu::safe_point();
    EXPECT_EQ(send_pos, to_send.size());
    EXPECT_EQ(in(LSR)&0x60, 0x60);
}

TEST_F(Uart, ReceivesThroughTheHandler) {
    auto* f = attach();
    open_driver(0xC1, 0x01);
    f->type("hello, world and more than fourteen bytes");
    cpu::safe_point();
    EXPECT_EQ(received, "hello, world and more than fourteen bytes");
    EXPECT_NE(ids.find('R'), std::string::npos);
    EXPECT_NE(ids.find('T'), std::string::npos);
}

TEST_F(Uart, DeliveredOnlyAtSafePointsWithInterruptsEnabled) {
    auto* f = attach();
    open_driver(0x00, 0x01);
    cpu::disable_interrupts();
    f->type("k");
    in(LSR);
    in(LSR);
    EXPECT_EQ(handler_runs, 0);
    EXPECT_EQ(received, "");
    f->type("");  // nothing new: the byte waits in the UART
    cpu::enable_interrupts();
    EXPECT_EQ(handler_runs, 1);
    EXPECT_EQ(received, "k");
    EXPECT_FALSE(flag_inside);
    EXPECT_TRUE(cpu::interrupts_enabled());
}

TEST_F(Uart, PacedToTheBaudRate) {
    baud.set("2400");
    auto* f = attach();
    EXPECT_EQ(uart->baud(), 2400);
    to_send = std::string(300, 'p');
    open_driver(0x01, 0x03);
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), 0u);
    for (int i = 0; i < 10; ++i) {
        clk.advance(100);
        cpu::safe_point();
    }
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), 240u);  // 2400 bits a second, 10 bits a byte
    clk.advance(10000);
    cpu::safe_point();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), 300u);
    // A quiet line saves up nothing: after a long pause new output still
    // starts at the line's pace, one byte at once.
    clk.advance(10000);
    to_send += std::string(100, 'q');
    cpu::disable_interrupts();
    out(THR, std::uint8_t(to_send[send_pos++]));
    cpu::enable_interrupts();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), 301u);
    clk.advance(100);
    cpu::safe_point();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_EQ(f->sent.size(), 325u);
}

TEST_F(Uart, InputEndsTheIdleWaitOnlyWhileItIsRead) {
    auto* f = attach();
    f->fd = 42;
    clk.advance(1);
    cpu::safe_point();
    EXPECT_TRUE(f->wakes_on_input);
    // More than the FIFO takes: the block holds the rest, nobody reads.
    f->type(std::string(100, 'x'));
    clk.advance(1);
    cpu::safe_point();
    EXPECT_FALSE(f->wakes_on_input);
    while (in(LSR)&1) in(RBR);
    clk.advance(1);
    cpu::safe_point();
    EXPECT_TRUE(f->wakes_on_input);
    f->dcd = false;
    clk.advance(1);
    cpu::safe_point();
    EXPECT_FALSE(f->wakes_on_input) << "a hung-up line stays readable";
}

TEST_F(Uart, FarEndWithDescriptorIsNotAskedAtEverySafePoint) {
    auto* f = attach();
    f->fd = 42;
    clk.advance(1);
    cpu::safe_point();
    const int reads = f->reads;
    for (int i = 0; i < 10; ++i) cpu::safe_point();
    EXPECT_EQ(f->reads, reads);
    clk.advance(1);
    cpu::safe_point();
    EXPECT_EQ(f->reads, reads + 1);
    // Around a wait it is asked whatever the millisecond: before it, for
    // what it may already hold, after it, for what ended it.
    cpu::registers r;
    r.ax = 0x1000;
    cpu::intr(0x15, r);
    EXPECT_EQ(f->reads, reads + 3);
}

// The interrupt output is computed apart from the identification: the two
// must agree in every state a driver can reach.
TEST_F(Uart, InterruptOutputAgreesWithTheIdentification) {
    auto* f = attach();
    f->room = 3;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::set<int> seen;
    for (int step = 0; step < 20000; ++step) {
        switch (next(11)) {
            case 0:
                out(IER, std::uint8_t(next(2) ? 1u << next(4) : next(16)));
                break;
            case 1:
                out(FCR, std::uint8_t(next(256)));
                break;
            case 2:
                out(THR, 'x');
                break;
            case 3:
                in(RBR);
                break;
            case 4:
                in(LSR);
                break;
            case 5:
                in(MSR);
                break;
            case 6:
                f->type(std::string(next(20), 'r'));
                break;
            case 7:
                uart->inject('e', std::uint8_t(0x04 << next(3)));
                break;
            case 8:
                f->dcd = next(2);
                f->cts_line = next(2);
                f->room = next(8);
                break;
            case 9:
                // DTR and RTS stay up; OUT2 and loop mode come and go.
                out(MCR, std::uint8_t(0x03 | (next(4) ? 0x08 : 0) | (next(6) ? 0 : 0x10)));
                break;
            default:
                clk.advance(next(3));
                cpu::safe_point();
                break;
        }
        // Reads that change no source leave the line alone: it must still
        // be right.
        ASSERT_EQ(uart->line_told(), uart->irq_line()) << "step " << step;
        const bool pending = uart->interrupt_pending();
        const std::uint8_t by_table = hw::identify_interrupt(uart->port_read(IER), uart->sources());
        const std::uint8_t id = uart->port_read(IIR) & 0x0F;
        ASSERT_EQ((id & 1) == 0, pending) << "step " << step << " id " << int(id);
        ASSERT_EQ(id, by_table) << "step " << step;
        // Naming THR empty clears it, which may drop the line.
        ASSERT_EQ(uart->line_told(), uart->irq_line()) << "step " << step << " after IIR";
        seen.insert(id);
    }
    EXPECT_EQ(seen, (std::set<int>{0x00, 0x01, 0x02, 0x04, 0x06, 0x0C})) << "every source came up";
}

TEST_F(Uart, UnpacedTheHandlerSendsARunWithinOneInterrupt) {
    auto* f = attach();
    for (int i = 0; i < 100; ++i) to_send += char('a' + i % 26);
    open_driver(0xC1, 0x02);
    EXPECT_EQ(send_pos, to_send.size());
    // The last write's edge is latched by the 8259 while the first runs: a
    // second interrupt finds nothing to do.
    EXPECT_LE(handler_runs, 2);
    EXPECT_EQ(ids, std::string(101, 'X')) << "each write leaves the holding register empty";
    cpu::safe_point();
    cpu::safe_point();
    cpu::safe_point();
    EXPECT_TRUE(f->sent == to_send);

    // Paced, each byte waits for the line: one per interrupt.
    hw::detach_all_coms();
    baud.set("9600");
    f = attach();
    handler_runs = 0;
    ids.clear();
    send_pos = 0;
    open_driver(0xC1, 0x02);
    EXPECT_EQ(ids.size(), std::size_t(handler_runs));
    EXPECT_LT(send_pos, to_send.size());
}

TEST_F(Uart, QuietSafePointsStillAskAFrozenClocksFarEndNowAndThen) {
    auto* f = attach();
    f->fd = 42;
    open_driver(0x01, 0x01);
    clk.advance(1);
    cpu::safe_point();
    const int reads = f->reads;
    f->type("k");
    int asked_after = 0;
    for (int i = 1; i <= 200 && asked_after == 0; ++i) {
        cpu::safe_point();
        if (f->reads != reads) asked_after = i;
    }
    EXPECT_EQ(asked_after, 64) << "the clock stands still (faketime): the count asks";
    EXPECT_EQ(received, "k");
    // Sent from quiet: the write makes the next safe point work.
    out(THR, 'o');
    clk.advance(1);
    cpu::safe_point();
    EXPECT_EQ(f->sent, "o");
}

}  // namespace

namespace {

// A far end that shows on standard error what reaches it.
struct stderr_far_end : test::fake_far_end {
    std::size_t write(const std::uint8_t* buf, std::size_t n) override {
        std::fprintf(stderr, "sent:%.*s\n", int(n), reinterpret_cast<const char*>(buf));
        return n;
    }
};

class UartExit : public platformtest::clean_machine {};

TEST_F(UartExit, LastBytesReachTheFarEndAtExit) {
    EXPECT_EXIT(
        {
            // A clock that stands still: the bytes stay in the block until exit.
            static host::manual_clock still(2024, 5, 17, 12, 0, 0);
            host::set_clock(&still);
            hw::attach_com(1, base, 4, std::make_unique<stderr_far_end>());
            out(THR, 'b');
            out(THR, 'y');
            out(THR, 'e');
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "sent:bye");
}

}  // namespace
