// A clean door for the file copy and the download security tests: a scratch
// directory that is the current directory, a local run whose screen is
// captured (the caller would receive the same bytes), a caller log, the DOS
// layer without RETRY_COUNT with its reports captured, and the display
// tests' manual clock, so that the three-second pause after a report costs
// no time and a prompt without a scripted key ends the call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/display/display_fixture.h"
#include "kit/output/output.h"
#include "kit/support/dos_layer.h"
#include "kit/support/heap_strings.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "support/text_capture.h"

namespace file_test {

class FileTest : public display_test::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        trace.open_as_trace();
        savestr(output.caller_log_name, dir.file("CALLER"));
    }
    void TearDown() override {
        bios::set_key_source(nullptr);
        the_typist().script.clear();
        dos::inject_error(dos::service::open, 0, 0);
        dos::inject_error(dos::service::create, 0, 0);
        dos::inject_error(dos::service::read, 0, 0);
        dos::inject_error(dos::service::write, 0, 0);
        dos::inject_error(dos::service::rename, 0, 0);
        free_str(output.caller_log_name);
        diag.trace_out = &rt::std_files.std_output;
        DisplayTest::TearDown();
    }
    // Keys typed one at a time, each once the door has idled waiting for it
    // (so none arrives while a prompt is still being shown).
    void type_slowly(std::string_view text) {
        typist& t = the_typist();
        t.script = text;
        t.clock = &clock;
        t.idles_seen = clock.idle_calls();
        bios::set_key_source([](bool) {
            typist& typing = the_typist();
            if (typing.script.empty() || bios::keys_waiting() != 0) return true;
            if (typing.clock->idle_calls() == typing.idles_seen) return true;
            bios::push_text(typing.script.substr(0, 1));
            typing.script.erase(0, 1);
            typing.idles_seen = typing.clock->idle_calls();
            return true;
        });
    }
    struct typist {
        std::string script;
        host::manual_clock* clock = nullptr;
        int idles_seen = 0;
    };
    static typist& the_typist() {
        static typist t;
        return t;
    }
    // The caller log so far ("" when nothing was logged).
    std::string caller_log() const { return dir.exists("CALLER") ? dir.read("CALLER") : ""; }

    test::text_capture trace;  // the DOS layer's reports
};

// One caller-log entry of log_message: six blanks and the text, padded or
// cut to 62 characters, then CR LF.
inline std::string logged(const std::string& text) {
    std::string e = ("      " + text).substr(0, 62);
    e.resize(62, ' ');
    return e + "\r\n";
}

}  // namespace file_test
