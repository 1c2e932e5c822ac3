#include "platform/line/line_select.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include "platform/dos/dos_system.h"
#include "platform/host/terminals.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_listen.h"
#include "platform/line/line_signals.h"
#include "platform/line/line_stdio.h"
#include "platform/line/line_tcp.h"
#include "platform/line/line_tty.h"
#include "platform/line/line_unix.h"
#include "platform/screen/terminal.h"

namespace line {

namespace {

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool valid_port(std::string_view s) {
    if (!all_digits(s) || s.size() > 5) return false;
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v >= 1 && v <= 65535;
}

// The far end's options as the choice has them.
fd_far_end::options line_options(const far_end_choice& c) {
    fd_far_end::options opt;
    opt.telnet = c.telnet;
    opt.offer = c.telnet && c.offer;
    opt.utf8 = c.utf8;
    return opt;
}

far_end_choice failed(std::string text) {
    far_end_choice c;
    c.error = std::move(text);
    return c;
}

// Splits "[HOST:]PORT" ("[::1]:23" for an IPv6 address). Returns false when
// the text has no port.
bool split_host_port(std::string_view s, bool host_needed, far_end_choice& c) {
    std::string_view host, port;
    if (!s.empty() && s.front() == '[') {
        const std::size_t close = s.find(']');
        if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return false;
        host = s.substr(1, close - 1);
        port = s.substr(close + 2);
    } else {
        const std::size_t colon = s.rfind(':');
        if (colon == std::string_view::npos) {
            port = s;
        } else {
            host = s.substr(0, colon);
            port = s.substr(colon + 1);
        }
    }
    if ((host_needed || s.find(':') != std::string_view::npos) && host.empty()) return false;
    if (!valid_port(port)) return false;
    c.host = std::string(host);
    c.port = std::string(port);
    return true;
}

// A port's inherited descriptor (fd:N) as the door found it at its start,
// before it opened anything of its own that could take that number: the
// setting it was read for and the descriptor's status flags (-1: not open).
struct inherited_line {
    bool taken = false;
    std::string setting;
    int flags = -1;
};

// The line layer's state: whether the run has a caller on the line, the
// terminal the door was started from, and the inherited descriptors.
struct line_select_state {
    bool remote = true;
    // The controlling terminal as the door found it, kept open to see it
    // hang up; whether the caller's line is (or may be) that terminal.
    int sysop_tty = -1;
    bool caller_on_sysop_tty = false;
    // By port number.
    std::array<inherited_line, hw::max_com + 1> inherited_lines;
};
line_select_state session;

bool descriptor_open(int fd) {
    return fcntl(fd, F_GETFL) >= 0;
}

// The caller's line is open on in_fd and out_fd (-1: on no descriptor that
// could be a terminal of ours).
void settle(int in_fd, int out_fd) {
    // One descriptor both ways is one line: every test below asks whether
    // either of the two is something, so the second would only repeat the
    // first one's look at the descriptor.
    if (out_fd == in_fd) out_fd = -1;
    session.caller_on_sysop_tty =
        session.sysop_tty >= 0 && (host::same_terminal(in_fd, session.sysop_tty) ||
                                   host::same_terminal(out_fd, session.sysop_tty));
    video::screen_caller_line_settled(in_fd, out_fd);
}

// A far end that cannot be had: the reason stays with the port.
std::nullptr_t fault(int com, const std::string& text) {
    hw::report_far_end_fault(com, text);
    return nullptr;
}

// A SIGHUP while the caller is elsewhere, and the terminal the door was
// started from has hung up: the sysop's window went, not the caller.
bool sysop_terminal_hung_up() {
    if (session.sysop_tty < 0 || session.caller_on_sysop_tty) return false;
    pollfd p{session.sysop_tty, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
    video::screen_terminal_lost();
    return true;
}

}  // namespace

far_end_choice parse_far_end(std::string_view setting) {
    far_end_choice c;
    if (setting.empty()) {
        c.kind = far_end_kind::stdio;
        return c;
    }
    if (setting.front() == '/') {
        c.kind = far_end_kind::tty;
        c.path = std::string(setting);
        return c;
    }
    std::string_view body = setting;
    const std::size_t comma = body.find(',');
    // The telnet word given (telnet, telnet-quiet or raw), if any.
    std::string_view telnet_word;
    if (comma != std::string_view::npos) {
        std::string_view list = body.substr(comma + 1);
        body = body.substr(0, comma);
        for (;;) {
            const std::size_t next = list.find(',');
            const std::string_view option = list.substr(0, next);
            if (same_word(option, "telnet") || same_word(option, "telnet-quiet") ||
                same_word(option, "raw")) {
                if (!telnet_word.empty())
                    return failed(std::string(telnet_word) + " and " + std::string(option) +
                                  " together (one of telnet, telnet-quiet or raw)");
                telnet_word = option;
            } else if (same_word(option, "utf8")) {
                if (c.utf8) return failed("utf8 given twice");
                c.utf8 = true;
            } else if (option.empty()) {
                return failed("an empty option (a comma too many)");
            } else {
                return failed("unknown option \"" + std::string(option) +
                              "\" (telnet, telnet-quiet, raw or utf8, separated by commas)");
            }
            if (next == std::string_view::npos) break;
            list = list.substr(next + 1);
        }
    }
    const std::size_t colon = body.find(':');
    const std::string_view word = body.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : body.substr(colon + 1);

    if (same_word(word, "none") && colon == std::string_view::npos &&
        comma == std::string_view::npos)
        return c;
    if (same_word(word, "stdio") && colon == std::string_view::npos) {
        c.kind = far_end_kind::stdio;
    } else if (same_word(word, "fd") && colon != std::string_view::npos) {
        if (!all_digits(rest) || rest.size() > 9) return failed("bad descriptor number");
        c.kind = far_end_kind::fd;
        c.fd = 0;
        for (char d : rest) c.fd = c.fd * 10 + (d - '0');
    } else if (same_word(word, "tcp") && colon != std::string_view::npos) {
        if (!split_host_port(rest, true, c)) return failed("expected tcp:HOST:PORT");
        c.kind = far_end_kind::tcp;
        c.telnet = true;
    } else if (same_word(word, "unix") && colon != std::string_view::npos) {
        if (rest.empty()) return failed("expected unix:PATH");
        c.kind = far_end_kind::unix_socket;
        c.path = std::string(rest);
    } else if (same_word(word, "listen") && colon != std::string_view::npos) {
        if (!split_host_port(rest, false, c)) return failed("expected listen:[HOST:]PORT");
        c.kind = far_end_kind::listen;
        c.telnet = true;
    } else {
        return failed(
            "unknown far end (stdio, fd:N, tcp:HOST:PORT, unix:PATH, listen:[HOST:]PORT, a "
            "device path or none)");
    }
    if (!telnet_word.empty()) c.telnet = !same_word(telnet_word, "raw");
    c.offer = c.telnet && !same_word(telnet_word, "telnet-quiet");
    return c;
}

void set_remote_run(bool r) {
    session.remote = r;
}

bool remote_run() {
    return session.remote;
}

bool may_be_caller_line(int fd) {
    if (!session.remote || fd < 0) return false;
    // Every port without a setting means standard input and output: they
    // are compared with fd once. fd itself is asked of the host once.
    bool stdio_compared = false;
    host::channel asked;
    const auto same = [&](int other) {
        if (asked.fd < 0) asked = host::channel_of(fd);
        if (!asked.open) return false;
        host::channel c = host::channel_of(other);
        return host::same_channel(asked, c);
    };
    for (int com = 1; com <= hw::max_com; ++com) {
        const std::string setting = dos::getenv("KESTREL_COM" + std::to_string(com));
        far_end_choice c = parse_far_end(setting);
        // A setting that is not understood may have meant the caller on
        // standard input and output.
        if (!c.error.empty()) c.kind = far_end_kind::stdio;
        switch (c.kind) {
            case far_end_kind::stdio:
                if (stdio_compared) break;
                stdio_compared = true;
                if (same(STDIN_FILENO) || same(STDOUT_FILENO)) return true;
                break;
            case far_end_kind::fd:
                if (c.fd >= 0 && same(c.fd)) return true;
                break;
            case far_end_kind::tty:
                if (host::path_is_terminal_of(c.path.c_str(), fd)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

std::unique_ptr<hw::serial_far_end> far_end_for(int com) {
    install_signal_handlers();
    // A LOCAL run has nobody on the line.
    if (!session.remote) return nullptr;
    const std::string name = "KESTREL_COM" + std::to_string(com);
    const std::string setting = dos::getenv(name);
    const far_end_choice c = parse_far_end(setting);
    const std::string where = name + "=" + setting + ": ";
    if (!c.error.empty()) {
        // It may have meant the caller on standard input and output: nothing
        // of the sysop's goes there.
        settle(STDIN_FILENO, STDOUT_FILENO);
        return fault(com, where + c.error);
    }
    std::string error;
    switch (c.kind) {
        case far_end_kind::none:
            settle(-1, -1);
            return nullptr;
        case far_end_kind::stdio: {
            const std::string which = setting.empty()
                                          ? "no " + name +
                                                " setting, so the caller is on standard input "
                                                "and output, but "
                                          : where;
            if (!descriptor_open(STDIN_FILENO) || !descriptor_open(STDOUT_FILENO)) {
                settle(-1, -1);
                return fault(com, which + "standard input or output is not open");
            }
            settle(STDIN_FILENO, STDOUT_FILENO);
            if (!c.telnet) return open_stdio(c.utf8);
            fd_far_end::options opt = line_options(c);
            opt.own = false;
            return std::make_unique<fd_far_end>(STDIN_FILENO, STDOUT_FILENO, opt);
        }
        case far_end_kind::fd: {
            const bool inherited = com >= 1 && com <= hw::max_com &&
                                   session.inherited_lines[std::size_t(com)].taken &&
                                   session.inherited_lines[std::size_t(com)].setting == setting;
            const int flags =
                inherited ? session.inherited_lines[std::size_t(com)].flags : fcntl(c.fd, F_GETFL);
            if (flags < 0) {
                settle(-1, -1);
                return fault(com, where + "descriptor " + std::to_string(c.fd) + " is not open");
            }
            settle(c.fd, c.fd);
            fd_far_end::options opt = line_options(c);
            opt.own = c.fd > 2;
            opt.in_flags = flags;
            return std::make_unique<fd_far_end>(c.fd, c.fd, opt);
        }
        case far_end_kind::tcp: {
            settle(-1, -1);
            auto f = connect_tcp(c.host, c.port, line_options(c), error);
            if (!f) return fault(com, where + error);
            return f;
        }
        case far_end_kind::unix_socket: {
            settle(-1, -1);
            auto f = connect_unix(c.path, line_options(c), error);
            if (!f) return fault(com, where + error);
            return f;
        }
        case far_end_kind::listen: {
            listener l;
            settle(-1, -1);
            if (!l.open(c.host, c.port, error)) return fault(com, where + error);
            video::screen_sysop_note(
                where + "waiting for a caller on " +
                (c.host.empty() ? std::string("every address, port ") : c.host + " port ") +
                std::to_string(l.port()));
            // A caller who never came is a call that ended, not a wrong setting.
            return l.accept_caller(-1, line_options(c));
        }
        case far_end_kind::tty: {
            auto f = tty_far_end::open(c.path, error);
            if (!f) {
                settle(-1, -1);
                return fault(com, where + error);
            }
            settle(f->poll_fd(), f->poll_fd());
            return f;
        }
    }
    return nullptr;
}

void reset_line_select() {
    if (session.sysop_tty >= 0) close(session.sysop_tty);
    session = {};
}

void install_far_end_factory(bool remote_run) {
    session.remote = remote_run;
    // A descriptor the BBS did not hand over may be one of the door's own
    // by the time the port opens (the terminal below, a file): whether it
    // is there is asked now, before the door opens anything.
    for (int com = 1; session.remote && com <= hw::max_com; ++com) {
        const std::string setting = dos::getenv("KESTREL_COM" + std::to_string(com));
        const far_end_choice c = parse_far_end(setting);
        if (c.kind != far_end_kind::fd || !c.error.empty()) continue;
        session.inherited_lines[std::size_t(com)] = {true, setting, fcntl(c.fd, F_GETFL)};
    }
    install_signal_handlers();
    hw::set_far_end_factory(&far_end_for);
    // With KESTREL_CONSOLE=none the door has no terminal of the sysop's to
    // lose, and leaves the one it may have been started from alone.
    const bool console_none = video::choose_console(std::getenv("KESTREL_CONSOLE"), true, false) ==
                              video::console_choice::none;
    if (session.sysop_tty < 0 && !console_none)
        session.sysop_tty = host::open_controlling_terminal();
    session.caller_on_sysop_tty = session.sysop_tty >= 0 && may_be_caller_line(session.sysop_tty);
    set_terminal_hangup_test(&sysop_terminal_hung_up);
    video::set_caller_line_test(&may_be_caller_line);
}

}  // namespace line
