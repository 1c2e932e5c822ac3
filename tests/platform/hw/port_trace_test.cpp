// The port trace's names for a UART's registers (by COM number, direction and
// DLAB) and the 8259's ports, on the bus's way and on the UART block's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/device_trace.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/pic_registers.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/uart_block.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"
#include "tests/platform/hw/fake_far_end.h"

namespace {

// On a clock that stands still: where the transmit block goes to the far
// end (when its millisecond has passed) would otherwise depend on the
// host's speed.
class PortTrace : public platformtest::clocked_machine {
  protected:
    void TearDown() override {
        host::stop_device_trace();
        clocked_machine::TearDown();
    }
    test::temp_dir dir;
};

TEST_F(PortTrace, NamesEachRegisterAsTheChipDoes) {
    platformtest::host_setting kinds("KESTREL_TRACE", "port,line");
    platformtest::host_setting file("KESTREL_TRACE_FILE", dir.file("trace.log"));
    host::start_device_trace();
    hw::attach_com(2, 0x2F8, 3, std::make_unique<test::fake_far_end>());
    hw::port_out(0x2FB, 0x83);  // DLAB on
    hw::port_out(0x2F8, 0x0C);
    hw::block_out(0x2F8, 1, 0x00);
    hw::block_out(0x2F8, 3, 0x03);  // DLAB off
    hw::block_out(0x2F8, 0, 'A');
    hw::block_in(0x2F8, 2);
    hw::port_in(0x2FD);
    hw::port_out(0x2FA, 0xC1);
    hw::port_out(hw::pic_mask_port, 0xF7);
    hw::port_out(hw::pic_command_port, hw::pic_non_specific_eoi);
    hw::port_in(0x0201);
    hw::detach_all_coms();
    host::stop_device_trace();

    std::string trace = dir.read("trace.log");
    // Without the process ids.
    std::string lines;
    for (std::size_t at = 0; at < trace.size();) {
        const std::size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        lines += line.substr(line.find(' ') + 1) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(lines,
              "port COM2 LCR <- 83\n"
              "port COM2 DLL <- 0C\n"
              "port COM2 DLM <- 00\n"
              "port COM2 LCR <- 03\n"
              "port COM2 THR <- 41\n"
              "port COM2 IIR -> 01\n"
              // The block goes to the far end at a later safe point.
              "line COM2 far end write 1: 41\n"
              "port COM2 LSR -> 60\n"
              "port COM2 FCR <- C1\n"
              "port PIC1 IMR <- F7\n"
              "port PIC1 OCW <- 20\n"
              "port 0201 -> FF\n");
}

TEST_F(PortTrace, OffWritesNothing) {
    platformtest::host_setting kinds("KESTREL_TRACE");
    platformtest::host_setting file("KESTREL_TRACE_FILE", dir.file("trace.log"));
    host::start_device_trace();
    hw::port_out(hw::pic_mask_port, 0xF7);
    host::trace_printf("not written");
    EXPECT_FALSE(dir.exists("trace.log"));
}

}  // namespace
