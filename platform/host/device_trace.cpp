#include "platform/host/device_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace host {

// Constant-initialised: the trace starts during the static initialisation
// below, which must not find it set back afterwards.
constinit device_trace_state detail::trace;

std::uint8_t parse_trace_kinds(const char* setting) {
    if (setting == nullptr) return 0;
    static constexpr struct {
        std::string_view name;
        std::uint8_t kind;
    } names[] = {{"port", trace_port}, {"irq", trace_irq},   {"int", trace_int},
                 {"dos", trace_dos},   {"line", trace_line}, {"all", 0x1F}};
    std::uint8_t kinds = 0;
    std::string_view rest(setting);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        for (const auto& n : names)
            if (word == n.name) kinds = std::uint8_t(kinds | n.kind);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return kinds;
}

void start_device_trace() {
    stop_device_trace();
    const std::uint8_t kinds = parse_trace_kinds(std::getenv("KESTREL_TRACE"));
    if (kinds == 0) return;
    const char* path = std::getenv("KESTREL_TRACE_FILE");
    if (path == nullptr || *path == '\0') path = "kestrel-trace.log";
    detail::trace.trace_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (detail::trace.trace_fd < 0) return;
    detail::trace.trace_kinds = kinds;
}

namespace {
// The program's machine is never powered on again: its trace starts with the
// process, before the first access.
[[maybe_unused]] const bool started_with_the_process = [] {
    start_device_trace();
    return true;
}();
}  // namespace

void stop_device_trace() {
    // The file is the host's to let go; the rest is plain state.
    if (detail::trace.trace_fd >= 0) ::close(detail::trace.trace_fd);
    detail::trace = {};
}

void trace_printf(const char* format, ...) {
    if (detail::trace.trace_fd < 0) return;
    char line[512];
    int n = std::snprintf(line, sizeof line, "%ld ", long(::getpid()));
    if (n < 0) return;
    va_list args;
    va_start(args, format);
    const int m = std::vsnprintf(line + n, sizeof line - std::size_t(n) - 1, format, args);
    va_end(args);
    if (m < 0) return;
    std::size_t len = std::strlen(line);
    line[len++] = '\n';
    // One write per line, so that the lines of several nodes do not mix;
    // a trace that cannot be written is not worth holding the door for.
    while (::write(detail::trace.trace_fd, line, len) < 0 && errno == EINTR) {
    }
}

void trace_hex(char* out, std::size_t size, const void* bytes, std::size_t count) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    int n = std::snprintf(out, size, " %zu:", count);
    const std::size_t shown = count < 16 ? count : 16;
    for (std::size_t i = 0; i < shown && n > 0 && std::size_t(n) < size; ++i)
        n += std::snprintf(out + n, size - std::size_t(n), " %02X", b[i]);
    if (count > shown && n > 0 && std::size_t(n) < size)
        std::snprintf(out + n, size - std::size_t(n), " ...");
}

}  // namespace host
