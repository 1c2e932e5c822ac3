#include "kit/pcbfiles/pcboard_dat.h"

#include <cstdint>

#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/support/dos_layer.h"
#include "kit/support/readbas.h"
#include "kit/support/texts.h"
#include "platform/rt/textfile.h"

// Owns the heap texts it points to; reset_pcboard_dat is where they are released.
pcb::pcbdat_config pcbdat_config;

namespace {

// How a line becomes a value. PCBoard gives no keys: a reader that reads a
// line with the wrong kind still stays in step, one line per read.
enum class line_kind : std::uint8_t { text_nc, heap_text, skip, flag, number, text };

// A run of consecutive lines read the same way, both ends included. The line number is counted
// from these ranges and not taken from the file, so the ranges must follow each other without gap
// or overlap; a missing line would give every later value the wrong number.
struct line_range {
    std::uint8_t first;
    std::uint8_t last;
    line_kind kind;
    std::uint8_t width;  // for text and text_nc
};

// Every line the kit reads, in file order, through line 150.
constexpr line_range line_layout[] = {
    {1, 1, line_kind::text_nc, 255},    {2, 2, line_kind::heap_text, 0},
    {3, 3, line_kind::skip, 0},         {4, 5, line_kind::flag, 0},
    {6, 8, line_kind::number, 0},       {9, 24, line_kind::skip, 0},
    {25, 42, line_kind::heap_text, 0},  {43, 45, line_kind::skip, 0},
    {46, 47, line_kind::heap_text, 0},  {48, 48, line_kind::skip, 0},
    {49, 49, line_kind::heap_text, 0},  {50, 52, line_kind::skip, 0},
    {53, 53, line_kind::number, 0},     {54, 54, line_kind::flag, 0},
    {55, 56, line_kind::heap_text, 0},  {57, 58, line_kind::flag, 0},
    {59, 59, line_kind::skip, 0},       {60, 61, line_kind::flag, 0},
    {62, 64, line_kind::skip, 0},       {65, 65, line_kind::flag, 0},
    {66, 67, line_kind::text_nc, 5},    {68, 69, line_kind::flag, 0},
    {70, 70, line_kind::skip, 0},       {71, 72, line_kind::flag, 0},
    {73, 73, line_kind::skip, 0},       {74, 78, line_kind::flag, 0},
    {79, 80, line_kind::skip, 0},       {81, 82, line_kind::flag, 0},
    {83, 83, line_kind::skip, 0},       {84, 84, line_kind::flag, 0},
    {85, 85, line_kind::skip, 0},       {86, 87, line_kind::flag, 0},
    {88, 88, line_kind::skip, 0},       {89, 89, line_kind::number, 0},
    {90, 90, line_kind::flag, 0},       {91, 91, line_kind::heap_text, 0},
    {92, 93, line_kind::number, 0},     {94, 94, line_kind::heap_text, 0},
    {95, 95, line_kind::skip, 0},       {96, 96, line_kind::text, 4},
    {97, 106, line_kind::heap_text, 0}, {107, 107, line_kind::text, 40},
    {108, 109, line_kind::number, 0},   {110, 110, line_kind::text, 10},
    {111, 111, line_kind::text, 4},     {112, 112, line_kind::flag, 0},
    {113, 113, line_kind::text_nc, 7},  {114, 114, line_kind::number, 0},
    {115, 116, line_kind::flag, 0},     {117, 117, line_kind::skip, 0},
    {118, 118, line_kind::flag, 0},     {119, 120, line_kind::number, 0},
    {121, 148, line_kind::skip, 0},     {149, 150, line_kind::number, 0},
};

// The lines that PCBoard 14.5 added, read only from such a file.
constexpr line_range line_layout_145[] = {
    {151, 171, line_kind::skip, 0}, {172, 174, line_kind::number, 0},
    {175, 176, line_kind::skip, 0}, {177, 177, line_kind::number, 0},
    {178, 179, line_kind::skip, 0}, {180, 180, line_kind::heap_text, 0},
};

// One line as read, whatever its kind.
struct line_value {
    string255 text;  // text, text_nc; skip leaves its text in readbas_word
    bool flag = false;
    std::int32_t number = 0;
};

// Where a heap-text line goes; a line the kit does not keep lands in spare
// and is released after the load.
heap_str& heap_target(int line, heap_str& spare) {
    pcb::pcbdat_config& c = pcbdat_config;
    switch (line) {
        case 2:
            return c.sysop_name;
        case 29:
            return c.users_file_name;
        case 30:
            return c.caller_log_name;
        case 33:
            return c.security_file_name;
        case 41:
            return c.node_status_file;
        case 47:
            return c.logoff_file;
        case 56:
            return c.off_hook_command;
        case 91:
            return c.node_number;
        case 94:
            return c.board_name;
        default:
            if (line >= 97 && line <= 106) return c.macro_keys[line - 97];
            return spare;
    }
}

// Consumes exactly one line. Only the member of v that belongs to the kind is filled, so
// store_line must look at the member that the table's kind for that line fills.
void read_line(int line, const line_range& range, line_value& v, heap_str& spare) {
    switch (range.kind) {
        case line_kind::text_nc:
            readbas_line_nc(v.text, range.width + 1);
            break;
        case line_kind::text:
            readbas_line(v.text, range.width + 1);
            break;
        case line_kind::heap_text:
            readbas_text(heap_target(line, spare));
            break;
        case line_kind::skip:
            readbas_skip();
            break;
        case line_kind::flag:
            readbas_flag(v.flag);
            break;
        case line_kind::number:
            readbas_number(v.number);
            break;
    }
}

// Keeps what the kit uses of one line (heap texts are stored as they are
// read).
void store_line(int line, const line_value& v, pstring<10>& colour) {
    pcb::pcbdat_config& c = pcbdat_config;
    switch (line) {
        case 1:
            if (!pcbdat_version_tested(v.text)) {
                rt::write(rt::std_files.std_output,
                          "Warning: not tested with this version of PCBoard!\r\n");
            }
            c.version_145 = pcbdat_version_145(v.text);
            break;
        case 5:
            c.local_graphics = v.flag;
            break;
        case 52:
            c.com_port = pcbdat_com_port(readbas.readbas_word);
            break;
        case 57:
            c.ignore_cts = v.flag;
            break;
        case 61:
            c.off_hook_after_call = v.flag;
            break;
        case 71:
            c.allow_all_chars = v.flag;
            break;
        case 78:
            c.exit_after_call = v.flag;
            break;
        case 81:
            c.subscription_mode = v.flag;
            break;
        case 89:
            c.keyboard_timeout = v.number;
            break;
        case 90:
            c.network = v.flag;
            break;
        case 93:
            c.chat_check_interval = v.number;
            break;
        case 96:
            c.archive_ext = v.text;
            break;
        case 110:
            colour = v.text;
            break;
        case 111: {
            c.default_colour = pcbdat_default_colour(colour, v.text);
            // Sets the colour of the local screen during the load: a default colour of 0;1;33 is
            // sent as ESC[0;1;33m.
            string255 sequence("\x1B[");
            sequence += c.default_colour;
            sequence += 'm';
            rt::write(rt::std_files.std_output, sequence);
            break;
        }
        case 112:
            c.event_active = v.flag;
            break;
        case 113:
            c.event_time = v.text;
            break;
        case 114:
            c.event_margin = v.number;
            break;
        case 116:
            c.event_keeps_time = v.flag;
            break;
        case 119:
            c.printer_number = static_cast<std::uint16_t>(v.number);
            break;
        // Heap texts are already in place by now, and the remaining lines were read only to keep
        // the count.
        default:
            break;
    }
}

void read_lines(const line_range* first, const line_range* last, heap_str& spare,
                pstring<10>& colour) {
    for (const line_range* r = first; r != last; ++r) {
        for (int line = r->first; line <= r->last; ++line) {
            // New for each line, so that no flag, number or text carries over from the line
            // before.
            line_value v;
            read_line(line, *r, v, spare);
            store_line(line, v, colour);
        }
    }
}

}  // namespace

// The heap texts are freed first because the assignment at the end overwrites the pointers, after
// which their blocks could no longer be reached. A new heap text in pcbdat_config needs its own
// free_str here.
void reset_pcboard_dat() {
    pcb::pcbdat_config& c = pcbdat_config;
    free_str(c.sysop_name);
    free_str(c.caller_log_name);
    free_str(c.users_file_name);
    free_str(c.security_file_name);
    free_str(c.node_status_file);
    free_str(c.logoff_file);
    free_str(c.off_hook_command);
    free_str(c.node_number);
    free_str(c.board_name);
    for (heap_str& key : c.macro_keys) free_str(key);
    pcbdat_config = {};
}

bool pcbdat_version_tested(std::string_view version_line) {
    // Indexes 20 and 21 are the 21st and 22nd characters; the length test comes first, so a short
    // or empty line counts as untested.
    return version_line.size() >= 22 && version_line[20] == '1' && version_line[21] == '4';
}

bool pcbdat_version_145(std::string_view version_line) {
    // With "14.5" at characters 21 to 24, index 23 holds the '5'. The unsigned cast makes codes
    // above 127 compare as high and not as negative.
    return version_line.size() >= 24 && static_cast<std::uint8_t>(version_line[23]) >= '5';
}

pstring<12> pcbdat_default_colour(std::string_view colour, std::string_view intensity) {
    // Intensity "1" with colour "33" gives "0;1;33", the leading 0 clearing earlier attributes;
    // intensity "0" with "37" gives "0;37".
    pstring<12> result(intensity == "1" ? std::string_view("0;1") : intensity);
    result += ';';
    result += colour;
    return result;
}

std::int16_t pcbdat_com_port(std::string_view line) {
    // COM2 gives 2 from its fourth character; a shorter or empty line means no port.
    if (line.size() < 4) return 0;
    const char c = line[3];
    // Only a digit names a port; NONE and anything unexpected mean none.
    if (c < '0' || c > '9') return 0;
    return static_cast<std::int16_t>(c - '0');
}

void load_pcboard_dat() {
    const pstring<50> name = path_join(door.system_dir, "PCBOARD.DAT");
    openfile(name);
    // Checked before any line is read, as the configuration is of no use without the file.
    if (!readbas.last_open_ok) {
        set_dos_name(name);
        cant_open(code_pcboard_dat);
    }
    pcbdat_config.highest_conference = 0;
    // Shared by both tables, and freed once after the last line that may use it.
    heap_str spare = nullptr;
    pstring<10> colour;
    read_lines(std::begin(line_layout), std::end(line_layout), spare, colour);
    if (pcbdat_config.version_145) {
        read_lines(std::begin(line_layout_145), std::end(line_layout_145), spare, colour);
    }
    free_str(spare);
    readbas_close();
    if (pcbdat_config.network)
        savestr_append(pcbdat_config.caller_log_name, heap_view(pcbdat_config.node_number));
}
