// The end of a call on the serial line: the carrier watch and its report,
// the hang-up, the modem's answers and the off-hook dialogue with a
// simulated Hayes modem, all on the virtual PC's UART with a manual clock.
#include "kit/input/carrier.h"
#include "kit/input/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/serial/com_port.h"
#include "kit/support/heap_strings.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/cpu.h"
#include "platform/hw/pic8259.h"
#include "platform/line/line_pair.h"
#include "support/text_view.h"

namespace {

using test::count_of;

// The 8259 and the serial vectors as the BIOS leaves them.
void reset_machine() {
    hw::pic().reset();
    for (int irq = 0; irq < 8; ++irq) cpu::set_vector(hw::irq_vector(irq), nullptr);
}

using ::testing::HasSubstr;

std::string& console() {
    static std::string text;
    return text;
}

// A caller on a modem whose carrier comes back at a given time on the clock.
class returning_line : public line::pair_far_end {
  public:
    returning_line() { set_modem(true); }
    std::int64_t back_at = 0;
    bool carrier() override { return hw::clock_ms() >= back_at; }
};

// A Hayes modem in command mode: it echoes what it is sent and answers each
// command line beginning with "AT" with CR LF, the answer, CR LF. No carrier
// unless told; dropping DTR ends a connection.
class hayes_modem : public hw::serial_far_end {
  public:
    bool echo = true;
    std::string answer = "OK";  // empty: it never answers
    bool online = false;
    std::string heard;
    int commands = 0;
    int dtr_drops = 0;

    std::size_t read(std::uint8_t* buf, std::size_t max) override {
        const std::size_t n = std::min(max, said_.size());
        std::memcpy(buf, said_.data(), n);
        said_.erase(0, n);
        return n;
    }
    std::size_t write(const std::uint8_t* buf, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) hear(static_cast<char>(buf[i]));
        return n;
    }
    bool carrier() override { return online; }
    bool cts() override { return true; }
    bool dsr() override { return true; }
    bool ring() override { return false; }
    void set_dtr(bool on) override {
        if (!on && dtr_) {
            ++dtr_drops;
            online = false;
        }
        dtr_ = on;
    }
    void set_rts(bool) override {}
    int poll_fd() override { return -1; }
    void flush() override {}
    bool is_modem() const override { return true; }

  private:
    void hear(char c) {
        heard.push_back(c);
        if (echo) said_.push_back(c);
        if (c != '\r') {
            line_.push_back(c);
            return;
        }
        const bool command = line_.size() >= 2 && (line_[0] == 'A' || line_[0] == 'a') &&
                             (line_[1] == 'T' || line_[1] == 't');
        line_.clear();
        if (!command) return;
        ++commands;
        if (!answer.empty()) said_ += "\r\n" + answer + "\r\n";
    }
    std::string said_;
    std::string line_;
    bool dtr_ = false;
};

class Carrier : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
        reset_machine();
        console().clear();
        dos::set_console_writer([](const char* b, std::size_t n) { console().append(b, n); });
        reset_pcboard_sys();
        reset_pcboard_dat();
        reset_output();
        reset_com_port();
        input.call_ended = false;
        carrier_watch.logoff_state = -99;
        door.run_mode = '-';
        door.local_mode = false;
        door.bios_serial = false;
        serial.com_port = 1;
    }
    void TearDown() override {
        com_close();
        hw::detach_all_coms();
        reset_machine();
        host::set_clock(nullptr);
        reset_pcboard_dat();
        reset_pcboard_sys();
        reset_output();
        input.call_ended = false;
        carrier_watch.logoff_state = -99;
        door.local_mode = true;
        test::leave_clean_door();
    }
    // Puts the far end on COM1 and opens the port.
    template <class far_end>
    far_end* open_on(std::unique_ptr<far_end> f) {
        far_end* p = f.get();
        hw::attach_com(1, 0x3F8, 4, std::move(f));
        com_open();
        return p;
    }
    line::pair_far_end* open_caller() { return open_on(std::make_unique<line::pair_far_end>()); }
    std::int64_t idled() const { return clock.idled_ms(); }

    host::manual_clock clock{1991, 4, 1, 13, 0, 0};
};

// On a modem line; a line that is not a modem's reports at once.
TEST_F(Carrier, LostCarrierIsReportedAfterASecondInTheNormalRunModes) {
    struct row {
        char run_mode;
        std::int16_t logoff;
        bool ended_before;
        bool message;
        bool waits;
    } rows[] = {
        {'-', -99, false, true, true},
        {'N', -99, false, true, true},
        {'Q', -99, false, false, true},
        {'X', -99, false, false, true},
        // Once the logoff record is written, or the call has ended: silent.
        {'-', -77, false, false, false},
        {'-', -99, true, false, false},
    };
    line::pair_far_end* caller = open_caller();
    caller->drop_carrier();
    for (const bool modem : {true, false}) {
        caller->set_modem(modem);
        for (const row& r : rows) {
            console().clear();
            door.run_mode = r.run_mode;
            carrier_watch.logoff_state = r.logoff;
            input.call_ended = r.ended_before;
            const std::int64_t before = idled();
            check_carrier();
            const std::string what = std::string("run mode ") + r.run_mode + " logoff " +
                                     std::to_string(r.logoff) + (r.ended_before ? " ended" : "") +
                                     (modem ? " modem" : " no modem");
            EXPECT_TRUE(input.call_ended) << what;
            EXPECT_EQ(count_of(console(), "Carrier Lost ..."), r.message ? 1 : 0)
                << what << ": " << console();
            if (r.waits && modem) {
                EXPECT_GE(idled() - before, 1000) << what;
            } else {
                EXPECT_EQ(idled() - before, 0) << what;
            }
        }
    }
}

TEST_F(Carrier, CarrierBackWithinTheSecondStillEndsTheCall) {
    auto line = std::make_unique<returning_line>();
    line->back_at = hw::clock_ms() + 500;
    open_on(std::move(line));
    check_carrier();
    EXPECT_TRUE(input.call_ended);
    EXPECT_THAT(console(), ::testing::Not(HasSubstr("Carrier Lost")));
}

TEST_F(Carrier, PresentCarrierOrLocalModeChangesNothing) {
    line::pair_far_end* caller = open_caller();
    check_carrier();
    EXPECT_FALSE(input.call_ended);

    caller->drop_carrier();
    door.local_mode = true;
    check_carrier();
    EXPECT_FALSE(input.call_ended);
    EXPECT_EQ(idled(), 0);
    EXPECT_EQ(console(), "");
}

TEST_F(Carrier, NoPortSelectedIsNotACarrierLoss) {
    serial.com_port = 6;
    hw::attach_com(1, 0x3F8, 4, std::make_unique<line::pair_far_end>());
    com_open();
    check_carrier();
    EXPECT_FALSE(input.call_ended);
}

TEST_F(Carrier, HangUpDrainsWaitsAndDropsDtr) {
    struct row {
        const char* connect;
        const char* port;
        bool modem;
        std::int64_t wait_ms;  // in all: before the drop, and 500 after on a modem
    } rows[] = {
        {"9600 ", "9600 ", true, 500 + 500},
        {"2400 ", "9600 ", true, 5000 + 500},
        {"14400", "1440 ", true, 5000 + 500},
        // A socket, a pipe or a terminal has no modem buffer to wait for.
        {"9600 ", "9600 ", false, 0},
        {"2400 ", "9600 ", false, 0},
    };
    for (const row& r : rows) {
        door.bios_serial = false;
        line::pair_far_end* caller = open_caller();
        caller->set_modem(r.modem);
        std::memcpy(pcbsys.pcbsys_rec.ps_connect_speed, r.connect, 5);
        std::memcpy(pcbsys.pcbsys_rec.ps_port_speed, r.port, 5);
        com_write("BYE");
        const std::int64_t before = idled();
        hang_up();
        const std::int64_t took = idled() - before;
        EXPECT_GE(took, r.wait_ms) << r.connect << "/" << r.port << " modem " << r.modem;
        EXPECT_LT(took, r.wait_ms + 200) << r.connect << "/" << r.port << " modem " << r.modem;
        // Everything reached the caller before the line dropped.
        EXPECT_EQ(caller->sent(), "BYE") << r.connect << "/" << r.port;
        EXPECT_EQ(caller->hang_ups(), 1) << r.connect << "/" << r.port;
        EXPECT_FALSE(caller->dtr()) << r.connect << "/" << r.port;
        com_close();
    }
}

// No port, so no modem to wait for.
TEST_F(Carrier, HangUpInLocalModeDoesNotWait) {
    door.local_mode = true;
    std::memcpy(pcbsys.pcbsys_rec.ps_connect_speed, "Local", 5);
    std::memcpy(pcbsys.pcbsys_rec.ps_port_speed, "9600 ", 5);
    hang_up();
    EXPECT_EQ(idled(), 0);
}

TEST_F(Carrier, ModemResponses) {
    struct row {
        const char* modem_says;
        const char* response;
    } rows[] = {
        {"OK\r\n", "OK"},
        {"\r\nCONNECT 2400\r\n", "CONNECT 2400"},
        // A line feed ends a line of two characters or more; a shorter one
        // runs on. Controls and CR are skipped.
        {"X\nOK\n", "XOK"},
        {"\n\nOK\n", "OK"},
        {"A\x01T\x7F\xB0\r\n", "AT"},
        {"\r\n\r\nRING\r\n", "RING"},
        // Nothing, or no line end, for five seconds.
        {"", "?"},
        {"NO CARRIER", "?"},
    };
    line::pair_far_end* modem = open_caller();
    for (const row& r : rows) {
        modem->push(r.modem_says);
        const std::int64_t before = idled();
        EXPECT_EQ(modem_response(), r.response) << r.modem_says;
        if (r.response[0] == '?') {
            EXPECT_GE(idled() - before, 5000) << r.modem_says;
        }
        // What is left of the partial line goes before the next row.
        while (com_char_ready()) com_read_char();
    }
}

TEST_F(Carrier, OffHookWithAHayesModem) {
    struct row {
        bool bios;
        bool echo;
        const char* answer;
        bool online;
        int commands;
        const char* shown;
    } rows[] = {
        {false, true, "OK", false, 1, "OK "},
        {true, true, "OK", false, 1, "OK "},
        {false, false, "OK", false, 1, "OK "},
        // A modem that keeps refusing: six attempts.
        {false, true, "ERROR", false, 6, "ERROR ERROR ERROR ERROR ERROR ERROR "},
        // A silent modem ends the dialogue at once.
        {false, false, "", false, 1, "? "},
        // Still connected: DTR is dropped first to end the call.
        {false, true, "OK", true, 1, "OK "},
    };
    savestr(pcbdat_config.off_hook_command, "ATH1M0");
    for (const row& r : rows) {
        auto m = std::make_unique<hayes_modem>();
        m->echo = r.echo;
        m->answer = r.answer;
        m->online = r.online;
        door.bios_serial = r.bios;
        serial.com_port = 1;
        hayes_modem* modem = open_on(std::move(m));
        console().clear();
        off_hook();
        const std::string what = std::string(r.answer) + (r.bios ? " bios" : "") +
                                 (r.echo ? " echo" : "") + (r.online ? " online" : "");
        EXPECT_EQ(console(), std::string("Going Off-Hook ...") + r.shown + "\r\n") << what;
        EXPECT_EQ(modem->commands, r.commands) << what;
        std::string dialogue;
        for (int i = 0; i < r.commands; ++i) dialogue += "\rATH1M0\r";
        EXPECT_EQ(modem->heard, dialogue) << what;
        EXPECT_EQ(modem->dtr_drops, r.online ? 1 : 0) << what;
        com_close();
    }
}

// A modem that never stops sending lines that look like an echo.
class chattering_modem : public hayes_modem {
  public:
    std::size_t read(std::uint8_t* buf, std::size_t max) override {
        static constexpr char line[] = "AT\r\n";
        std::size_t n = 0;
        for (; n < max; ++n) buf[n] = static_cast<std::uint8_t>(line[(sent_ + n) % 4]);
        sent_ += n;
        return n;
    }

  private:
    std::size_t sent_ = 0;
};

TEST_F(Carrier, OffHookGivesUpOnAModemThatNeverStops) {
    savestr(pcbdat_config.off_hook_command, "ATH1M0");
    hayes_modem* modem = open_on(std::make_unique<chattering_modem>());
    off_hook();
    EXPECT_EQ(console(), "Going Off-Hook ...? \r\n");
    EXPECT_EQ(modem->commands, 1);
}

// Only a modem answers: a caller on another line would be sent the command
// and the door would wait for answers that never come.
TEST_F(Carrier, OffHookIsNothingOnALineThatIsNotAModem) {
    savestr(pcbdat_config.off_hook_command, "ATH1M0");
    line::pair_far_end* caller = open_caller();
    caller->drop_carrier();
    off_hook();
    caller->raise_carrier();
    off_hook();
    EXPECT_EQ(console(), "");
    EXPECT_EQ(caller->sent(), "");
    EXPECT_EQ(idled(), 0);
}

TEST_F(Carrier, OffHookNeedsAPortAndARemoteRun) {
    savestr(pcbdat_config.off_hook_command, "ATH1M0");
    auto m = std::make_unique<hayes_modem>();
    hayes_modem* modem = m.get();
    hw::attach_com(1, 0x3F8, 4, std::move(m));
    door.local_mode = true;
    com_open();
    serial.com_port = 1;
    off_hook();
    serial.com_port = 0;
    door.local_mode = false;
    off_hook();
    EXPECT_EQ(console(), "");
    EXPECT_EQ(modem->heard, "");
    EXPECT_EQ(idled(), 0);
}

}  // namespace
