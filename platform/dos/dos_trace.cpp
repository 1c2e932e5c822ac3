// The DOS file services with the dos trace: each call, its arguments and
// what it returned (AX, DX:AX for a seek, or the error code), one line.

#include <cstdio>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_untraced.h"
#include "platform/host/device_trace.h"

namespace dos {

namespace {

// The result as the trace shows it; the call already in `call`.
[[gnu::cold]] void trace_result(const char* call, const result& r, bool position = false) {
    // Carry is tested first because on failure AX holds the error code, not a count or position,
    // even for a seek. The call text is passed as a %s argument and never as the format, so a
    // percent sign in a file name prints as it stands.
    if (r.carry) {
        host::trace_printf("dos %s -> error %u", call, unsigned(r.ax));
    } else if (position) {
        // A position needs both registers: DX 1 and AX 2 give 1 * 65536 + 2 = 65538, where AX
        // alone would show 2.
        host::trace_printf("dos %s -> %lu", call, static_cast<unsigned long>(r.dx_ax()));
    } else {
        host::trace_printf("dos %s -> %u", call, unsigned(r.ax));
    }
}

// "NAME" for the trace, cut at a length the line has room for.
struct quoted {
    // Room for 150 characters of the name, two quotes and the terminating zero: 153 bytes at most.
    char text[160];
    explicit quoted(std::string_view name) {
        // The precision bounds the read as well as the output, since a string_view need not end in
        // a zero. A longer name is cut without any mark.
        std::snprintf(text, sizeof text, "\"%.*s\"", int(name.size() < 150 ? name.size() : 150),
                      name.data());
    }
};

bool on() {
    return host::tracing(host::trace_dos);
}

}  // namespace

// The service runs first and its result is returned unchanged, so tracing only adds the line. The
// wrappers below keep the same order.
result open(std::string_view name, std::uint8_t mode) {
    const result r = open_untraced(name, mode);
    if (on()) [[unlikely]] {
        char call[200];
        // The quoted temporary lives until the end of the full expression, so its text is still
        // valid while snprintf reads it.
        std::snprintf(call, sizeof call, "3Dh open %s mode %02X", quoted(name).text, mode);
        trace_result(call, r);
    }
    return r;
}

result create(std::string_view name, std::uint16_t attributes) {
    const result r = create_untraced(name, attributes);
    if (on()) [[unlikely]] {
        char call[200];
        // 02 is a minimum width: attributes above FF print three or four digits, which the buffer
        // also has room for.
        std::snprintf(call, sizeof call, "3Ch create %s attributes %02X", quoted(name).text,
                      unsigned(attributes));
        trace_result(call, r);
    }
    return r;
}

result create_new(std::string_view name, std::uint16_t attributes) {
    const result r = create_new_untraced(name, attributes);
    if (on()) [[unlikely]] {
        char call[200];
        std::snprintf(call, sizeof call, "5Bh create new %s attributes %02X", quoted(name).text,
                      unsigned(attributes));
        trace_result(call, r);
    }
    return r;
}

result create_temporary(std::string_view directory, std::uint16_t attributes, std::string& name) {
    const result r = create_temporary_untraced(directory, attributes, name);
    if (on()) [[unlikely]] {
        // Two quoted names take up to 304 characters, hence the larger buffer.
        char call[360];
        // The name is an output of the call, so it is read only after the service has run; on
        // failure an empty name is shown instead of whatever the caller's string holds.
        std::snprintf(call, sizeof call, "5Ah create temporary in %s: %s", quoted(directory).text,
                      quoted(r.carry ? std::string_view() : std::string_view(name)).text);
        trace_result(call, r);
    }
    return r;
}

result close(std::uint16_t handle) {
    const result r = close_untraced(handle);
    if (on()) [[unlikely]] {
        char call[40];
        std::snprintf(call, sizeof call, "3Eh close %u", unsigned(handle));
        trace_result(call, r);
    }
    return r;
}

result read(std::uint16_t handle, void* buffer, std::uint16_t count) {
    const result r = read_untraced(handle, buffer, count);
    if (on()) [[unlikely]] {
        char call[60];
        // Shows the count asked for; the result after the arrow is AX, so a short read appears as
        // two different numbers. The data itself is not traced.
        std::snprintf(call, sizeof call, "3Fh read %u, %u bytes", unsigned(handle),
                      unsigned(count));
        trace_result(call, r);
    }
    return r;
}

result write(std::uint16_t handle, const void* buffer, std::uint16_t count) {
    const result r = write_untraced(handle, buffer, count);
    if (on()) [[unlikely]] {
        char call[60];
        std::snprintf(call, sizeof call, "40h write %u, %u bytes", unsigned(handle),
                      unsigned(count));
        trace_result(call, r);
    }
    return r;
}

result lseek(std::uint16_t handle, std::int32_t offset, std::uint8_t method) {
    const result r = lseek_untraced(handle, offset, method);
    if (on()) [[unlikely]] {
        // The offset is signed and printed so: a seek back by 10 shows as -10.
        char call[80];
        std::snprintf(call, sizeof call, "42h seek %u to %ld from %u", unsigned(handle),
                      long(offset), unsigned(method));
        // The true selects the DX:AX form, as a file position can exceed 16 bits.
        trace_result(call, r, true);
    }
    return r;
}

result lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, bool unlock) {
    const result r = lock_untraced(handle, offset, length, unlock);
    if (on()) [[unlikely]] {
        // The length is printed before the offset, the reverse of the parameter order.
        char call[80];
        std::snprintf(call, sizeof call, "5Ch %s %u, %lu bytes at %lu", unlock ? "unlock" : "lock",
                      unsigned(handle), static_cast<unsigned long>(length),
                      static_cast<unsigned long>(offset));
        trace_result(call, r);
    }
    return r;
}

result remove(std::string_view name) {
    const result r = remove_untraced(name);
    if (on()) [[unlikely]] {
        char call[200];
        std::snprintf(call, sizeof call, "41h delete %s", quoted(name).text);
        trace_result(call, r);
    }
    return r;
}

result rename(std::string_view from, std::string_view to) {
    const result r = rename_untraced(from, to);
    if (on()) [[unlikely]] {
        char call[360];
        std::snprintf(call, sizeof call, "56h rename %s to %s", quoted(from).text, quoted(to).text);
        trace_result(call, r);
    }
    return r;
}

result replace(std::string_view from, std::string_view to) {
    const result r = replace_untraced(from, to);
    if (on()) [[unlikely]] {
        char call[360];
        // The file being replaced is named first, so the arguments are swapped against the
        // parameters.
        std::snprintf(call, sizeof call, "replace %s with %s", quoted(to).text, quoted(from).text);
        trace_result(call, r);
    }
    return r;
}

}  // namespace dos
