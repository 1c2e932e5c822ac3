#include "platform/line/line_signals.h"

#include <signal.h>

#include <initializer_list>

namespace line {

namespace {

// The signals that arrived and what the door made of them. The handler
// touches only the two volatile fields.
struct signal_state {
    volatile sig_atomic_t received = 0;
    // SIGHUPs counted by the handler, and how many of them were looked at.
    volatile sig_atomic_t hangups = 0;
    sig_atomic_t hangups_seen = 0;
    terminal_hangup_test terminal_test = nullptr;
};
constinit signal_state signals;

extern "C" void on_hangup_signal(int sig) {
    if (sig == SIGHUP) {
        signals.hangups = signals.hangups + 1;
        return;
    }
    if (signals.received == 0) signals.received = sig;
}

}  // namespace

void install_signal_handlers() {
    // Once: the dispositions are the process's, and outlast a power-on reset.
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    // SA_RESTART keeps the door's file reads and writes from failing with
    // EINTR; the waits that must notice the signal (poll) are never restarted.
    struct sigaction catcher {};
    catcher.sa_handler = on_hangup_signal;
    sigemptyset(&catcher.sa_mask);
    catcher.sa_flags = SA_RESTART;
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &catcher, nullptr);
}

int hangup_signal() {
    if (signals.received == 0 && signals.hangups != signals.hangups_seen) {
        signals.hangups_seen = signals.hangups;
        if (signals.terminal_test == nullptr || !signals.terminal_test()) signals.received = SIGHUP;
    }
    return signals.received;
}

void set_terminal_hangup_test(terminal_hangup_test t) {
    signals.terminal_test = t;
}

void clear_hangup_signal() {
    signals.received = 0;
    signals.hangups_seen = signals.hangups;
}

void reset_signals() {
    // Every SIGHUP counted so far counts as looked at, as after
    // clear_hangup_signal: the count starts again from nothing.
    signals = {};
}

}  // namespace line
