#include "platform/screen/terminal.h"

// The curses macros (erase, clear, move, ...) would rewrite ordinary names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_video.h"
#include "platform/dos/dos_exec.h"
#include "platform/host/clock.h"
#include "platform/host/terminals.h"
#include "platform/hw/cpu.h"
#include "platform/hw/video_memory.h"
#include "platform/screen/cp437.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/screen_lib.h"

namespace video {

namespace {

// A redraw at most this often while the door is busy; at once when it waits.
constexpr std::int64_t redraw_interval_ms = 20;
// The terminal's keys are read at most this often at the safe points (each
// port access is one), unless the door waits for a key.
constexpr std::int64_t key_poll_interval_ms = 10;
// How long ncurses waits after ESC for the rest of a sequence it knows.
constexpr int curses_escape_delay_ms = 25;

// Key codes that ncurses assigns at run time to the modified cursor keys of
// the terminal description (Ctrl-Up and the like), with the plain key each
// stands for.
struct extra_key {
    int code;
    int plain;
};

// The console's state: whether it started and how, the terminal it draws on
// (or holds back for the line layer), what that terminal shows and can do,
// its keys, and what the line layer and the door have said.
struct console_state {
    bool started = false;
    bool active = false;
    bool suspended = false;
    // Whether tty_fd is in the host's idle set (see read_terminal_keys).
    bool tty_in_idle_set = false;
    SCREEN* term_screen = nullptr;
    FILE* tty_file = nullptr;
    int tty_fd = -1;
    bool colours = false;
    bool utf8 = false;
    bool cursor_visible = true;
    bios::cursor_position shown_cursor{0xFF, 0xFF};
    int pending_bells = 0;
    std::int64_t last_redraw_ms = 0;
    std::int64_t last_key_poll_ms = 0;
    key_decoder decoder{};
    std::vector<extra_key> extra_keys;
    // Whether the caller's line of this run could be on fd (the line layer
    // says; nothing without it).
    caller_line_test caller_line_possible = nullptr;
    // The door's writer for screen_sysop_note.
    sysop_note_writer note_writer = nullptr;
    // The controlling terminal while it waits to hear whether it is the
    // caller's line; -1 when none waits.
    int held_tty_fd = -1;
    // Whether the line layer has said where the caller's line is, and
    // whether standard error is (or, unsaid, may be) on it.
    bool line_settled = false;
    bool stderr_on_caller_line = false;
};
console_state console;

// The sysop's terminal runs on the host's time, whatever clock a test set.
std::int64_t now_ms() {
    return host::real_monotonic_ms();
}

bool same_terminal(int a, int b) {
    return host::same_terminal(a, b);
}

bool may_be_caller_line(int fd) {
    return console.caller_line_possible != nullptr && console.caller_line_possible(fd);
}

// The screen is in memory only: the sysop's reports go to standard error
// (the screen's own text only to a transcript), held back while standard
// error may still turn out to be the caller's line.
void start_sink() {
    if (console.line_settled && console.stderr_on_caller_line) {
        set_local_text_sink(false);
        return;
    }
    set_local_text_sink(true);
    if (!console.line_settled && may_be_caller_line(STDERR_FILENO)) hold_local_text_sink();
}

// The rows of the terminal on fd, for a screen that is not drawn yet.
int terminal_rows_of(int fd) {
    winsize w{};
    return ioctl(fd, TIOCGWINSZ, &w) == 0 ? int(w.ws_row) : 0;
}

// Whether the terminal has hung up (its window closed).
bool terminal_hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool codeset_is_utf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

// The terminal's character set: the user's locale; where none is set (C or
// POSIX), UTF-8, which every terminal of today speaks.
void choose_locale() {
    const char* cur = std::setlocale(LC_CTYPE, "");
    if (codeset_is_utf8()) return;
    if (cur == nullptr || std::strcmp(cur, "C") == 0 || std::strcmp(cur, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// PC colour numbers (blue is 1, red 4) to the terminal's.
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is the terminal's fixed pair, made grey on black: so grey on black
// takes 0 and black on black the pair that would have been grey's.
short pair_of(int fg, int bg) {
    const int n = bg * 8 + fg;
    if (n == 7) return 0;
    if (n == 0) return 7;
    return short(n);
}

void init_colour_pairs() {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
            const short p = pair_of(fg, bg);
            if (p != 0 && p < COLOR_PAIRS) init_pair(p, curses_colour[fg], curses_colour[bg]);
        }
}

void collect_extra_keys() {
    console.extra_keys.clear();
    struct base {
        const char* name;
        int plain;
    };
    const base bases[] = {{"kUP", KEY_UP},     {"kDN", KEY_DOWN},   {"kLFT", KEY_LEFT},
                          {"kRIT", KEY_RIGHT}, {"kHOM", KEY_HOME},  {"kEND", KEY_END},
                          {"kPRV", KEY_PPAGE}, {"kNXT", KEY_NPAGE}, {"kIC", KEY_IC},
                          {"kDC", KEY_DC}};
    for (const base& b : bases)
        for (int m = 2; m <= 8; ++m) {
            const std::string name = std::string(b.name) + char('0' + m);
            const char* seq = tigetstr(name.c_str());
            if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
            const int code = key_defined(seq);
            if (code > 0) console.extra_keys.push_back({code, b.plain});
        }
}

// What ncurses is given for a cell: the glyph of the byte, and the
// attribute as colour pair, bold and blink (or, on a monochrome screen,
// reverse, underline and invisible).
wchar_t glyph_of(std::uint8_t ch) {
    if (console.utf8) return wchar_t(cp437_unicode[ch]);
    if (ch >= 0x20 && ch < 0x7F) return wchar_t(ch);
    // A terminal that cannot show the glyphs gets the nearest ASCII.
    if (ch == 0xB3 || ch == 0xBA) return L'|';
    if (ch == 0xC4 || ch == 0xCD) return L'-';
    if (ch >= 0xB4 && ch <= 0xDA) return L'+';
    if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF)) return L'#';
    return ch == 0 ? L' ' : L'?';
}

void draw_cell(int row, int column, cell c) {
    const int fg = c.attr & 7;
    const int bg = (c.attr >> 4) & 7;
    attr_t a = A_NORMAL;
    short pair = 0;
    wchar_t text[2] = {glyph_of(c.ch), L'\0'};
    if (console.colours && video_mode() != mode_mono_text) {
        pair = pair_of(fg, bg);
        if (pair >= COLOR_PAIRS) pair = 0;
    } else if (bg != 0) {
        a |= A_REVERSE;
    } else if (fg == 1) {
        a |= A_UNDERLINE;
    } else if (fg == 0 && !(c.attr & 8)) {
        text[0] = L' ';
    }
    if (c.attr & 0x08) a |= A_BOLD;
    if (c.attr & 0x80) a |= A_BLINK;
    cchar_t cc{};
    setcchar(&cc, text, a, pair, nullptr);
    // The screen's last cell makes ncurses report that the cursor could not
    // move on; the cell is drawn all the same.
    mvwadd_wch(stdscr, row, column, &cc);
}

void read_terminal_keys(bool now) {
    const std::int64_t t = now_ms();
    if (now || t - console.last_key_poll_ms >= key_poll_interval_ms) {
        console.last_key_poll_ms = t;
        // Keys that find no room stay with the terminal until there is some.
        // Meanwhile the terminal is out of the idle set: its unread keys
        // would end every wait at once, and a wait would spin until the door
        // took keys again (the next read, which has room, puts it back).
        const bool room = bios::keys_waiting() + 8 < bios::key_buffer_size;
        if (room != console.tty_in_idle_set) {
            console.tty_in_idle_set = room;
            if (room) {
                host::add_idle_fd(console.tty_fd, POLLIN);
            } else {
                host::remove_idle_fd(console.tty_fd);
            }
        }
        bool first = true;
        while (bios::keys_waiting() + 8 < bios::key_buffer_size) {
            wint_t wc = 0;
            const int r = wget_wch(stdscr, &wc);
            if (r == ERR) {
                // No key at all: the terminal may have gone, and would then
                // wake every idle wait at once.
                if (first && terminal_hung_up(console.tty_fd)) {
                    screen_terminal_lost();
                    return;
                }
                break;
            }
            first = false;
            if (r != KEY_CODE_YES) {
                console.decoder.feed_char(char32_t(wc), t);
                continue;
            }
            if (int(wc) == KEY_RESIZE) {
                werase(stdscr);
                screen_redraw(true);
                continue;
            }
            int code = int(wc);
            for (const extra_key& k : console.extra_keys)
                if (k.code == code) code = k.plain;
            console.decoder.feed_curses_code(code, t);
        }
    }
    console.decoder.tick(t);
    for (std::uint16_t k : console.decoder.take()) bios::push_key(k);
}

bool terminal_key_source(bool waiting) {
    if (!console.active) return false;
    if (console.suspended) return true;
    read_terminal_keys(waiting);
    if (waiting) screen_redraw();
    return true;
}

bool open_terminal(int fd) {
    FILE* f = fdopen(fd, "r+");
    if (f == nullptr) {
        close(fd);
        return false;
    }
    choose_locale();
    // ncurses puts a handler of its own on SIGINT and SIGTERM where none is
    // set, which ends the process at once; what those signals do is not the
    // screen's business, so they are left as they were.
    struct sigaction old_int {
    }, old_term{};
    sigaction(SIGINT, nullptr, &old_int);
    sigaction(SIGTERM, nullptr, &old_term);
    SCREEN* s = newterm(nullptr, f, f);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (s == nullptr) {
        std::fclose(f);
        return false;
    }
    set_term(s);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    set_escdelay(curses_escape_delay_ms);
    console.colours = has_colors() && start_color() == OK;
    if (console.colours) init_colour_pairs();
    console.utf8 = codeset_is_utf8();
    if (!console.utf8) meta(stdscr, TRUE);
    const char* term = std::getenv("TERM");
    console.decoder =
        key_decoder(term != nullptr && std::strncmp(term, "linux", 5) == 0, !console.utf8);
    collect_extra_keys();

    console.term_screen = s;
    console.tty_file = f;
    console.tty_fd = fd;
    console.active = true;
    console.suspended = false;
    console.cursor_visible = true;
    console.shown_cursor = {0xFF, 0xFF};
    host::add_idle_fd(fd, POLLIN);
    console.tty_in_idle_set = true;
    cpu::add_device_pump(screen_pump);
    bios::set_key_source(terminal_key_source);
    // DOS runs its programs on this terminal.
    dos::set_exec_terminal({terminal_fd, screen_suspend, screen_resume});
    // Once: the exit handler is the host's, and outlasts a power-on reset.
    static bool exit_handler_added = false;
    if (!exit_handler_added) {
        exit_handler_added = true;
        std::atexit(screen_shutdown);
    }
    return true;
}

bool usable_terminal_type() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

console_choice choose_console(const char* setting, bool terminal_available,
                              bool terminal_is_caller_line) {
    if (setting != nullptr && strcasecmp(setting, "none") == 0) return console_choice::none;
    // "tty" and the default differ only in name: the caller's line is never
    // the sysop's screen.
    return terminal_available && !terminal_is_caller_line ? console_choice::tty
                                                          : console_choice::none;
}

void screen_startup() {
    if (console.started) return;
    console.started = true;
    const char* setting = std::getenv("KESTREL_CONSOLE");
    int fd = -1;
    bool available = false;
    if (setting == nullptr || strcasecmp(setting, "none") != 0) {
        fd = host::open_controlling_terminal();
        available = fd >= 0 && isatty(fd) && usable_terminal_type();
    }
    int held_rows = 0;
    if (choose_console(setting, available, false) == console_choice::tty) {
        if (may_be_caller_line(fd)) {
            // The caller may be on this very terminal: nothing is drawn on it
            // until the line layer knows.
            console.held_tty_fd = fd;
            held_rows = terminal_rows_of(fd);
        } else {
            open_terminal(fd);  // closes fd when it fails
        }
    } else if (fd >= 0) {
        close(fd);
    }
    set_rows(rows_from_setting(std::getenv("KESTREL_ROWS"), console.active ? LINES : held_rows));
    set_video_mode(console.active && !console.colours ? mode_mono_text : mode_colour_text);
    screen_lib_reset();
    if (console.active) {
        werase(stdscr);
        screen_redraw(true);
    } else {
        start_sink();
    }
}

void screen_open_memory(int rows) {
    screen_shutdown();
    console.started = true;
    set_rows(rows);
    set_video_mode(mode_colour_text);
    screen_lib_reset();
    bios::take_bell_requests();
    console.pending_bells = 0;
}

void screen_shutdown() {
    if (!console.active) return;
    console.active = false;
    console.suspended = false;
    bios::set_key_source(nullptr);
    cpu::remove_device_pump(screen_pump);
    host::remove_idle_fd(console.tty_fd);
    console.tty_in_idle_set = false;
    if (!isendwin()) endwin();
    delscreen(console.term_screen);
    console.term_screen = nullptr;
    std::fclose(console.tty_file);
    console.tty_file = nullptr;
    console.tty_fd = -1;
}

bool terminal_active() {
    return console.active;
}

int terminal_fd() {
    return console.active ? console.tty_fd : -1;
}

void screen_redraw(bool full) {
    if (!console.active || console.suspended) return;
    console.pending_bells += bios::take_bell_requests();
    const bios::cursor_position cur = bios::get_cursor_position();
    const bool cursor_moved =
        cur.row != console.shown_cursor.row || cur.column != console.shown_cursor.column;
    if (full) mark_all_dirty();
    if (!dirty() && !cursor_moved && console.pending_bells == 0) return;

    const int visible_rows = std::min(rows(), LINES);
    const int visible_columns = std::min(columns, COLS);
    if (dirty()) {
        const int last = std::min(last_dirty_row(), visible_rows - 1);
        for (int r = first_dirty_row(); r <= last; ++r)
            for (int c = 0; c < visible_columns; ++c) draw_cell(r, c, get_cell(r, c));
        clear_dirty();
    }
    const bool on_screen = cur.row < visible_rows && cur.column < visible_columns;
    if (on_screen) wmove(stdscr, cur.row, cur.column);
    if (on_screen != console.cursor_visible) {
        curs_set(on_screen ? 1 : 0);
        console.cursor_visible = on_screen;
    }
    if (full) clearok(curscr, TRUE);
    wrefresh(stdscr);
    if (console.pending_bells > 0) {
        beep();
        console.pending_bells = 0;
    }
    console.shown_cursor = cur;
    console.last_redraw_ms = now_ms();
}

void screen_pump() {
    if (!console.active || console.suspended) return;
    read_terminal_keys(false);
    const std::int64_t since = now_ms() - console.last_redraw_ms;
    if (since >= redraw_interval_ms) {
        screen_redraw();
    } else if (dirty() || bios::bell_requests_pending() ||
               bios::get_cursor_position().row != console.shown_cursor.row ||
               bios::get_cursor_position().column != console.shown_cursor.column) {
        // What the door wrote must not wait for its next key to be seen.
        host::wake_within(int(redraw_interval_ms - since));
    }
    // A lone ESC becomes the Esc key once its window has passed.
    if (console.decoder.waiting()) host::wake_within(key_decoder::escape_window_ms);
}

void screen_suspend() {
    if (!console.active || console.suspended) return;
    screen_redraw();
    endwin();
    console.suspended = true;
}

void screen_resume() {
    if (!console.active || !console.suspended) return;
    console.suspended = false;
    screen_redraw(true);
}

bool screen_console_is_caller_line(int fd) {
    if (console.active) return same_terminal(fd, console.tty_fd);
    const int t = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t < 0) return false;
    const bool same = same_terminal(fd, t);
    close(t);
    return same;
}

void set_caller_line_test(caller_line_test t) {
    console.caller_line_possible = t;
}

void screen_caller_line_settled(int in_fd, int out_fd) {
    const auto on_line = [&](int fd) {
        return host::same_channel(fd, in_fd) || host::same_channel(fd, out_fd);
    };
    if (console.held_tty_fd >= 0) {
        const int fd = console.held_tty_fd;
        console.held_tty_fd = -1;
        if (same_terminal(fd, in_fd) || same_terminal(fd, out_fd)) {
            close(fd);
        } else if (open_terminal(fd)) {
            // What the sink held is on the screen now.
            set_local_text_sink(false);
            werase(stdscr);
            screen_redraw(true);
            return;
        }
    }
    console.line_settled = true;
    console.stderr_on_caller_line = on_line(STDERR_FILENO);
    if (console.active &&
        (same_terminal(in_fd, console.tty_fd) || same_terminal(out_fd, console.tty_fd))) {
        screen_shutdown();
        start_sink();
        return;
    }
    if (console.active) return;
    if (console.stderr_on_caller_line) {
        set_local_text_sink(false);
    } else {
        release_local_text_sink(true);
    }
}

void screen_terminal_lost() {
    if (!console.active) return;
    const int fd = console.tty_fd;
    console.active = false;
    console.suspended = false;
    bios::set_key_source(nullptr);
    cpu::remove_device_pump(screen_pump);
    host::remove_idle_fd(fd);
    console.tty_in_idle_set = false;
    // Nothing more is written to a terminal that has gone.
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
    }
    if (!isendwin()) endwin();
    delscreen(console.term_screen);
    console.term_screen = nullptr;
    std::fclose(console.tty_file);
    console.tty_file = nullptr;
    console.tty_fd = -1;
    start_sink();
}

void screen_local_note(std::string_view line) {
    if (!console.active) local_text_note(line);
}

void set_sysop_note_writer(sysop_note_writer w) {
    console.note_writer = w;
}

void screen_sysop_note(std::string_view line) {
    if (console.note_writer == nullptr) {
        screen_local_note(line);
        return;
    }
    console.note_writer(line);
    flush_local_text_sink();
    screen_redraw();
}

void reset_console() {
    // The terminal is given back, and one held back for the line layer
    // closed, before their descriptors are forgotten.
    screen_shutdown();
    if (console.held_tty_fd >= 0) close(console.held_tty_fd);
    console = {};
}

}  // namespace video
