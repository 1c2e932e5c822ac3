#include "platform/line/line_signals.h"

#include <signal.h>

#include <initializer_list>

namespace line {

namespace {

volatile sig_atomic_t received = 0;
// SIGHUPs counted by the handler, and how many of them were looked at.
volatile sig_atomic_t hangups = 0;
sig_atomic_t hangups_seen = 0;
bool installed = false;
terminal_hangup_test terminal_test = nullptr;

extern "C" void on_hangup_signal(int sig) {
    if (sig == SIGHUP) {
        hangups = hangups + 1;
        return;
    }
    if (received == 0) received = sig;
}

}  // namespace

void install_signal_handlers() {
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
    if (received == 0 && hangups != hangups_seen) {
        hangups_seen = hangups;
        if (terminal_test == nullptr || !terminal_test()) received = SIGHUP;
    }
    return received;
}

void set_terminal_hangup_test(terminal_hangup_test t) {
    terminal_test = t;
}

void clear_hangup_signal() {
    received = 0;
    hangups_seen = hangups;
}

void reset_signals() {
    clear_hangup_signal();
    terminal_test = nullptr;
}

}  // namespace line
