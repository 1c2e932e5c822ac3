// The fatal path, the checked record-file operations, the input error limit
// and the debug log, run on the virtual PC: a manual clock, a scripted
// keyboard, the caller's line and the local console captured. The fatal path
// ends the process, so its tests run in a death-test child; what the child
// saw is kept in host files of the test's directory for the parent to read.
#include "kit/door/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/clean_door.h"
#include "kit/console/local_video.h"
#include "kit/door/door_state.h"
#include "kit/input/carrier.h"
#include "kit/input/keys.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/pcbfiles/record_io.h"
#include "kit/pcbfiles/work_files.h"
#include "kit/serial/com_port.h"
#include "kit/support/dos_layer.h"
#include "kit/support/heap_strings.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/host/clock.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A manual clock that also moves 1 ms whenever it is read, for tests whose
// path goes through the DOS layer's three-second busy wait after a report.
class ticking_clock : public host::manual_clock {
  public:
    using host::manual_clock::manual_clock;
    host::local_time now() override {
        advance(1);
        return host::manual_clock::now();
    }
};

host::clock* test_clock = nullptr;

std::int64_t clock_ms() {
    const host::local_time t = test_clock->now();
    return ((std::int64_t{t.day} * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 +
           t.millisecond;
}

// Host files that collect what the door sent, so that a death test's parent
// sees what its child wrote.
std::string local_file;
std::string caller_file;
std::string end_file;

void append_host(const std::string& path, std::string_view bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::int64_t pause_started = -1;

void local_bytes(std::string_view bytes) {
    append_host(local_file, bytes);
    if (pause_started < 0 && bytes.find("(15 second delay)") != std::string_view::npos)
        pause_started = clock_ms();
}

// The run-time's standard output (the local console before the console unit
// takes it over).
void capture_console(const char* bytes, std::size_t count) {
    local_bytes(std::string_view(bytes, count));
}

// The console device, as the output pipeline writes the local copy of the
// caller's text to it.
int capture_device(rt::text_file& f) {
    local_bytes(std::string_view(reinterpret_cast<const char*>(f.buf_ptr), f.buf_pos));
    f.buf_pos = 0;
    return 0;
}
int keep_closed(rt::text_file&) {
    return 0;
}
int open_device(rt::text_file& f) {
    f.in_out_func = capture_device;
    f.flush_func = capture_device;
    f.close_func = keep_closed;
    return 0;
}

void capture_caller(std::string_view text) {
    append_host(caller_file, text);
}

// Runs last in the exit chain of a death-test child: what the door left
// behind when it ended.
rt::exit_routine saved_exit = nullptr;
void record_end() {
    rt::program.exit_proc = saved_exit;
    std::string s;
    s += "pause_ms=" + std::to_string(pause_started < 0 ? -1 : clock_ms() - pause_started);
    s += " keys=" + std::to_string(bios::keys_waiting());
    s += " debug_log_on=" + std::to_string(diag.debug_log_on);
    s += " bios_serial=" + std::to_string(door.bios_serial);
    append_host(end_file, s);
}

// The text without the DOS layer's "dos_exists(...)" trace lines.
std::string without_traces(std::string text) {
    for (std::size_t at; (at = text.find("dos_exists(")) != std::string::npos;) {
        const std::size_t end = text.find("\r\n", at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return text;
}

std::string padded_entry(std::string_view text) {
    std::string s(text.substr(0, 62));
    s.resize(62, ' ');
    return s + "\r\n";
}

class ErrorsTest : public testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        fs::current_path(dir.path());
        use_clock(&clock);
        reset_pcboard_sys();
        door.door_name = "KESTREL";
        local_file = dir.file("local.bin");
        caller_file = dir.file("caller.bin");
        end_file = dir.file("end.txt");
        pause_started = -1;
        dos::set_console_writer(capture_console);
        rt::assign_driver(local_screen.local_console, "", open_device);
        rt::rewrite(local_screen.local_console);
        serial.com_write_hook = capture_caller;
        savestr(output.caller_log_name, "CALLER.LOG");
        saved_exit = rt::program.exit_proc;
        rt::program.exit_proc = record_end;
    }
    void TearDown() override {
        rt::program.exit_proc = saved_exit;
        if (diag.debug_log.mode != rt::text_mode::closed) rt::close(diag.debug_log);
        diag.trace_out = &rt::std_files.std_output;
        rt::close(local_screen.local_console);
        serial.com_write_hook = nullptr;
        free_str(output.caller_log_name);
        free_str(pcbdat_config.node_number);
        bios::set_key_source(nullptr);
        bios::clear_keys();
        dos::reset_files();
        host::set_clock(nullptr);
        test::leave_clean_door();
    }
    void use_clock(host::clock* c) {
        test_clock = c;
        host::set_clock(c);
    }
    // Forgets what an earlier case of a table left behind.
    void clear_outputs() const {
        for (const char* name : {"local.bin", "caller.bin", "end.txt", "$door.err", "CALLER.LOG"})
            fs::remove(dir.file(name));
    }
    std::string file(std::string_view name) const {
        return dir.exists(name) ? dir.read(name) : std::string();
    }
    // The second line of the one entry in the error log.
    std::string logged_message() const {
        const std::string log = file("$door.err");
        const std::size_t first = log.find("\r\n");
        if (first == std::string::npos) return "(no entry: " + log + ")";
        const std::size_t second = log.find("\r\n", first + 2);
        if (second == std::string::npos || second + 2 != log.size())
            return "(not one entry: " + log + ")";
        return log.substr(first + 2, second - first - 2);
    }

    test::temp_dir dir;
    test::cwd_guard cwd;
    host::manual_clock clock{1991, 4, 1, 13, 45, 30};
};

using ErrorsDeathTest = ErrorsTest;

TEST_F(ErrorsDeathTest, FatalPathRunsInOrderAndEndsWith99) {
    struct {
        bool local;
        const char* fatal_line;  // what the caller and the screen get before the pause
    } cases[] = {
        {false, "Fatal Error!  Returning to system...\r\n"},
        {true, ""},
    };
    for (const auto& c : cases) {
        clear_outputs();
        fs::remove(dir.file("DEBUG.OUT"));
        door.local_mode = c.local;
        door.bios_serial = false;
        door.caller_name = "JOHN DOE";
        savestr(pcbdat_config.node_number, "3");
        macros.param_3 = "C:\\PCB";
        work_files.capture_name = "DEBUG.OUT";
        open_debug_log(work_files.capture_name);
        ASSERT_TRUE(diag.debug_log_on);

        EXPECT_EXIT(door_error("Disk full on $3$"), testing::ExitedWithCode(99), "")
            << "local " << c.local;

        const std::string header = "04-01-91 13:45 (3) JOHN DOE in KESTREL 3.40 of 04-01-91";
        const std::string message = "Error: Disk full on C:\\PCB";
        EXPECT_EQ(file("$door.err"), header + "\r\n " + message + "\r\n") << c.local;
        const std::string sent = "\r\n" + message + "\r\n" + c.fatal_line;
        // The bells of door_error, the output's line end, the header on the
        // console alone, the message as the caller sees it, a line end on the
        // console, the fatal line, the pause.
        EXPECT_EQ(file("local.bin"), "\a\a\r\n\r\n" + header + "\r\n" + message + "\r\n\r\n" +
                                         c.fatal_line + "(15 second delay) Press (Enter): \a\a")
            << c.local;
        EXPECT_EQ(file("caller.bin"), c.local ? "" : sent) << c.local;
        // The debug log saw all the caller's output (between the DOS layer's
        // traces) and was closed after it.
        EXPECT_EQ(without_traces(file("DEBUG.OUT")), sent) << c.local;
        EXPECT_EQ(file("CALLER.LOG"), padded_entry("      " + message)) << c.local;
        EXPECT_NE(file("end.txt").find("debug_log_on=0 bios_serial=1"), std::string::npos)
            << file("end.txt");
        close_debug_log();
    }
}

TEST_F(ErrorsDeathTest, ErrorLogIsAppendedWithTheHeaderOfAnUnloadedDoor) {
    // Before PCBOARD.SYS and PCBOARD.DAT are read there is no node and no
    // caller: the parentheses stay empty and the name's place leaves two
    // blanks. Earlier entries are kept.
    dir.write("$door.err", "12-31-90 23:59 (1) OLD CALLER in KESTREL 3.40 of 04-01-91\r\n old\r\n");
    EXPECT_EXIT(fatal_error("Runtime error: 106 PC=0000:0A3C"), testing::ExitedWithCode(99), "");
    EXPECT_EQ(file("$door.err"),
              "12-31-90 23:59 (1) OLD CALLER in KESTREL 3.40 of 04-01-91\r\n old\r\n"
              "04-01-91 13:45 ()  in KESTREL 3.40 of 04-01-91\r\n"
              " Runtime error: 106 PC=0000:0A3C\r\n");
    // No caller log name yet either: nothing is logged, nothing fails.
    clear_outputs();
    free_str(output.caller_log_name);
    EXPECT_EXIT(fatal_error("again"), testing::ExitedWithCode(99), "");
    EXPECT_FALSE(dir.exists("CALLER.LOG"));
    EXPECT_EQ(logged_message(), " again");
}

TEST_F(ErrorsDeathTest, ErrorLogThatCannotBeOpenedIsSkipped) {
    ticking_clock ticking{1991, 4, 1, 13, 45, 30};
    use_clock(&ticking);
    dos::inject_error(dos::service::create, 5, 1);
    EXPECT_EXIT(door_error("No room"), testing::ExitedWithCode(99), "");
    EXPECT_FALSE(dir.exists("$door.err"));
    const std::string local = file("local.bin");
    EXPECT_NE(local.find("DOS error [ACCESS DENIED] on file [$door.err] during [CREAT]"),
              std::string::npos)
        << local;
    EXPECT_NE(local.find("Error: No room\r\n"), std::string::npos) << local;
    EXPECT_EQ(file("CALLER.LOG"), padded_entry("      Error: No room"));
}

TEST_F(ErrorsDeathTest, DoorErrorPrefixAndCut) {
    const std::string long_text(200, 'x');
    struct {
        std::string message, logged;
    } cases[] = {
        // The usage error keeps its own leading space: two in a row.
        {" Invalid command parameters", " Error:  Invalid command parameters"},
        {long_text, " Error: " + long_text.substr(0, 128)},
        {"Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$",
         " Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=12,345"},
    };
    macros.param_6w = 12345;
    for (const auto& c : cases) {
        clear_outputs();
        EXPECT_EXIT(door_error(c.message), testing::ExitedWithCode(99), "") << c.message;
        EXPECT_EQ(logged_message(), c.logged) << c.message;
    }
}

TEST_F(ErrorsDeathTest, PauseLastsFifteenSecondsUnlessAKeyIsPressed) {
    // The key source brings a key once the pause has run for key_after ms;
    // until then it asks the wait to end when the key comes, as a terminal's
    // descriptor ends it.
    static std::int64_t key_after;
    key_after = -1;
    bios::set_key_source([](bool) {
        if (key_after >= 0 && pause_started >= 0 && bios::keys_waiting() == 0) {
            const std::int64_t left = key_after - (clock_ms() - pause_started);
            if (left <= 0) {
                bios::push_key(0x1C, '\r');
                key_after = -1;
            } else {
                host::wake_within(static_cast<int>(left));
            }
        }
        return true;
    });
    struct {
        const char* name;
        std::int64_t key_at;
        std::int64_t min_ms, max_ms;
    } cases[] = {
        // One wait, overshooting by under two ticks.
        {"no key", -1, 15000, 15000 + 110},
        {"key as the pause starts", 0, 0, 0},
        {"key after 3 s", 3000, 3000, 3000 + 110},
    };
    for (const auto& c : cases) {
        clear_outputs();
        bios::clear_keys();
        key_after = c.key_at;
        EXPECT_EXIT(fatal_error("stop"), testing::ExitedWithCode(99), "") << c.name;
        const std::string end = file("end.txt");
        long long ms = -2;
        int keys = -1;
        ASSERT_EQ(std::sscanf(end.c_str(), "pause_ms=%lld keys=%d", &ms, &keys), 2) << end;
        EXPECT_GE(ms, c.min_ms) << c.name;
        EXPECT_LE(ms, c.max_ms) << c.name;
        // The key ends the pause but is not read.
        EXPECT_EQ(keys, c.key_at >= 0 ? 1 : 0) << c.name;
    }
}

TEST_F(ErrorsDeathTest, FatalErrorInsideTheFatalPathEndsAtOnce) {
    // A caller's line that raises a fatal error on every write: without a
    // guard each report would raise the next one.
    serial.com_write_hook = [](std::string_view) { door_error("again"); };
    door.local_mode = false;
    EXPECT_EXIT(door_error("first"), testing::ExitedWithCode(99), "");
    const std::string log = file("$door.err");
    const std::string header = "04-01-91 13:45 ()  in KESTREL 3.40 of 04-01-91\r\n";
    EXPECT_EQ(log, header + " Error: first\r\n" + header + " Error: again\r\n");
}

TEST_F(ErrorsDeathTest, CantOpenShowsCodeAndName) {
    struct {
        std::int16_t code;
        const char* logged;
    } cases[] = {
        {108, " Error: [108] Can't open: PCBOARD.DAT"},
        {9990, " Error: [9,990] Can't open: PCBOARD.DAT"},
        {10000, " Error: [10,000] Can't open: PCBOARD.DAT"},
    };
    for (const auto& c : cases) {
        clear_outputs();
        // Trailing blanks are not part of the name the message shows.
        EXPECT_EXIT(open_or_fail("PCBOARD.DAT  ", 0, c.code), testing::ExitedWithCode(99), "")
            << c.code;
        EXPECT_EQ(logged_message(), c.logged) << c.code;
    }
}

// Ten records of 400 bytes (record i filled with 'A' + i), written byte by
// byte, plus extra bytes of a partial eleventh record.
std::string record_file(std::size_t extra = 0) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes.append(400, char('A' + i));
    bytes.append(extra, '#');
    return bytes;
}

TEST_F(ErrorsDeathTest, RecordsBeyondTheEnd) {
    struct {
        const char* name;
        bool write;
        std::uint16_t index;
        std::size_t extra;
        bool missing;
        const char* fatal;  // the logged line; nullptr: the call succeeds
    } cases[] = {
        {"read first", false, 0, 0, false, nullptr},
        {"read last", false, 9, 0, false, nullptr},
        {"read at count", false, 10, 0, false, " Error: READ FAILURE, FN=USERS B=400 N=0 P=4,000"},
        {"read partial", false, 10, 200, false,
         " Error: READ FAILURE, FN=USERS B=400 N=200 P=4,000"},
        {"read past count", false, 11, 0, false,
         " Error: ATTEMPTED READ BEYOND EOF, FN=USERS N=11 EOF=10"},
        {"read missing", false, 0, 0, true, " Error: [9,999] Can't open: USERS"},
        {"write inside", true, 3, 0, false, nullptr},
        {"write at count", true, 10, 0, false, nullptr},
        {"write over partial", true, 10, 200, false, nullptr},
        {"write past count", true, 11, 0, false,
         " Error: ATTEMPTED WRITE BEYOND EOF, FN=USERS N=11 EOF=10"},
        {"write missing", true, 0, 0, true, " Error: [9,998] Can't open: USERS"},
    };
    for (const auto& c : cases) {
        clear_outputs();
        fs::remove(dir.file("USERS"));
        const std::string before = record_file(c.extra);
        if (!c.missing) dir.write("USERS", before);
        std::string record(400, '?');
        const std::string new_record(400, 'z');
        if (c.fatal != nullptr) {
            if (c.write) {
                EXPECT_EXIT(write_record("USERS", c.index, new_record.data(), 400),
                            testing::ExitedWithCode(99), "")
                    << c.name;
            } else {
                EXPECT_EXIT(read_record("USERS", c.index, record.data(), 400),
                            testing::ExitedWithCode(99), "")
                    << c.name;
            }
            EXPECT_EQ(logged_message(), c.fatal) << c.name;
            EXPECT_EQ(file("USERS"), c.missing ? "" : before) << c.name;
        } else if (c.write) {
            write_record("USERS", c.index, new_record.data(), 400);
            std::string expected = before;
            expected.resize(std::max<std::size_t>(expected.size(), (c.index + 1) * 400u));
            expected.replace(c.index * 400u, 400, new_record);
            EXPECT_EQ(file("USERS"), expected) << c.name;
        } else {
            read_record("USERS", c.index, record.data(), 400);
            EXPECT_EQ(record, std::string(400, char('A' + c.index))) << c.name;
            EXPECT_EQ(file("USERS"), before) << c.name;
        }
        if (c.fatal == nullptr) {
            EXPECT_FALSE(dir.exists("$door.err")) << c.name;
        }
    }
}

TEST_F(ErrorsDeathTest, WriteFailureShowsTheRegisters) {
    ticking_clock ticking{1991, 4, 1, 13, 45, 30};
    use_clock(&ticking);
    dir.write("USERS", record_file());
    const std::string rec(400, 'z');
    dos::inject_error(dos::service::write, 5, 1);
    // A reported failure leaves AX at -1; CX still holds the count asked for.
    EXPECT_EXIT(write_record("USERS", 2, rec.data(), 400), testing::ExitedWithCode(99), "");
    EXPECT_EQ(logged_message(), " Error: WRITE FAILURE, FN=USERS AX=65,535 CX=400");
}

// A seek to the record that fails stops the write: written where the file
// happened to be, the record would land on another one or past the end.
TEST_F(ErrorsDeathTest, FailedSeekToTheRecordIsAWriteFailure) {
    ticking_clock ticking{1991, 4, 1, 13, 45, 30};
    use_clock(&ticking);
    const std::string before = record_file();
    dir.write("USERS", before);
    const std::string rec(400, 'z');
    // The first seek counts the records; the second goes to record 2.
    dos::inject_error(dos::service::lseek, dos::err_general_failure, 1, 1);
    EXPECT_EXIT(write_record("USERS", 2, rec.data(), 400), testing::ExitedWithCode(99), "");
    EXPECT_EQ(logged_message(), " Error: WRITE FAILURE, FN=USERS AX=65,535 CX=0");
    EXPECT_EQ(dir.read("USERS"), before);
}

TEST_F(ErrorsTest, ErrorFileNameComesFromTheHandleTable) {
    dir.write("USERS", record_file());
    const std::int16_t handle = open_or_fail("USERS", 0, 9999);
    ASSERT_GE(handle, 5);
    for (std::int16_t h : {std::int16_t(1), std::int16_t(11), handle}) {
        dos_io.dos_file_name = "OTHER";
        set_error_file(h);
        const char* expected = h == handle ? "USERS" : "OTHER";
        EXPECT_EQ(dos_io.dos_file_name, expected) << h;
        EXPECT_EQ(macros.param_4, expected) << h;
    }
    dos_close(handle);
}

TEST_F(ErrorsTest, InputErrorsEndTheCallAtTheLimit) {
    struct {
        std::int16_t limit;
        std::int16_t count;  // afterwards
        bool ended;
        int reports;  // caller-log entries so far
    } steps[] = {
        {3, 1, false, 0},
        {3, 2, false, 0},
        {3, 3, true, 1},
        // Not reset at the limit: every further error reports again.
        {3, 4, true, 2},
        {0, 0, true, 2},
        {2, 1, true, 2},
        {-1, 0, true, 2},
        {1, 1, true, 3},
    };
    int step = 0;
    for (const auto& s : steps) {
        count_input_error(s.limit);
        EXPECT_EQ(errors.input_error_count, s.count) << "step " << step;
        EXPECT_EQ(input.call_ended, s.ended) << "step " << step;
        std::string expected;
        for (int i = 0; i < s.reports; ++i)
            expected += padded_entry("      Excessive Input Errors!");
        EXPECT_EQ(file("CALLER.LOG"), expected) << "step " << step;
        ++step;
        if (step == 3) {
            // The caller sees a line end, then the report on a line of its own.
            EXPECT_EQ(file("local.bin"), "\r\nExcessive Input Errors!\r\n");
        }
    }
}

TEST_F(ErrorsTest, DebugLogOpensAppendsAndCloses) {
    work_files.capture_name = "DEBUG.OUT";
    dir.write("DEBUG.OUT", "earlier\r\n");
    for (int round = 1; round <= 2; ++round) {
        open_debug_log(work_files.capture_name);
        EXPECT_TRUE(diag.debug_log_on);
        EXPECT_TRUE(diag.debug_mode);
        EXPECT_EQ(diag.trace_out, &diag.debug_log);
        trace_line("trace " + std::to_string(round));
        output_raw("sent");
        close_debug_log();
        EXPECT_FALSE(diag.debug_log_on);
        EXPECT_FALSE(diag.debug_mode);
        EXPECT_EQ(diag.trace_out, &rt::std_files.std_output);
    }
    EXPECT_EQ(dir.read("DEBUG.OUT"), "earlier\r\ntrace 1\r\nsenttrace 2\r\nsent");
    // Closing again changes nothing.
    close_debug_log();
    EXPECT_FALSE(diag.debug_log_on);
    EXPECT_EQ(rt::io_result(), 0);
}

TEST_F(ErrorsTest, DebugLogThatCannotBeOpened) {
    ticking_clock ticking{1991, 4, 1, 13, 45, 30};
    use_clock(&ticking);
    diag.debug_mode = true;
    diag.debug_log_on = true;  // as the door's start sets it before the open
    work_files.capture_name = "NODIR\\DEBUG.OUT";
    open_debug_log(work_files.capture_name);
    EXPECT_FALSE(diag.debug_log_on);
    EXPECT_FALSE(diag.debug_mode);
    EXPECT_EQ(diag.trace_out, &rt::std_files.std_output);
    EXPECT_EQ(rt::io_result(), 0);
    trace_line("still traced");
    EXPECT_NE(file("local.bin").find("still traced\r\n"), std::string::npos);
}

TEST_F(ErrorsTest, ClosingADebugLogThatWasNeverOpened) {
    // The door's start switches the log on before it opens it.
    diag.debug_mode = true;
    diag.debug_log_on = true;
    close_debug_log();
    EXPECT_FALSE(diag.debug_log_on);
    EXPECT_FALSE(diag.debug_mode);
    EXPECT_EQ(rt::io_result(), 0);
}

}  // namespace
