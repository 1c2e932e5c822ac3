// INT 17h: a printer is a file appended to or a command piped to, as its
// KESTREL_LPT<n> setting says; without one every call answers time-out.
#include "platform/bios/bios_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_system.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"

namespace {

constexpr std::uint8_t ready = 0x90;  // not busy, selected

class BiosPrinter : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        for (const char* name : {"KESTREL_LPT1", "KESTREL_LPT2", "KESTREL_LPT3"})
            dos::unsetenv(name);
    }
    void TearDown() override {
        bios::close_printers();
        SetUp();
    }
    test::temp_dir dir;
};

void print(std::uint16_t printer, std::string_view text) {
    for (char c : text) {
        ASSERT_EQ(bios::print_char(printer, static_cast<std::uint8_t>(c)), ready)
            << "printing '" << c << "'";
    }
}

TEST_F(BiosPrinter, WithoutASettingEveryCallTimesOut) {
    EXPECT_EQ(bios::print_char(0, 'x'), bios::printer_time_out);
    EXPECT_EQ(bios::printer_status(0), bios::printer_time_out);
    // LPT2 set does not make LPT1 exist.
    dos::setenv("KESTREL_LPT2", dir.file("lpt2"));
    bios::close_printers();
    EXPECT_EQ(bios::print_char(0, 'x'), bios::printer_time_out);
    EXPECT_EQ(bios::print_char(1, 'y'), ready);
    EXPECT_EQ(dir.read("lpt2"), "y");
}

TEST_F(BiosPrinter, AFileIsAppendedToByteForByte) {
    dir.write("printer.txt", "earlier\r\n");
    dos::setenv("KESTREL_LPT1", dir.file("printer.txt"));
    print(0, std::string("line\r\n\x1A\xB0", 8));
    // Each character is there at once, before the printer is closed.
    EXPECT_EQ(dir.read("printer.txt"), std::string("earlier\r\nline\r\n\x1A\xB0", 17));
    bios::close_printers();
    print(0, "more");
    EXPECT_EQ(dir.read("printer.txt"), std::string("earlier\r\nline\r\n\x1A\xB0more", 21));
}

TEST_F(BiosPrinter, AFileThatCannotBeOpenedTimesOut) {
    dos::setenv("KESTREL_LPT1", dir.file("no/such/dir/printer.txt"));
    EXPECT_EQ(bios::print_char(0, 'x'), bios::printer_time_out);
    EXPECT_EQ(bios::printer_status(0), bios::printer_time_out);
}

TEST_F(BiosPrinter, ACommandReceivesTheCharactersOnItsInput) {
    dos::setenv("KESTREL_LPT3", "|cat > '" + dir.file("piped.txt") + "'");
    EXPECT_EQ(bios::printer_status(2), ready);
    print(2, "to the pipe\r\n");
    bios::close_printers();  // waits for the command
    EXPECT_EQ(dir.read("piped.txt"), "to the pipe\r\n");
}

TEST_F(BiosPrinter, ACommandThatStopsReadingBecomesATimeOut) {
    dos::setenv("KESTREL_LPT1", "|true");
    std::uint8_t status = ready;
    // The pipe takes characters until the command has gone; then the write
    // fails (and SIGPIPE must not end the process).
    for (int i = 0; i < 1'000'000 && status == ready; ++i) status = bios::print_char(0, 'x');
    EXPECT_EQ(status, bios::printer_time_out | bios::printer_io_error);
    EXPECT_EQ(bios::print_char(0, 'x'), bios::printer_time_out);
}

TEST_F(BiosPrinter, TheRegisterCall) {
    dos::setenv("KESTREL_LPT1", dir.file("regs.txt"));
    struct row {
        std::uint16_t ax, dx, ax_after;
    };
    const row rows[] = {
        {0x0041, 0, 0x9041},                       // print 'A' on LPT1
        {0x0042, 1, 0x0142},                       // LPT2 has no setting
        {0x0100, 0, 0x9000},                       // initialise
        {0x0200, 0, 0x9000},                       // status
        {0x0200, 1, 0x0100}, {0x0300, 0, 0x0300},  // not a printer function
    };
    for (const row& r : rows) {
        cpu::registers regs;
        regs.ax = r.ax;
        regs.dx = r.dx;
        bios::printer_service(regs);
        EXPECT_EQ(regs.ax, r.ax_after) << std::hex << "AX=" << r.ax << " DX=" << r.dx;
    }
    EXPECT_EQ(dir.read("regs.txt"), "A");
}

}  // namespace
