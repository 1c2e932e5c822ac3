// The serial port driver on the virtual PC: the port choice from PCBOARD.DAT
// and COMBASE/COMIRQ, what com_open and com_close do to the UART, the vector
// and the 8259, and the interrupt-driven back end against an in-process
// caller (XOFF, Ctrl-K, CTS, the room waits), plus the BIOS back end.
#include "kit/serial/com_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/support/clocks.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/hw/port_bus.h"
#include "platform/line/line_pair.h"

namespace {

// The 8259 and the serial vectors as the BIOS leaves them.
void reset_machine() {
    hw::pic().reset();
    for (int irq = 0; irq < 8; ++irq) cpu::set_vector(hw::irq_vector(irq), nullptr);
}

constexpr std::uint16_t com1 = 0x3F8;
// The UART registers the driver programs, as offsets.
constexpr std::uint16_t ier = 1, iir = 2, fcr = 2, lcr = 3, mcr = 4;
constexpr std::uint8_t fifos_on = 0xC0;  // IIR bits 6-7 on a 16550A

std::string& console() {
    static std::string text;
    return text;
}

void old_handler() {}

// n bytes of a pattern that shows a lost or reordered byte.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 23);
    return s;
}

class ComPort : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
        reset_machine();
        for (const char* name : {"COMBASE", "COMIRQ", "NO16550"}) dos::unsetenv(name);
        dos::set_console_writer([](const char* b, std::size_t n) { console().append(b, n); });
        reset_pcboard_sys();
        reset_output();
        reset_com_port();
        serial.com_port = 1;
        serial.ignore_cts = false;
        serial.seven_bit = false;
        door.local_mode = false;
        door.bios_serial = false;
        auto line = std::make_unique<line::pair_far_end>();
        far = line.get();
        uart = hw::attach_com(1, com1, 4, std::move(line));
    }
    void TearDown() override {
        com_close();
        hw::detach_all_coms();
        reset_machine();
        host::set_clock(nullptr);
        for (const char* name : {"COMBASE", "COMIRQ", "NO16550"}) dos::unsetenv(name);
        dos::set_console_writer(nullptr);
        serial.com_port = 0;
        door.local_mode = true;
        reset_output();
    }

    static std::uint8_t reg(std::uint16_t offset) { return hw::port_in(com1 + offset); }
    static void set_reg(std::uint16_t offset, std::uint8_t v) { hw::port_out(com1 + offset, v); }

    // Lets the line run for n time slices.
    static void pump(int n = 20) {
        for (int i = 0; i < n; ++i) yield_slice();
    }
    // What the caller has received so far.
    std::string received() {
        uart->drain_to_far_end();
        return far->take_sent();
    }
    // Queues n (up to 2955) bytes of pattern(n) while CTS holds them all in
    // the ring: the last text of 255 goes in while at most 2700 wait, so no
    // write has to wait for room.
    void queue_held(std::size_t n) {
        far->set_cts(false);
        const std::int64_t idled = clock.idled_ms();
        const std::string text = pattern(n);
        const std::size_t head = n > 255 ? n - 255 : 0;
        for (std::size_t at = 0; at < head; at += 250)
            com_write(std::string_view(text).substr(at, std::min<std::size_t>(250, head - at)));
        com_write(std::string_view(text).substr(head));
        ASSERT_EQ(serial.tx_ring.count, n);
        ASSERT_EQ(clock.idled_ms(), idled);
    }

    host::manual_clock clock{1991, 4, 1, 13, 0, 0};
    line::pair_far_end* far = nullptr;
    hw::uart16550* uart = nullptr;
};

TEST_F(ComPort, SelectTakesBaseAndIrqFromTheEnvironmentOrTheTable) {
    struct row {
        std::int16_t port;
        const char* combase;  // nullptr: unset
        const char* comirq;
        std::int16_t want_port;
        std::uint16_t want_base, want_irq;
    } rows[] = {
        {1, nullptr, nullptr, 1, 0x3F8, 4},
        {2, nullptr, nullptr, 2, 0x2F8, 3},
        {3, nullptr, nullptr, 3, 0x3E8, 4},
        {4, nullptr, nullptr, 4, 0x2E8, 3},
        {7, nullptr, nullptr, 7, 0x2E8, 5},
        {8, nullptr, nullptr, 8, 0x3E8, 5},
        // Decimal digits only: 1016 is hex 3F8; "3F8" reads as 38.
        {5, "1016", "4", 5, 0x3F8, 4},
        {1, "3F8", nullptr, 1, 38, 4},
        {2, "0x2E8", "IRQ 7", 2, 28, 7},
        {2, "", "none", 2, 0x2F8, 3},
        // No base or no IRQ known: no port.
        {6, nullptr, nullptr, 0, 0, 0},
        {5, "1016", nullptr, 0, 1016, 0},
        {6, nullptr, "3", 0, 0, 3},
        // Outside the tables: no port.
        {9, "1016", "4", 0, 0xFFFF, 0xFFFF},
        {0, nullptr, nullptr, 0, 0xFFFF, 0xFFFF},
        {-1, nullptr, nullptr, 0, 0xFFFF, 0xFFFF},
        {1, nullptr, "8", 0, 0x3F8, 8},
        {1, nullptr, "15", 0, 0x3F8, 15},
    };
    for (const row& r : rows) {
        reset_com_port();
        r.combase ? dos::setenv("COMBASE", r.combase) : dos::unsetenv("COMBASE");
        r.comirq ? dos::setenv("COMIRQ", r.comirq) : dos::unsetenv("COMIRQ");
        serial.com_port = r.port;
        serial.tx_paused = true;
        serial.rx_ring.count = 5;
        serial.tx_ring.count = 7;
        com_select();
        const std::string what = "COM" + std::to_string(r.port) + " COMBASE " +
                                 (r.combase ? r.combase : "-") + " COMIRQ " +
                                 (r.comirq ? r.comirq : "-");
        EXPECT_EQ(serial.com_port, r.want_port) << what;
        if (r.want_port != 0 || r.want_base != 0xFFFF) {
            EXPECT_EQ(serial.com_base, r.want_base) << what;
            EXPECT_EQ(serial.com_irq, r.want_irq) << what;
        }
        EXPECT_FALSE(serial.tx_paused) << what;
        EXPECT_EQ(serial.rx_ring.count + serial.tx_ring.count, 0) << what;
    }
}

TEST_F(ComPort, Com6WithoutSettingsOpensNoPort) {
    serial.com_port = 6;
    cpu::set_vector(8 + 4, old_handler);
    com_open();
    EXPECT_EQ(serial.com_port, 0);
    EXPECT_EQ(cpu::get_vector(8 + 4), old_handler);
    EXPECT_EQ(hw::port_in(0x21) & 0x10, 0x10);
    com_write("nobody hears this");
    EXPECT_EQ(serial.tx_ring.count, 0);
    EXPECT_FALSE(com_char_ready());
    EXPECT_EQ(com_read_char(), 0);
    // Nothing to watch: the door runs on without a caller.
    EXPECT_TRUE(com_carrier());
}

TEST_F(ComPort, LocalModeOpensNoPort) {
    door.local_mode = true;
    cpu::set_vector(8 + 4, old_handler);
    com_open();
    EXPECT_EQ(serial.com_port, 0);
    EXPECT_EQ(cpu::get_vector(8 + 4), old_handler);
}

TEST_F(ComPort, OpenProgramsTheUartAndCloseRestoresIt) {
    // As PCBoard might leave it: DTR only, no interrupts, the divisor latch
    // selected.
    set_reg(lcr, 0x03);
    set_reg(ier, 0x00);
    set_reg(mcr, 0x01);
    set_reg(lcr, 0x83);
    hw::port_out(0x21, 0xB8);
    cpu::set_vector(8 + 4, old_handler);

    com_open();
    EXPECT_EQ(cpu::get_vector(8 + 4), com_interrupt);
    EXPECT_EQ(reg(lcr), 0x03);
    EXPECT_EQ(reg(mcr), 0x0B);  // DTR, RTS, OUT2
    EXPECT_EQ(reg(ier), 0x03);
    EXPECT_EQ(reg(iir) & fifos_on, fifos_on);
    EXPECT_EQ(hw::port_in(0x21), 0xA8);
    EXPECT_FALSE(door.bios_serial);

    // Another driver masks IRQ 1 meanwhile: close leaves that bit alone.
    hw::port_out(0x21, 0xAA);
    com_close();
    EXPECT_TRUE(door.bios_serial);
    EXPECT_EQ(cpu::get_vector(8 + 4), old_handler);
    EXPECT_EQ(reg(lcr), 0x83);
    set_reg(lcr, 0x03);
    EXPECT_EQ(reg(ier), 0x00);
    // DTR as found after the port was chosen (com_select raises DTR and
    // RTS): closing does not hang up.
    EXPECT_EQ(reg(mcr), 0x03);
    EXPECT_EQ(reg(iir) & fifos_on, 0);
    EXPECT_EQ(hw::port_in(0x21), 0xBA);
}

TEST_F(ComPort, SecondCloseDoesNothing) {
    cpu::set_vector(8 + 4, old_handler);
    com_open();
    com_close();
    // Whatever the hardware looks like now stays as it is.
    door.bios_serial = false;
    set_reg(mcr, 0x00);
    set_reg(ier, 0x05);
    hw::port_out(0x21, 0x00);
    cpu::set_vector(8 + 4, nullptr);
    com_close();
    EXPECT_TRUE(door.bios_serial);
    EXPECT_EQ(reg(mcr), 0x00);
    EXPECT_EQ(reg(ier), 0x05);
    EXPECT_EQ(hw::port_in(0x21), 0x00);
    EXPECT_EQ(cpu::get_vector(8 + 4), nullptr);
}

TEST_F(ComPort, No16550LeavesTheFifoControlAlone) {
    struct row {
        const char* value;  // nullptr: unset
        bool fifo_before;
        bool fifo_open, fifo_closed;
    } rows[] = {
        {nullptr, false, true, false}, {"on", true, true, true},   {"On", false, false, false},
        {"ON", true, true, true},      {"OFF", true, true, false}, {"ON ", false, true, false},
    };
    for (const row& r : rows) {
        r.value ? dos::setenv("NO16550", r.value) : dos::unsetenv("NO16550");
        set_reg(fcr, r.fifo_before ? 0xC1 : 0x00);
        door.bios_serial = false;
        com_open();
        const std::string what = r.value ? r.value : "(unset)";
        EXPECT_EQ((reg(iir) & fifos_on) != 0, r.fifo_open) << what;
        com_close();
        EXPECT_EQ((reg(iir) & fifos_on) != 0, r.fifo_closed) << what;
    }
}

TEST_F(ComPort, XoffPausesAndAnyByteResumes) {
    com_open();
    far->push("\x13");
    pump();
    EXPECT_TRUE(serial.tx_paused);
    com_write("HELLO");
    pump();
    EXPECT_EQ(received(), "");
    EXPECT_EQ(serial.tx_ring.count, 5);

    // The byte that resumes is not a key.
    far->push("x");
    pump();
    EXPECT_FALSE(serial.tx_paused);
    com_flush();
    EXPECT_EQ(received(), "HELLO");
    EXPECT_FALSE(com_char_ready());
}

TEST_F(ComPort, XoffStopsAfterTheByteInProgress) {
    com_open();
    far->set_cts(false);
    com_write("ABCDEF");
    far->set_cts(true);
    far->push("\x13");
    // The receive service runs before the transmit service: the pause is
    // seen before another byte goes.
    com_kick();
    pump();
    EXPECT_EQ(received(), "");
    far->push(" ");
    com_flush();
    EXPECT_EQ(received(), "ABCDEF");
}

TEST_F(ComPort, ReceivedBytes) {
    struct row {
        const char* bytes;
        bool seven;
        std::uint8_t xoff;
        const char* keys;  // what com_read_char then gives
    } rows[] = {
        {"abc", false, 19, "abc"},
        // 227 is the carrier-lost code: a caller cannot send it.
        {"a\xE3z", false, 19, "az"},
        // Seven-bit callers: bit 7 cleared on the way out of the ring.
        {"\xC1\x42", true, 19, "AB"},
        {"\xC1", false, 19, "\xC1"},
        // While a key is awaited there is no XOFF: Ctrl-S is a key.
        {"\x13q", false, 255, "\x13q"},
    };
    com_open();
    for (const row& r : rows) {
        serial.seven_bit = r.seven;
        serial.xoff_char = r.xoff;
        far->push(r.bytes);
        pump();
        std::string keys;
        while (com_char_ready()) keys.push_back(static_cast<char>(com_read_char()));
        EXPECT_EQ(keys, r.keys) << r.bytes;
        EXPECT_FALSE(serial.tx_paused) << r.bytes;
    }
}

TEST_F(ComPort, LineErrorsDropTheByte) {
    com_open();
    uart->inject('P', 0x04);  // parity
    uart->inject('F', 0x08);  // framing
    uart->inject('K', 0);
    pump();
    ASSERT_TRUE(com_char_ready());
    EXPECT_EQ(com_read_char(), 'K');
    EXPECT_FALSE(com_char_ready());
}

TEST_F(ComPort, FullReceiveRingDropsWhatArrives) {
    com_open();
    const std::string bytes = pattern(3005);
    far->push(bytes);
    pump(200);
    EXPECT_EQ(serial.rx_ring.count, 3000);
    std::string keys;
    while (com_char_ready()) keys.push_back(static_cast<char>(com_read_char()));
    EXPECT_EQ(keys, bytes.substr(0, 3000));
}

TEST_F(ComPort, CtrlKEmptiesBothRingsInsideTheInterrupt) {
    com_open();
    queue_held(2000);
    far->push("ab\x0B");
    pump();
    EXPECT_EQ(serial.tx_ring.count, 0);
    EXPECT_EQ(serial.rx_ring.count, 0);
    EXPECT_EQ(output.line_count, 9000);

    far->set_cts(true);
    EXPECT_EQ(received(), "");
    output_raw("next");
    com_flush();
    EXPECT_EQ(received(), "^K\r\nnext");
}

TEST_F(ComPort, CtsHoldsOutputUnlessIgnored) {
    com_open();
    far->set_cts(false);
    com_write("DATA");
    pump();
    EXPECT_EQ(received(), "");
    EXPECT_EQ(serial.tx_ring.count, 4);

    serial.ignore_cts = true;
    com_flush();
    EXPECT_EQ(received(), "DATA");

    serial.ignore_cts = false;
    com_write("MORE");
    pump();
    EXPECT_EQ(received(), "");
    far->set_cts(true);
    com_flush();
    EXPECT_EQ(received(), "MORE");
}

TEST_F(ComPort, WriteWaitsForRoomOnlyAbove2700) {
    com_open();
    queue_held(2700);
    const std::string text = pattern(255);
    com_write(text);
    EXPECT_EQ(serial.tx_ring.count, 2955);
    EXPECT_EQ(clock.idled_ms(), 0);
}

TEST_F(ComPort, WriteAbove2700WaitsUntil2400Remain) {
    com_open();
    queue_held(2800);
    const std::string before = pattern(2800);
    far->set_cts(true);
    const std::string text(255, '#');
    com_write(text);
    // Without the wait the ring would hold about 2800 now.
    EXPECT_LE(serial.tx_ring.count, 2400 + 255);
    com_flush();
    EXPECT_EQ(received(), before + text);
}

TEST_F(ComPort, WaitRoomWaitsOnlyAbove2400) {
    com_open();
    queue_held(2400);
    com_wait_room();
    EXPECT_EQ(serial.tx_ring.count, 2400);
    EXPECT_EQ(clock.idled_ms(), 0);
}

TEST_F(ComPort, OutputHeldByCtsIsDroppedAfterTheHoldLimit) {
    com_open();
    queue_held(2401);
    com_wait_room();
    EXPECT_EQ(serial.tx_ring.count, 0);
    // Counted in whole seconds of the clock.
    EXPECT_GE(clock.idled_ms(), (com_hold_limit_s - 1) * 1000);

    // A full ring and a dead line: com_write keeps to the ring, the flush
    // of com_close comes back. The caller has time left (a stall past the
    // hold limit ends a call whose time is up).
    pcbsys.pcbsys_rec.ps_time_allowed.set(1440);
    queue_held(2800);
    com_write(pattern(255));
    EXPECT_EQ(serial.tx_ring.count, 255);
    com_close();
    EXPECT_TRUE(door.bios_serial);
}

TEST_F(ComPort, ForgottenXoffIsEndedAfterTheHoldLimit) {
    com_open();
    far->push("\x13");
    pump();
    ASSERT_TRUE(serial.tx_paused);
    com_write("STILL THERE?");
    const std::int64_t idled = clock.idled_ms();
    com_flush();
    EXPECT_GE(clock.idled_ms() - idled, (com_hold_limit_s - 1) * 1000);
    EXPECT_FALSE(serial.tx_paused);
    EXPECT_EQ(received(), "STILL THERE?");
}

TEST_F(ComPort, FlushGivesUpWhenTheCarrierIsGone) {
    com_open();
    queue_held(100);
    far->drop_carrier();
    com_flush();
    EXPECT_LT(clock.idled_ms(), 1000);
    EXPECT_FALSE(com_carrier());
}

TEST_F(ComPort, ReadCharGives227WhenTheCarrierDrops) {
    com_open();
    far->push("\x13");
    pump();
    ASSERT_TRUE(serial.tx_paused);
    EXPECT_TRUE(com_carrier());
    far->drop_carrier();
    EXPECT_EQ(com_read_char(), 227);
    EXPECT_FALSE(serial.tx_paused);
}

TEST_F(ComPort, DtrAndRts) {
    com_open();
    EXPECT_TRUE(far->dtr());
    EXPECT_TRUE(far->rts());
    com_lower_dtr();
    EXPECT_EQ(reg(mcr) & 0x03, 0x02);
    EXPECT_FALSE(far->dtr());
    com_raise_dtr();
    EXPECT_EQ(reg(mcr) & 0x03, 0x03);
}

TEST_F(ComPort, BiosBackEndUsesTheDoorsOwnPort) {
    // COM1 has a caller too, but the door is on COM2 (BIOS port 1).
    auto line2 = std::make_unique<line::pair_far_end>();
    line::pair_far_end* far2 = line2.get();
    hw::uart16550* uart2 = hw::attach_com(2, 0x2F8, 3, std::move(line2));
    door.bios_serial = true;
    serial.com_port = 2;
    com_open();
    EXPECT_EQ(cpu::get_vector(8 + 3), nullptr);

    com_write("on two");
    uart2->drain_to_far_end();
    EXPECT_EQ(far2->take_sent(), "on two");
    EXPECT_EQ(received(), "");

    // No XOFF, Ctrl-K or 227 handling here.
    far2->push("a\x13\x0B\xE3");
    std::string keys;
    for (int i = 0; i < 50 && keys.size() < 4; ++i)
        if (com_char_ready()) keys.push_back(static_cast<char>(com_read_char()));
    EXPECT_EQ(keys, "a\x13\x0B\xE3");
    EXPECT_FALSE(serial.tx_paused);

    EXPECT_TRUE(com_carrier());
    far2->drop_carrier();
    EXPECT_FALSE(com_carrier());
    EXPECT_EQ(com_read_char(), 227);

    // No port, no line to lose.
    serial.com_port = 0;
    EXPECT_TRUE(com_carrier());
}

}  // namespace
