#include "kit/display/display_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/console/sysop_keys.h"
#include "kit/display/display_name.h"
#include "kit/input/commands.h"
#include "kit/input/keys.h"
#include "kit/input/prompts.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/support/dos_layer.h"
#include "kit/support/texts.h"

namespace {

constexpr char cr = 13;
constexpr char lf = 10;
constexpr char sub = 26;

// The buffer takes a quarter of the largest free block, 4096 bytes at most.
constexpr std::uint32_t buffer_max = 4096;

// One display_file call. Calls nest (a prompt inside a help file, a sysop key
// during a display), each with its own.
struct display_state {
    std::int16_t handle = -1;
    std::uint8_t mode = display_ordinary;
    std::uint8_t* buffer = nullptr;
    std::uint16_t size = 0;
    // Bytes from the last read (0 ends the loop, -1 a failed read) and the
    // next byte to take, from 1; position beyond count asks for a read.
    std::int16_t count = 1;
    std::uint16_t position = 2;
    string255 line;
    bool macros_on = true;
    bool showing = true;
    pstring<40> help_topic;
};

// Back to the top of the file; the next byte asks for a fresh read.
void rewind(display_state& s) {
    dos_lseek(s.handle, 0, 0);
    s.count = 1;
    s.position = 2;
}

void help_line(display_state& s, const string255& line) {
    if (!s.showing) {
        // A topic header is ":" and the topic's name; the topic asked for
        // need only be the start of it (FI finds :FILES).
        const std::string_view after = line.view().substr(std::min<std::size_t>(1, line.size()));
        if (!line.empty() && line[0] == ':' && after.starts_with(s.help_topic.view())) {
            s.showing = true;
            s.help_topic = after;
        }
        return;
    }
    if (line.size() >= 2 && line[0] == '~' && line[1] == '~') {
        press_enter();
        // A call that ended at the pause (or before it) ends the help: the
        // end-of-call answer is no reason to show it all again.
        if (input.call_ended) {
            s.count = 0;
            return;
        }
        s.help_topic.clear();
        rewind(s);
    } else if (!line.empty() && line[0] == '~') {
        const string255 prompt =
            s.help_topic.empty() ? string255("Topic:") : "[" + s.help_topic + "] Subtopic:";
        ask_none(prompt);
        if (cmd.cmd_line.empty() || input.call_ended) {
            s.count = 0;
            return;
        }
        pstring<255> answer = cmd.cmd_line;
        upper_case(answer);
        s.help_topic = s.help_topic.empty() ? string255(answer) : s.help_topic + " " + answer;
        cmd.cmd_line.clear();
        s.showing = false;
        rewind(s);
    } else if (line.empty() || line[0] != ':') {
        output_raw(line);
    }
}

void process_line(display_state& s) {
    if (s.macros_on) expand_macros(s.line);
    if (s.line == "$NOMACS$") {
        s.macros_on = !s.macros_on;
    } else if (s.line == "$HELPFILE$") {
        s.mode = display_helpfile;
    } else if (s.mode == display_helpfile) {
        help_line(s, s.line);
    } else {
        output_raw(s.line);
    }
}

// The page check before a line (or a piece of one) goes out: when the caller
// stopped the output the line is dropped and reading ends.
void page_check(display_state& s) {
    if (more_prompt()) {
        s.count = 0;
        s.line.clear();
    }
}

void end_of_line(display_state& s) {
    page_check(s);
    if (s.mode == display_plain) {
        if (!s.line.empty() && s.line[0] == ';') s.line[0] = ' ';
        display_text(s.line);
        newline();
    } else {
        process_line(s);
        if (s.showing) newline();
    }
    s.line.clear();
}

// A line that has grown past its piece goes out as it stands (unless the
// caller stopped the output).
void piece_check(display_state& s) {
    if (s.line.size() > display_piece_max) {
        page_check(s);
        if (s.count != 0) process_line(s);
        s.line.clear();
    }
}

void add_char(display_state& s, char c) {
    s.line.push_back(c);
    const std::size_t n = s.line.size();
    // An @X code is converted as its fourth character arrives, whatever the
    // two characters after the X are.
    if (n >= 4 && s.line[n - 4] == '@' && s.line[n - 3] == 'X') {
        const pstring<4> code(s.line.view().substr(n - 4));
        s.line.set_length(n - 4);
        append_x_code(s.line, code);
    }
    piece_check(s);
}

// A byte that add_char would only append: not a line end, the file's end or
// an "@", which may start an @X code.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    plain.fill(true);
    for (char c : {cr, lf, sub, '@'}) plain[static_cast<std::uint8_t>(c)] = false;
    return plain;
}();

// How many of the n bytes at p are plain, from the first.
std::size_t plain_prefix(const std::uint8_t* p, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, never past the n.
    const __m128i v_cr = _mm_set1_epi8(cr), v_lf = _mm_set1_epi8(lf);
    const __m128i v_sub = _mm_set1_epi8(sub), v_at = _mm_set1_epi8('@');
    for (; k + 16 <= n; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, v_cr), _mm_cmpeq_epi8(b, v_lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(b, v_sub), _mm_cmpeq_epi8(b, v_at)));
        const int bits = _mm_movemask_epi8(stops);
        if (bits != 0)
            return k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
    }
#endif
    while (k < n && plain_bytes[p[k]]) ++k;
    return k;
}

bool ends_a_line_or_the_file(std::uint8_t b) {
    return b == cr || b == lf || b == sub;
}

// The line's last bytes begin an @X code that the next byte or two would
// complete: "@X" one or two bytes from the end, or an "@" at the end with an
// "X" next.
bool code_pending(const string255& line, std::uint8_t next) {
    const std::size_t n = line.size();
    const char* const end = line.data() + n;
    return (n >= 1 && end[-1] == '@' && next == 'X') ||
           (n >= 2 && end[-2] == '@' && end[-1] == 'X') ||
           (n >= 3 && end[-3] == '@' && end[-2] == 'X');
}

// After add_char: the bytes that follow in the buffer go into the line at
// once, as long as no @X code can end among them but a whole one that is
// converted at once, and the line stays within its piece. add_char converts
// a code as the second byte after an "@X" arrives; the line never holds an
// "@X" with two bytes after it, so only an "@X" at its end, or one the run
// itself brings, can end a code. Nothing else happens between those bytes in
// the loop of show.
void add_plain_run(display_state& s) {
    for (;;) {
        const std::size_t n = s.line.size();
        if (n > display_piece_max) return;
        if (static_cast<int>(s.position) > s.count) return;
        const std::uint8_t* const from = s.buffer + s.position - 1;
        const std::size_t held = static_cast<std::size_t>(s.count - s.position + 1);
        if (code_pending(s.line, from[0])) return;
        const std::size_t limit = std::min(held, display_piece_max - n);
        std::size_t k = plain_prefix(from, limit);
        // An "@" with anything but an "X" after it starts no code.
        while (k < limit && from[k] == '@' && k + 1 < held && from[k + 1] != 'X')
            k += 1 + plain_prefix(from + k + 1, limit - k - 1);
        s.line.append(std::string_view(reinterpret_cast<const char*>(from), k));
        s.position = static_cast<std::uint16_t>(s.position + k);
        // An @X code with its four bytes at hand, the line taking them
        // without passing its piece before the fourth: add_char would
        // convert it as the fourth arrives.
        const std::uint8_t* const code = from + k;
        if (held - k < 4 || n + k + 3 > display_piece_max || code[0] != '@' || code[1] != 'X' ||
            ends_a_line_or_the_file(code[2]) || ends_a_line_or_the_file(code[3]))
            return;
        append_x_code(s.line, std::string_view(reinterpret_cast<const char*>(code), 4));
        s.position = static_cast<std::uint16_t>(s.position + 4);
        if (s.line.size() > display_piece_max) {
            piece_check(s);
            return;
        }
    }
}

void show(display_state& s) {
    while (s.count != 0) {
        output.current_colour.clear();
        if (static_cast<int>(s.position) > s.count) {
            // The SUB stays in place when the read brings nothing (the end,
            // or a failure), and ends the file.
            s.buffer[0] = static_cast<std::uint8_t>(sub);
            s.position = 1;
            s.count = static_cast<std::int16_t>(dos_read(s.handle, s.buffer, s.size));
        }
        const char c = static_cast<char>(s.buffer[s.position - 1]);
        ++s.position;
        if (c == cr) {
            // Ignored wherever it stands.
        } else if (c == lf) {
            end_of_line(s);
        } else if (c == sub) {
            process_line(s);
            s.line.clear();
            s.count = 0;
        } else {
            // A run that begins with c (a whole code, say) goes in at once;
            // c alone when the run cannot take it.
            --s.position;
            const std::uint16_t at = s.position;
            add_plain_run(s);
            if (s.position == at) {
                ++s.position;
                add_char(s, c);
                add_plain_run(s);
            }
        }
        if (!s.showing && s.count == 0) {
            display_raw_line("Sorry, help topic not available.");
            rewind(s);
            s.help_topic.clear();
            s.showing = true;
        }
    }
}

}  // namespace

void display_file(std::string_view name, std::uint8_t mode) {
    if (more_prompt() || name.empty()) return;
    const pstring<50> resolved = resolve_display_name(name);
    if (resolved.empty()) return;
    display_state s;
    s.handle = dos_open(resolved, 0);
    if (s.handle == -1) return;
    s.mode = mode;
    reset_colour();

    const std::uint32_t quarter = dos_maxavail() / 4;
    if (quarter < 1) {
        log_message("Can't allocate DISPLAY_FILE buffer!", true);
        dos_close(s.handle);
        return;
    }
    s.size = static_cast<std::uint16_t>(std::min(quarter, buffer_max));
    dos_getmem(s.buffer, s.size);

    if (mode == display_helpfile && !cmd.cmd_line.empty()) {
        s.showing = false;
        s.help_topic = cmd.cmd_line;
    }
    show(s);
    process_line(s);

    dos_close(s.handle);
    dos_freemem(s.buffer);
    status_line(0);
    if (output.line_count >= 2000) output.line_count = 1;
}

void display_help(std::string_view name) {
    display_file(name, display_helpfile);
}
