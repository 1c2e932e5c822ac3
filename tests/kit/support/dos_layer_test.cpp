/*
 * Exercises the file, memory and wait routines of the DOS layer by running real files in a scratch
 * directory against injected DOS errors. The fixture supplies a manual clock, so pauses cost no
 * real time and can be measured, and a capture of the layer's error reports. A typical test
 * injects an error for one DOS service, makes a call, and then compares four things: the result,
 * how often the service was called, the text reported and the milliseconds waited. The retry count
 * is read from the environment when the layer is initialised, so a test that changes the variable
 * must initialise the layer again.
 */
#include "kit/support/dos_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "platform/bios/bios_timer.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"
#include "support/temp_dir.h"
#include "support/text_capture.h"

namespace {

namespace fs = std::filesystem;

// Counts CR LF pairs, stepping over both bytes of each one. Text after the last pair is not
// counted, so a report without its line end would show up as one line too few.
int line_count(const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

std::string repeat_line(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line + "\r\n";
    return out;
}

// The clock and the capture are members, so the global pointers to them must be put back in
// TearDown, before the members are destroyed.
class DosLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        test::start_clean_door();
        host::set_clock(&clock);
        // Keep every pause clear of the 16-bit millisecond clock's wrap.
        while (clock_ms() > 1000) clock.advance(50);
        // The variable has to go before the layer is initialised, or a count set in the
        // surrounding environment would replace the default of 5 that many tests rely on.
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        trace.open_as_trace();
        // Debug mode makes dos_exists write trace lines, which would spoil the tests that expect
        // an empty trace.
        diag.debug_mode = false;
    }
    void TearDown() override {
        dos::reload_memory();
        diag.trace_out = &rt::std_files.std_output;
        diag.debug_mode = false;
        host::set_clock(nullptr);
        // Initialising again without the variable puts the default count back, so that a count set
        // through retries() does not carry over into the next test.
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
    }
    // Setting the variable alone changes nothing, because the layer takes the count over in
    // init_dos_layer.
    void retries(const char* value) {
        dos::setenv("RETRY_COUNT", value);
        init_dos_layer();
    }
    // Milliseconds the door has waited since the last call.
    std::int64_t waited() {
        // Reading moves the mark, so a second call would return only what was waited since the
        // first. Tests that check both a lower and an upper bound therefore keep the result in a
        // variable.
        const std::int64_t now = clock.idled_ms();
        const std::int64_t d = now - mark_;
        mark_ = now;
        return d;
    }
    void start_timing() { mark_ = clock.idled_ms(); }

    test::work_dir dir;
    test::text_capture trace;  // what reaches trace_out
    host::manual_clock clock{2024, 3, 5, 12, 0, 0};
    std::int64_t mark_ = 0;
};

// Each report is followed by a pause of three seconds: 55 ticks of 55 ms.
constexpr std::int64_t pause_min = 3000;
// One pause comes to 55 * 55 = 3025 ms, and the two bounds leave room around it. Tests with
// several pauses multiply both bounds: five pauses take 15125 ms, between 15000 and 15500.
constexpr std::int64_t pause_max = 3100;

// The whole value must be a number that fits 16 signed bits. Leading blanks and a sign are
// accepted, but anything after the digits, even a blank, brings back the default of 5, and so does
// 99999 for being too large. Zero also counts as no setting, while negative values are kept.
TEST_F(DosLayer, RetryCountFromTheEnvironment) {
    struct row {
        const char* value;  // nullptr: unset
        std::int16_t expected;
    };
    const row rows[] = {
        {nullptr, 5}, {"", 5},        {"0", 5},         {"abc", 5},   {"7x", 5},
        {"7 ", 5},    {"99999", 5},   {"1", 1},         {"  12", 12}, {"+3", 3},
        {"-1", -1},   {"-300", -300}, {"32767", 32767},
    };
    for (const row& r : rows) {
        if (r.value == nullptr) {
            dos::unsetenv("RETRY_COUNT");
        } else {
            dos::setenv("RETRY_COUNT", r.value);
        }
        init_dos_layer();
        EXPECT_EQ(dos_io.retry_count, r.expected)
            << "RETRY_COUNT=" << (r.value ? r.value : "(unset)");
    }
}

// A missing file is an ordinary answer rather than a fault: there is no report, no pause and no
// retry, even though the default count would allow five attempts.
TEST_F(DosLayer, MissingFileIsSilentAndCostsOneCall) {
    const int calls = dos::call_count(dos::service::open);
    start_timing();
    EXPECT_EQ(dos_open("NOSUCH.DAT", 0), -1);
    EXPECT_EQ(dos::call_count(dos::service::open) - calls, 1);
    EXPECT_EQ(trace.text, "");
    EXPECT_EQ(waited(), 0);
    EXPECT_EQ(dos_io.dos_regs.ax, 2);  // what a text-file open hands to the run-time
}

TEST_F(DosLayer, SharingViolationIsReportedAndRetriedRetryCountTimes) {
    dir.write("LOCKED.DAT", "x");
    // The 100 errors are more than the layer can use up, so only the retry count can end the loop.
    // The rest are cancelled after the call, or they would fail later opens.
    dos::inject_error(dos::service::open, dos::err_sharing_violation, 100);
    const int calls = dos::call_count(dos::service::open);
    start_timing();
    EXPECT_EQ(dos_open("LOCKED.DAT", 2), -1);
    dos::inject_error(dos::service::open, 0, 0);
    EXPECT_EQ(dos::call_count(dos::service::open) - calls, 5);
    EXPECT_EQ(trace.text, repeat_line(" DOS error [32] on file [LOCKED.DAT] during [OPEN]", 5));
    // Five pauses for five attempts: the layer also waits after the last failure, when no further
    // attempt follows.
    const std::int64_t w = waited();
    EXPECT_GE(w, 5 * pause_min);
    EXPECT_LT(w, 5 * pause_max);
    EXPECT_EQ(dos_io.dos_last_error, dos::err_sharing_violation);
}

TEST_F(DosLayer, OpenSucceedsWhenTheLockGoesAwayInTime) {
    dir.write("LOCKED.DAT", "x");
    // Two failures and then a success give three calls but only two reports, since the attempt
    // that works reports nothing.
    dos::inject_error(dos::service::open, dos::err_sharing_violation, 2);
    const int calls = dos::call_count(dos::service::open);
    const std::int16_t h = dos_open("LOCKED.DAT", 0);
    // DOS gives a program handles 0 to 4 for its standard devices, so the first file opened gets 5
    // or higher.
    EXPECT_GE(h, 5);
    EXPECT_EQ(dos::call_count(dos::service::open) - calls, 3);
    EXPECT_EQ(line_count(trace.text), 2);
    dos_close(h);
}

TEST_F(DosLayer, RetryCountOfOneMakesOneAttempt) {
    retries("1");
    dir.write("BUSY.DAT", "x");
    dos::inject_error(dos::service::open, dos::err_access_denied, 100);
    const int calls = dos::call_count(dos::service::open);
    start_timing();
    EXPECT_EQ(dos_open("BUSY.DAT", 0), -1);
    dos::inject_error(dos::service::open, 0, 0);
    EXPECT_EQ(dos::call_count(dos::service::open) - calls, 1);
    EXPECT_EQ(trace.text, " DOS error [ACCESS DENIED] on file [BUSY.DAT] during [OPEN]\r\n");
    const std::int64_t w = waited();
    EXPECT_GE(w, pause_min);
    EXPECT_LT(w, pause_max);
    // After a reported failure AX holds 0xFFFF, not the DOS error code. The silent missing-file
    // case differs: it leaves the code 2 there.
    EXPECT_EQ(dos_io.dos_regs.ax, 0xFFFF);
}

// A directory that does not exist will not appear by waiting, so the count of 5 is not used.
// Unlike a missing file, though, it is reported and followed by one pause.
TEST_F(DosLayer, MissingDirectoryIsReportedOnceWithoutRetry) {
    const int calls = dos::call_count(dos::service::open);
    start_timing();
    EXPECT_EQ(dos_open("NODIR\\FILE.DAT", 0), -1);
    EXPECT_EQ(dos::call_count(dos::service::open) - calls, 1);
    EXPECT_EQ(trace.text, " DOS error [DIR NOT FOUND] on file [NODIR\\FILE.DAT] during [OPEN]\r\n");
    const std::int64_t w = waited();
    EXPECT_GE(w, pause_min);
    EXPECT_LT(w, pause_max);
}

TEST_F(DosLayer, NegativeRetryCountFailsOpensAndReadsAtOnce) {
    dir.write("DATA.DAT", "abc");
    // The file must be opened while the count is still the default, because with a negative count
    // every open fails and there would be no handle to try the read on.
    const std::int16_t h = dos_open("DATA.DAT", 0);
    ASSERT_NE(h, -1);
    retries("-2");
    const int opens = dos::call_count(dos::service::open);
    const int reads = dos::call_count(dos::service::read);
    char buffer[8];
    // With a negative count both calls return -1 without reaching DOS, as the unchanged call
    // counts show, and they report nothing.
    EXPECT_EQ(dos_open("DATA.DAT", 0), -1);
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), -1);
    EXPECT_EQ(dos::call_count(dos::service::open), opens);
    EXPECT_EQ(dos::call_count(dos::service::read), reads);
    EXPECT_EQ(trace.text, "");
    dos_close(h);
}

// Blanks and tabs at the end are cut before DOS sees the name. A name made only of blanks becomes
// empty, and then open, create, exists and delete all return without calling DOS.
TEST_F(DosLayer, TrailingBlanksAreNotPartOfTheName) {
    dir.write("SPACE.DAT", "abc");
    const std::int16_t h = dos_open("SPACE.DAT  \t ", 0);
    EXPECT_NE(h, -1);
    EXPECT_EQ(dos_io.dos_file_name, "SPACE.DAT");
    dos_close(h);

    const int opens = dos::call_count(dos::service::open);
    const int creates = dos::call_count(dos::service::create);
    const int finds = dos::call_count(dos::service::find);
    const int removes = dos::call_count(dos::service::remove);
    EXPECT_EQ(dos_open("    ", 0), -1);
    EXPECT_EQ(dos_create("   "), -1);
    EXPECT_FALSE(dos_exists("  "));
    dos_delete(" ");
    EXPECT_EQ(dos::call_count(dos::service::open), opens);
    EXPECT_EQ(dos::call_count(dos::service::create), creates);
    EXPECT_EQ(dos::call_count(dos::service::find), finds);
    EXPECT_EQ(dos::call_count(dos::service::remove), removes);
    EXPECT_EQ(trace.text, "");
}

// The stored name holds at most 64 characters; the last 6 of these 70 are dropped without a
// report. dos_exists serves here because it records the name whether or not the file is there.
TEST_F(DosLayer, LongNamesAreCutTo64) {
    const std::string name(70, 'A');
    dos_exists(name);
    EXPECT_EQ(dos_io.dos_file_name, std::string(64, 'A'));
}

TEST_F(DosLayer, ReadRetriesOnlyAccessDenied) {
    dir.write("DATA.DAT", "hello");
    const std::int16_t h = dos_open("DATA.DAT", 0);
    ASSERT_NE(h, -1);
    char buffer[16] = {};

    dos::inject_error(dos::service::read, dos::err_access_denied, 2);
    int calls = dos::call_count(dos::service::read);
    // Two refused reads and one good one. The full five bytes from the start of the file show that
    // the failed attempts did not move the file position.
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(dos::call_count(dos::service::read) - calls, 3);
    EXPECT_EQ(trace.text,
              repeat_line(" DOS error [ACCESS DENIED] on file [DATA.DAT] during [READ]", 2));

    trace.text.clear();
    dos::inject_error(dos::service::read, dos::err_access_denied, 100);
    calls = dos::call_count(dos::service::read);
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), -1);
    dos::inject_error(dos::service::read, 0, 0);
    EXPECT_EQ(dos::call_count(dos::service::read) - calls, 5);
    EXPECT_EQ(line_count(trace.text), 5);

    trace.text.clear();
    // Any other read error ends the call after one attempt. Only one error is injected, so a
    // mistaken retry would succeed and return something other than -1.
    dos::inject_error(dos::service::read, dos::err_read_fault, 1);
    calls = dos::call_count(dos::service::read);
    start_timing();
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), -1);
    EXPECT_EQ(dos::call_count(dos::service::read) - calls, 1);
    EXPECT_EQ(trace.text, " DOS error [30] on file [DATA.DAT] during [READ]\r\n");
    EXPECT_GE(waited(), pause_min);

    // At the end of the file a read is 0, not a failure.
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), 0);
    dos_close(h);
}

// Create does not retry, even for the access-denied error that open and read do retry. Writes and
// seeks give back no result here, so their failures are seen through the trace and the fields of
// dos_io.
TEST_F(DosLayer, CreateWriteAndSeekFailuresAreReportedOnce) {
    dos::inject_error(dos::service::create, dos::err_access_denied, 100);
    int calls = dos::call_count(dos::service::create);
    EXPECT_EQ(dos_create("NEW.DAT"), -1);
    dos::inject_error(dos::service::create, 0, 0);
    EXPECT_EQ(dos::call_count(dos::service::create) - calls, 1);
    EXPECT_EQ(trace.text, " DOS error [ACCESS DENIED] on file [NEW.DAT] during [CREAT]\r\n");

    trace.text.clear();
    const std::int16_t h = dos_create("NEW.DAT");
    ASSERT_NE(h, -1);
    dos_write(h, "abcd", 4);
    EXPECT_FALSE(dos_io.write_short);
    dos::inject_error(dos::service::write, dos::err_write_fault, 1);
    dos_write(h, "efgh", 4);
    EXPECT_TRUE(dos_io.write_short);
    EXPECT_EQ(dos_io.dos_regs.ax, 0xFFFF);
    EXPECT_EQ(dos_io.dos_regs.cx, 4);  // the count, for the write-failure message
    // Both seek routines go through the same DOS service. Only the operation name in the report,
    // LSEEK or RSEEK, tells them apart.
    dos::inject_error(dos::service::lseek, dos::err_seek, 1);
    dos_lseek(h, 0, 0);
    dos::inject_error(dos::service::lseek, dos::err_seek, 1);
    dos_rseek(h, 1, 2, 0);
    EXPECT_EQ(trace.text,
              " DOS error [29] on file [NEW.DAT] during [WRITE]\r\n"
              " DOS error [25] on file [NEW.DAT] during [LSEEK]\r\n"
              " DOS error [25] on file [NEW.DAT] during [RSEEK]\r\n");
    dos_close(h);
    // The failed write left nothing behind; only the first four bytes are in the file.
    EXPECT_EQ(dir.read("NEW.DAT"), "abcd");
}

TEST_F(DosLayer, CloseAndDeleteFailuresAreIgnored) {
    // Handle 19 was never opened, so this close must fail, and it must do so silently.
    dos_close(19);
    dos_delete("NOSUCH.DAT");
    EXPECT_EQ(trace.text, "");
    dir.write("OLD.DAT", "x");
    dos_delete("OLD.DAT");
    EXPECT_FALSE(dir.exists("OLD.DAT"));
}

TEST_F(DosLayer, HandleNamesFollowTheHandles) {
    dir.write("B.DAT", "b");
    const std::int16_t a = dos_create("A.DAT");
    const std::int16_t b = dos_open("B.DAT ", 0);
    // The name table starts at handle 2, so handle h has entry h - 2. These checks keep the
    // indexes below within the table.
    ASSERT_GE(a, 2);
    ASSERT_LE(b, 10);
    EXPECT_EQ(dos_io.handle_names[a - 2], "A.DAT");
    EXPECT_EQ(dos_io.handle_names[b - 2], "B.DAT");
    dos_close(a);
    // The entry stays until the handle number is used again.
    EXPECT_EQ(dos_io.handle_names[a - 2], "A.DAT");
    const std::int16_t c = dos_create("C.DAT");
    // DOS hands out the lowest free handle, so the new file takes the number just closed and its
    // name replaces the old entry, while the entry for b stays as it was.
    ASSERT_EQ(c, a);
    EXPECT_EQ(dos_io.handle_names[c - 2], "C.DAT");
    EXPECT_EQ(dos_io.handle_names[b - 2], "B.DAT");
    dos_close(b);
    dos_close(c);
}

TEST_F(DosLayer, SeeksReportTheNewPosition) {
    dir.write("REC.DAT", std::string(200, 'r'));
    const std::int16_t h = dos_open("REC.DAT", 2);
    ASSERT_NE(h, -1);
    // Origin 2 counts from the end of the 200 bytes: 200 - 10 = 190. The record seek multiplies
    // number and size, so 3 * 53 = 159.
    dos_lseek(h, -10, 2);
    EXPECT_EQ(dos_result(), 190u);
    dos_rseek(h, 3, 53, 0);
    EXPECT_EQ(dos_result(), 159u);
    // The product is taken in 32 bits.
    dos_rseek(h, 2000, 53, 0);
    // In 16 bits 2000 * 53 would wrap to 106000 - 65536 = 40464. The position also lies past the
    // end of the 200-byte file, which DOS allows without an error.
    EXPECT_EQ(dos_result(), 106000u);
    dos_lseek(h, 70000, 0);
    EXPECT_EQ(dos_result(), 70000u);
    EXPECT_EQ(trace.text, "");
    dos_close(h);
}

// The blocks are counted in steps of 128 from the start of the file, not back from its end. In a
// file of 129 bytes the last block is the single byte at offset 128, so a Ctrl-Z at offset 1 is
// not found and the position stays at 129. In a file of exactly 128 bytes the last block starts at
// 0, so a Ctrl-Z at offset 127 is found.
TEST_F(DosLayer, SeekTextEndStopsAtTheFirstCtrlZOfTheLastBlock) {
    struct row {
        const char* what;
        std::string bytes;
        std::uint32_t expected;
    };
    const std::string z(1, '\x1A');
    const std::vector<row> rows = {
        {"empty", "", 0},
        {"no Ctrl-Z", "abc\r\n", 5},
        {"Ctrl-Z then more bytes", "abc" + z + "xyz", 3},
        {"two Ctrl-Zs", "ab" + z + "c" + z, 2},
        {"Ctrl-Z only", z, 0},
        {"exactly 128 bytes", std::string(128, 'a'), 128},
        {"exactly 129 bytes", std::string(129, 'a'), 129},
        {"128 bytes, Ctrl-Z last", std::string(127, 'a') + z, 127},
        {"129 bytes, Ctrl-Z in the first block only", "a" + z + std::string(127, 'a'), 129},
        {"Ctrl-Z in the second block", std::string(130, 'a') + z + std::string(69, 'b'), 130},
    };
    for (const row& r : rows) {
        dir.write("TEXT.DAT", r.bytes);
        const std::int16_t h = dos_open("TEXT.DAT", 2);
        ASSERT_NE(h, -1) << r.what;
        dos_seek_text_end(h);
        // A move of 0 from the current position changes nothing but makes DOS report where the
        // file stands, which dos_result then returns.
        dos_lseek(h, 0, 1);
        EXPECT_EQ(dos_result(), r.expected) << r.what;
        dos_close(h);
    }
    EXPECT_EQ(trace.text, "");
}

TEST_F(DosLayer, SeekTextEndStaysAtTheEndWhenTheBlockCannotBeRead) {
    dir.write("TEXT.DAT", "abc\x1Axyz");
    const std::int16_t h = dos_open("TEXT.DAT", 2);
    ASSERT_NE(h, -1);
    dos::inject_error(dos::service::read, dos::err_read_fault, 1);
    dos_seek_text_end(h);
    dos_lseek(h, 0, 1);
    // The end of the 7 bytes. Had the block been read, the Ctrl-Z at offset 3 would have set the
    // position.
    EXPECT_EQ(dos_result(), 7u);
    EXPECT_EQ(trace.text, " DOS error [30] on file [TEXT.DAT] during [READ]\r\n");
    dos_close(h);
}

TEST_F(DosLayer, ExistsFindsFilesAndDirectoriesAndTracesInDebugMode) {
    dir.write("HERE.DAT", "");
    fs::create_directory("SUBDIR");
    EXPECT_TRUE(dos_exists("HERE.DAT"));
    EXPECT_TRUE(dos_exists("here.dat"));
    EXPECT_TRUE(dos_exists("SUBDIR"));
    EXPECT_FALSE(dos_exists("GONE.DAT"));
    EXPECT_EQ(trace.text, "");
    diag.debug_mode = true;
    EXPECT_TRUE(dos_exists("HERE.DAT  "));
    EXPECT_FALSE(dos_exists("GONE.DAT"));
    // The traced name is the one already cut, without the two trailing blanks passed in.
    EXPECT_EQ(trace.text, "dos_exists(HERE.DAT)? -> TRUE\r\ndos_exists(GONE.DAT)? -> FALSE\r\n");
}

TEST_F(DosLayer, GetmemGivesZeroedBlocksAndFreememClearsThePointer) {
    dos::reset_memory(64 * 1024);
    std::uint8_t* p = nullptr;
    dos_getmem(p, 10);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
    // Filling 16 bytes stays inside the block, because 10 bytes are rounded up to one 16-byte
    // paragraph. The fill dirties the memory, so that the next request can show that a reused
    // block is cleared over its whole paragraph.
    std::memset(p, 0xAA, 16);
    const std::uint32_t before = dos_maxavail();
    dos_freemem(p);
    EXPECT_EQ(p, nullptr);
    dos_freemem(p);  // nothing for nullptr
    // 10 bytes took one paragraph (and the control block before it).
    EXPECT_EQ(dos_maxavail(), before + 32);

    dos_getmem(p, 16);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
    dos_freemem(p);

    struct pair {
        std::uint16_t a, b;
    };
    pair* q = nullptr;
    dos_getmem(q, sizeof(pair));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->a, 0);
    dos_freemem(q);
    EXPECT_EQ(q, nullptr);
}

// The size must be rounded up in more than 16 bits: 65535 + 15 would wrap to 14 there and give no
// paragraphs at all. The right result is 4096 paragraphs, or 65536 bytes, plus 16 for the control
// block.
TEST_F(DosLayer, GetmemOfNearly64KAsksForAll4096Paragraphs) {
    dos::reset_memory(128 * 1024);
    const std::uint32_t before = dos_maxavail();
    std::uint8_t* p = nullptr;
    dos_getmem(p, 65535);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[65534], 0);
    EXPECT_EQ(dos_maxavail(), before - 65536 - 16);
    dos_freemem(p);
}

// Writes the console's bytes to standard error with CR and LF made visible,
// so that the death test can match the message byte for byte.
void visible_console(const char* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r') {
            out += "<CR>";
        } else if (bytes[i] == '\n') {
            out += "<LF>";
        } else {
            out += bytes[i];
        }
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
}

TEST_F(DosLayer, GetmemFailureEndsTheDoorWithCode99) {
    dos::reset_memory(16 * 1024);
    const std::uint32_t largest = dos_maxavail();
    // The 16384 bytes less one 16-byte control block. The same figure appears in the message
    // expected below.
    EXPECT_EQ(largest, 16368u);
    // The message has to reach the console instead of the capture, because the death test compares
    // only what the ending process writes to standard error. The console writer is set inside the
    // statement, so it applies to that process alone.
    diag.trace_out = &rt::std_files.std_output;
    EXPECT_EXIT(
        {
            dos::set_console_writer(visible_console);
            std::uint8_t* p = nullptr;
            dos_getmem(p, 60000);
        },
        ::testing::ExitedWithCode(99),
        "<CR><LF>dos_getmem: Can't allocate 60000 bytes\\.<CR><LF>"
        "Largest available block is 16368 bytes\\.");
}

TEST_F(DosLayer, TheReportPauseEndsEarlyWhenTheMillisecondClockWraps) {
    // clock_ms runs from 0 to 65535 and starts again: a wait that begins
    // near the top ends at the wrap.
    while (clock_ms() < 64000) clock.advance(50);
    start_timing();
    busy_wait_ms(3000);
    EXPECT_LT(waited(), 2000);
    start_timing();
    // This wait begins just after the wrap, with the whole range ahead of it, and so runs its full
    // length.
    busy_wait_ms(3000);
    const std::int64_t w = waited();
    EXPECT_GE(w, pause_min);
    EXPECT_LT(w, pause_max);
}

}  // namespace
