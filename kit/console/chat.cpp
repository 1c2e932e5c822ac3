#include "kit/console/chat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/console/local_video.h"
#include "kit/display/display_file.h"
#include "kit/input/keys.h"
#include "kit/input/prompts.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/le_types.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/pcbfiles/pcboard_sys.h"
#include "kit/support/clocks.h"
#include "kit/support/heap_strings.h"
#include "kit/support/recfile.h"
#include "kit/support/texts.h"
#include "platform/rt/textfile.h"

constinit chat_state chat;

namespace {

// One record of PCBoard's node status file; record 1 is node 1.
#pragma pack(push, 1)
struct node_record {
    // The status letter; read as a number together with the byte after it,
    // the node this node's user asks to chat with.
    char status[2];
    char node[2];  // a blank first character marks an empty record
    char name[25];
    char city[24];
};
#pragma pack(pop)
static_assert(sizeof(node_record) == 53);
static_assert(offsetof(node_record, status) == 0);
static_assert(offsetof(node_record, node) == 2);
static_assert(offsetof(node_record, name) == 4);
static_assert(offsetof(node_record, city) == 29);

// Records per read of the node status file.
constexpr std::uint16_t node_buffer_records = 20;

struct node_status_text {
    char letter;
    std::string_view text;
};
constexpr std::array<node_status_text, 10> node_status_texts = {{
    {' ', "No Caller this Node"},
    {'A', "Available for Chat"},
    {'D', "Out of Code in Door"},
    {'L', "Auto Logoff Pending"},
    {'R', "Chat Request Sent"},
    {'U', "Unavailable for Chat"},
    {'T', "Transferring a File"},
    {'E', "Entering a Message"},
    {'G', "Chatting with Group"},
    {'X', "Drop to DOS Pending"},
}};
constexpr std::string_view node_status_other = "Chatting with Node ";
constexpr int node_status_width = 21;

std::string_view status_text(char letter) {
    for (const node_status_text& s : node_status_texts)
        if (s.letter == letter) return s.text;
    return node_status_other;
}

template <std::size_t N>
string255 trimmed(const char (&field)[N]) {
    string255 s(std::string_view(field, N));
    trim_right(s);
    return s;
}

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_line_feed = 10;
constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_sub = 26;
constexpr std::uint8_t key_escape = 27;
constexpr std::uint8_t key_del = 127;

// A word begun past this column moves to the next line; a character never
// goes past the one after the last.
constexpr int wrap_word_column = 68;
constexpr int wrap_last_column = 78;

constexpr std::int32_t seconds_per_day = 86400;

// Text for the sysop's eyes only: the console once the local video runs,
// the standard output before.
void local_write(std::string_view text) {
    rt::write(local_screen.local_console.mode == rt::text_mode::output ? local_screen.local_console
                                                                       : rt::std_files.std_output,
              text);
}

}  // namespace

void reset_chat() {
    chat = {};
}

void sysop_chat() {
    if (chat.chat_active) return;
    chat.chat_active = true;
    set_field(pcbsys.pcbsys_rec.ps_display, "-1");
    newline();
    newline();
    local_write("Press (ESC) to exit chat mode.  ");
    log_message("Sysop CHAT active at @SYSTIME@", true);
    display_file("OSPCHAT");

    std::uint8_t key = '?';
    for (;;) {
        output.line_count = 1;
        set_activity('7');
        const std::uint8_t previous = key;
        // Keys the sysop typed while output ran wait in type_ahead, and
        // get_key hands them out without touching last_key_remote: they
        // are the sysop's whatever side the last key came from.
        const bool from_type_ahead = !output.type_ahead.empty();
        key = get_key();
        const bool remote = input.last_key_remote && !from_type_ahead;
        display_text(remote ? "$WHITE$" : "$GREEN$");
        switch (key) {
            case key_line_feed:
            case key_sub:
            case key_escape:
            case key_none:
                break;
            case ' ':
                if (cursor_column() > wrap_last_column) {
                    newline();
                } else {
                    output_char(' ');
                }
                break;
            case key_backspace:
            case key_del:
                if (cursor_column() > 1) display_raw("\b \b");
                break;
            case key_enter:
                newline();
                break;
            default:
                if ((previous == ' ' && cursor_column() > wrap_word_column) ||
                    cursor_column() > wrap_last_column) {
                    newline();
                }
                output_char(static_cast<char>(key));
                break;
        }
        if ((key == key_escape && !remote) || key == key_call_ended) break;
    }

    newline();
    log_message("Sysop CHAT ended at @SYSTIME@", true);
    newline();
    chat.chat_active = false;
}

namespace {

// Opens the node status file for its records; false (and nothing left open)
// when it has none.
bool open_node_status(recfile& f) {
    recfile_open(f, heap_view(pcbdat_config.node_status_file), node_buffer_records,
                 sizeof(node_record));
    if (!recfiles.recfile_eof) return true;
    recfile_close(f);
    return false;
}

}  // namespace

void node_list() {
    recfile f;
    if (!open_node_status(f)) return;
    newline();
    display_line("Node          Status                     Caller");
    display_raw_line("----   ---------------------   -------------------------");
    node_record rec{};
    for (;;) {
        recfile_read(f, &rec);
        if (recfiles.recfile_eof) break;
        if (rec.node[0] == ' ') continue;
        // A stopped list reads on to the end of the file.
        if (more_prompt()) continue;
        display_text("$RED$ $2$    ", {.param_2 = std::string_view(rec.node, sizeof rec.node)});
        string255 status("$GREEN$");
        status += pad_to(status_text(rec.status[0]), node_status_width);
        display_text(status);
        display_text("   $CYAN$$3$", {.param_3 = trimmed(rec.name)});
        // The city in a text of its own: the caller's word of the moment
        // (cmd_word) is not this list's to overwrite.
        if (rec.city[0] != ' ') {
            string255 city(" - ");
            city += trimmed(rec.city);
            display_raw(city);
        }
        clear_to_eol();
        newline();
    }
    recfile_close(f);
}

void check_chat_request() {
    if (!pcbdat_config.network || !chat.chat_check_enabled) return;
    std::int64_t now = seconds_now();
    if (now < chat.last_chat_check) now += seconds_per_day;
    // In 64 bits: the interval is whatever PCBOARD.DAT holds.
    if (std::int64_t(chat.last_chat_check) + pcbdat_config.chat_check_interval > now) return;
    // Kept within the day, so that the look after a second midnight is not
    // put off until the end of the run.
    chat.last_chat_check = static_cast<std::int32_t>(now % seconds_per_day);

    recfile f;
    if (!open_node_status(f)) return;
    const std::int16_t this_node = digits_int(heap_view(pcbdat_config.node_number));
    node_record rec{};
    for (;;) {
        recfile_read(f, &rec);
        if (recfiles.recfile_eof) break;
        if (rec.node[0] == ' ') continue;
        // There is no node 0: a node number that is missing from PCBOARD.DAT
        // must not match every record whose status holds no digit.
        if (this_node == 0 || digits_int(std::string_view(rec.status, 2)) != this_node) continue;
        clear_line(0);
        display_text("$RED$($3$) on node ($5W$) wants to CHAT with you!",
                     {.param_3 = trimmed(rec.name),
                      .param_5w = static_cast<std::uint16_t>(recfile_position(f))});
        beep();
        newline();
        display_file("OSPREQ");
        chat.chat_check_enabled = false;
        force_redraw();
    }
    recfile_close(f);
}
