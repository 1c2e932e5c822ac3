#include "platform/bios/bios_printer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "platform/dos/dos_system.h"

namespace bios {

namespace {

constexpr std::uint8_t status_ready = printer_not_busy | printer_selected;

struct printer_port {
    bool usable = false;  // false: no setting, or it failed; every call times out
    int fd = -1;
    FILE* pipe = nullptr;  // set for "|command"
};

// The printers' state: each port opened at its first use, by its number.
struct printer_state {
    std::map<std::uint16_t, printer_port> table;
};
printer_state printers;

std::string setting_name(std::uint16_t printer) {
    return "KESTREL_LPT" + std::to_string(std::uint32_t(printer) + 1);
}

void close_port(printer_port& p) {
    if (p.pipe != nullptr) {
        pclose(p.pipe);
    } else if (p.fd >= 0) {
        ::close(p.fd);
    }
    p = printer_port{};
}

printer_port open_port(std::uint16_t printer) {
    printer_port p;
    const std::string setting = dos::getenv(setting_name(printer));
    if (setting.empty()) return p;
    if (setting[0] == '|') {
        const std::string command = setting.substr(1);
        if (command.empty()) return p;
        p.pipe = popen(command.c_str(), "we");
        if (p.pipe == nullptr) return p;
        p.fd = fileno(p.pipe);
    } else {
        p.fd = ::open(setting.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (p.fd < 0) return p;
    }
    p.usable = true;
    return p;
}

printer_port& port(std::uint16_t printer) {
    auto& table = printers.table;
    auto it = table.find(printer);
    if (it == table.end()) it = table.emplace(printer, open_port(printer)).first;
    return it->second;
}

// One byte to the descriptor. A command that has gone away must not end the
// door by SIGPIPE: the signal is held while writing and a pending one taken.
bool write_byte(int fd, std::uint8_t ch) {
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    ssize_t n;
    do {
        n = ::write(fd, &ch, 1);
    } while (n < 0 && errno == EINTR);
    const bool broken = n < 0 && errno == EPIPE;
    if (broken && !was_pending) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return n == 1;
}

}  // namespace

std::uint8_t print_char(std::uint16_t printer, std::uint8_t ch) {
    printer_port& p = port(printer);
    if (!p.usable) return printer_time_out;
    if (!write_byte(p.fd, ch)) {
        // A full disk or a command that stopped reading: the printer is gone
        // for the rest of the run (until close_printers).
        close_port(p);
        return printer_time_out | printer_io_error;
    }
    return status_ready;
}

std::uint8_t printer_status(std::uint16_t printer) {
    return port(printer).usable ? status_ready : printer_time_out;
}

void printer_service(cpu::registers& r) {
    const auto function = static_cast<std::uint8_t>(r.ax >> 8);
    std::uint8_t status;
    switch (function) {
        case 0x00:
            status = print_char(r.dx, static_cast<std::uint8_t>(r.ax & 0xFF));
            break;
        case 0x01:
        case 0x02:
            status = printer_status(r.dx);
            break;
        default:
            return;
    }
    r.ax = std::uint16_t(status << 8 | (r.ax & 0xFF));
}

void close_printers() {
    for (auto& [number, p] : printers.table) close_port(p);
    printers = {};
}

}  // namespace bios
