#include "platform/line/line_select.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_listen.h"
#include "platform/line/line_signals.h"
#include "platform/line/line_stdio.h"
#include "platform/line/line_tcp.h"
#include "platform/line/line_tty.h"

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

void say(const std::string& text) {
    const std::string line = text + "\n";
    const ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
    (void)r;
}

}  // namespace

far_end_choice parse_far_end(std::string_view setting, bool stdin_is_terminal) {
    far_end_choice c;
    if (setting.empty()) {
        c.kind = stdin_is_terminal ? far_end_kind::none : far_end_kind::stdio;
        return c;
    }
    if (setting.front() == '/') {
        c.kind = far_end_kind::tty;
        c.path = std::string(setting);
        return c;
    }
    std::string_view body = setting;
    std::string_view option;
    if (const std::size_t comma = body.find(','); comma != std::string_view::npos) {
        option = body.substr(comma + 1);
        body = body.substr(0, comma);
        if (!same_word(option, "telnet") && !same_word(option, "raw"))
            return failed("unknown option \"" + std::string(option) + "\"");
    }
    const std::size_t colon = body.find(':');
    const std::string_view word = body.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : body.substr(colon + 1);

    if (same_word(word, "none") && colon == std::string_view::npos && option.empty()) return c;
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
    } else if (same_word(word, "listen") && colon != std::string_view::npos) {
        if (!split_host_port(rest, false, c)) return failed("expected listen:[HOST:]PORT");
        c.kind = far_end_kind::listen;
        c.telnet = true;
    } else {
        return failed("unknown far end");
    }
    if (!option.empty()) c.telnet = same_word(option, "telnet");
    return c;
}

std::unique_ptr<hw::serial_far_end> far_end_for(int com) {
    install_signal_handlers();
    const std::string name = "KESTREL_COM" + std::to_string(com);
    const std::string setting = dos::getenv(name);
    const far_end_choice c = parse_far_end(setting, isatty(STDIN_FILENO) == 1);
    const std::string where = name + "=" + setting + ": ";
    if (!c.error.empty()) {
        say(where + c.error + "; the port has no far end");
        return nullptr;
    }
    std::string error;
    switch (c.kind) {
        case far_end_kind::none:
            return nullptr;
        case far_end_kind::stdio: {
            if (!c.telnet) return open_stdio();
            fd_far_end::options opt;
            opt.telnet = true;
            opt.own = false;
            return std::make_unique<fd_far_end>(STDIN_FILENO, STDOUT_FILENO, opt);
        }
        case far_end_kind::fd: {
            if (fcntl(c.fd, F_GETFD) < 0) {
                say(where + "descriptor " + std::to_string(c.fd) + " is not open");
                return nullptr;
            }
            fd_far_end::options opt;
            opt.telnet = c.telnet;
            opt.own = c.fd > 2;
            return std::make_unique<fd_far_end>(c.fd, c.fd, opt);
        }
        case far_end_kind::tcp: {
            auto f = connect_tcp(c.host, c.port, c.telnet, error);
            if (!f) say(where + error);
            return f;
        }
        case far_end_kind::listen: {
            listener l;
            if (!l.open(c.host, c.port, error)) {
                say(where + error);
                return nullptr;
            }
            say(where + "waiting for a caller on port " + std::to_string(l.port()));
            auto f = l.accept_caller(-1, c.telnet);
            if (!f) say(where + "no caller came");
            return f;
        }
        case far_end_kind::tty: {
            auto f = tty_far_end::open(c.path, error);
            if (!f) say(where + error);
            return f;
        }
    }
    return nullptr;
}

void install_far_end_factory() {
    install_signal_handlers();
    hw::set_far_end_factory(&far_end_for);
}

}  // namespace line
