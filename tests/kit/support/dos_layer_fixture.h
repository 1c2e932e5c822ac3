// A test of a kit unit that works through the DOS layer: a working directory
// of its own, a manual clock, the layer set up without RETRY_COUNT, and its
// reports captured from trace_out.
#pragma once

#include <gtest/gtest.h>

#include "kit/clean_door.h"
#include "kit/door/door_state.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"
#include "support/temp_dir.h"
#include "support/text_capture.h"

namespace test {

class dos_layer_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        start_clean_door();
        host::set_clock(&clock);
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        trace.open_as_trace();
    }
    void TearDown() override {
        diag.trace_out = &rt::std_files.std_output;
        host::set_clock(nullptr);
        leave_clean_door();
    }

    work_dir dir;
    text_capture trace;  // what reaches trace_out
    host::manual_clock clock{2024, 3, 5, 12, 0, 0};
};

}  // namespace test
