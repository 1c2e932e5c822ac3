// KESTREL's entry: brings the layers up in their fixed order, none of them
// talking to the caller, then runs the door's main sequence, which always
// ends in close_door.
#include <cstdio>
#include <cstring>

#include "kit/console/local_video.h"
#include "kit/console/transcript.h"
#include "kit/door/close_door.h"
#include "kit/door/door_outcome.h"
#include "kit/door/door_state.h"
#include "kit/door/kit_init.h"
#include "kit/door/open_door.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/users_sys.h"
#include "kit/support/clocks.h"
#include "kit/support/door_log.h"
#include "main/kestrel_reset.h"
#include "main/ratio_checks.h"
#include "main/ratio_config.h"
#include "platform/dos/dos_system.h"
#include "platform/line/line_select.h"

namespace {

// The title: its first letter bright yellow, the rest bright white.
constexpr const char* title_line = "@X0EK@X0Festrel 1.5 of 06-25-1991";

// kestrel --help and kestrel --version: a word for the sysop at a shell,
// before any of the door starts (no fatal path, no $door.err).
constexpr const char* help_text =
    "Usage: kestrel CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
    "\n"
    "KESTREL enforces download ratios for a PCBoard-compatible BBS: it reads the\n"
    "caller's counters from PCBOARD.SYS and USERS.SYS in SYSTEM_DIR, checks the\n"
    "ratios of the caller's security level in CONFIG_FILE and hands the\n"
    "remaining download allowance back in both files. Exit code 0, or 99 after a\n"
    "fatal error (the reason is in $door.err).\n"
    "\n"
    "The caller's line (COM port n of PCBOARD.DAT) is chosen by KESTREL_COM<n>:\n"
    "  (unset) or stdio  the caller on standard input and output\n"
    "  fd:N[,telnet]     an inherited socket; ,telnet does the telnet layer and\n"
    "                    starts the negotiation, ,telnet-quiet when the BBS did it\n"
    "  tcp:HOST:PORT     connect out (telnet; ,raw for none)\n"
    "  unix:PATH         connect to a BBS host's UNIX socket (raw; ,telnet)\n"
    "  listen:[HOST:]PORT  wait for one telnet caller\n"
    "  /dev/ttyS0        a serial port and modem\n"
    "  none              nobody on the line\n"
    "Add ,utf8 for a caller whose terminal speaks UTF-8. A LOCAL run has no\n"
    "caller's line. On a BBS host, start the door with kestrel-node run.\n"
    "\n"
    "Other settings: KESTREL_DRIVE_<letter>, KESTREL_CONSOLE=tty|none,\n"
    "KESTREL_LOG=FILE (the door's own log), KESTREL_TRANSCRIPT=FILE (the local\n"
    "screen's text), KESTREL_OUTCOME=PROGRAM (run with the run's outcome as a\n"
    "JSON file), KESTREL_BAUD, KESTREL_ROWS,\n"
    "KESTREL_LPT<n>. See kestrel(1) and kestrel-node(1).\n";
constexpr const char* version_text = "kestrel 1.5 of 06-25-1991 (door kit 3.40 of 04-01-91)\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 &&
        (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(std::strcmp(argv[1], "--help") == 0 ? help_text : version_text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The run-time's own start (heap, standard input and output, the exit
    // chain) is in place before main; the command line is its last part.
    dos::set_arguments(argc, argv);
    // The serial ports' far ends (KESTREL_COM<n>) and the signals that end a
    // call: from here on no signal ends the door before its files are back.
    // A LOCAL run has no caller's line, so the sysop's terminal is free for
    // the local screen; a remote run may have its caller on that terminal.
    line::install_far_end_factory(remote_run_requested());
    video_init();
    set_program_reset(reset_kestrel);
    // The kit's look at the configuration's first line is made on the
    // door's own record of the file, which the header is then read from.
    set_config_opener(open_ratio_config_for_kit);
    kit_init();
    // The door log's writer goes on the exit chain before the error trap, so
    // that it runs after the trap on every way out.
    init_door_log();
    set_door_log_fields(ratio_log_fields);
    // Ahead of the log's writer on the exit chain, so that a program that
    // cannot be started is in the log's entry.
    init_door_outcome();
    init_transcript();

    open_door();
    door.door_name = "KESTREL";
    // The configuration file stays open from the kit's look at its first
    // line until its level table has been read.
    load_ratio_config();
    newline();
    load_users_sys();
    display_line(title_line);
    delay_ms(534);  // nothing is read from the caller or the keyboard meanwhile
    newline();
    enforce_level_table();
    close_door();
}
