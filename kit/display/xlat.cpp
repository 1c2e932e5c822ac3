#include "kit/display/xlat.h"

#include "kit/display/display_file.h"
#include "kit/display/file_security.h"
#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/commands.h"
#include "kit/input/prompts.h"
#include "kit/output/output.h"
#include "kit/pcbfiles/pcboard_dat.h"
#include "kit/support/dos_layer.h"
#include "kit/support/heap_strings.h"
#include "kit/support/readbas.h"
#include "kit/support/text_driver.h"
#include "kit/support/texts.h"
#include "platform/rt/textfile.h"

namespace {

// A table line holds at most this many characters; the rest of a longer
// line is passed over.
constexpr std::size_t table_line_max = 129;

constexpr std::string_view disp_prefix = "DISP-";

// Looks cmd_word up in the open table; on a match cmd_word becomes the
// translation and true is returned.
bool translate(rt::text_file& table) {
    while (!rt::eof(table)) {
        pstring<table_line_max> raw;
        rt::read(table, raw);
        rt::readln(table);
        string255 line = raw;
        strip_comment(line);
        trim_right(line);
        if (line.empty()) continue;
        const string255 level = split_word(line);
        const string255 command = split_word(line);
        trim_left(line);
        if (digits_int(level) > door.security_level || command != cmd.cmd_word) continue;
        if (diag.debug_log_on) {
            rt::write(diag.debug_log,
                      "[xlat: from=" + cmd.cmd_word + " to=" + line + " " + cmd.cmd_line + "]");
            rt::writeln(diag.debug_log);
        }
        cmd.cmd_word = line;
        return true;
    }
    return false;
}

}  // namespace

void xlat(std::string_view table_name) {
    next_word();
    bool matched = false;
    if (!cmd.cmd_word.empty() && !table_name.empty()) {
        pstring<50> name = table_name;
        const pstring<50> language_form = name + door.caller_language;
        if (dos_exists(language_form)) name = language_form;
        if (dos_exists(name)) {
            rt::text_file table;
            assign_dos_text(table, name);
            // The table's own comments start with ";", and so do those of the
            // files READBAS reads from now on.
            readbas.comment_char = ';';
            // A table that cannot be opened (a directory of that name, say)
            // translates nothing.
            if (try_open(table, text_open::read)) {
                matched = translate(table);
                rt::close(table);
            }
        }
    }
    if (matched && cmd.cmd_word.view().starts_with(disp_prefix)) {
        cmd.cmd_word.erase(0, disp_prefix.size());
        const string255 file = split_word(cmd.cmd_word);
        disp_request(file);
        if (output.line_count >= 1000) press_enter();
    }
    unget_word();
}

void disp_request(std::string_view name) {
    if (dos_exists(name) && check_file_access(name, heap_view(pcbdat_config.security_file_name))) {
        display_file(name, display_ordinary);
    } else {
        log_message("Rejected DISP request: " + string255(name), true);
    }
}
