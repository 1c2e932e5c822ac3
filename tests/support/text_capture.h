// A run-time text file whose driver keeps every byte written to it in a
// string, for reading back what the door sent to trace_out, the local
// console or any other text device. Header-only, so that the fuzz targets,
// which are built from their one source, can use it too.
#pragma once

#include <string>

#include "kit/door/door_state.h"
#include "platform/rt/textfile.h"

namespace test {

namespace text_capture_driver {

// The string that f's user pointer names takes what f writes.
inline int keep(rt::text_file& f) {
    static_cast<std::string*>(f.user_ptr)
        ->append(reinterpret_cast<const char*>(f.buf_ptr), f.buf_pos);
    f.buf_pos = 0;
    return 0;
}

inline int open(rt::text_file& f) {
    f.in_out_func = keep;
    f.flush_func = keep;
    f.close_func = keep;
    return 0;
}

}  // namespace text_capture_driver

// Opens f for writing through a driver that appends what it writes to into
// (for text files the door owns, such as local_console).
inline void capture_into(rt::text_file& f, std::string& into) {
    rt::assign_driver(f, "", text_capture_driver::open);
    f.user_ptr = &into;
    rt::rewrite(f);
}

class text_capture {
  public:
    text_capture() = default;
    text_capture(const text_capture&) = delete;
    text_capture& operator=(const text_capture&) = delete;

    // Empties text and opens file for writing into it.
    void open() {
        text.clear();
        capture_into(file, text);
    }
    // open(), then trace_out names file until the test sets it back.
    void open_as_trace() {
        open();
        diag.trace_out = &file;
    }

    rt::text_file file;
    std::string text;
};

}  // namespace test
