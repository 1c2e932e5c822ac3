#include "kit/display/file_security.h"

#include <algorithm>

#include "kit/door/door_state.h"
#include "kit/door/errors.h"
#include "kit/input/keys.h"
#include "kit/input/prompts.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/support/dos_layer.h"
#include "kit/support/readbas.h"
#include "kit/support/texts.h"
#include "platform/rt/wipe.h"

namespace {

constexpr std::string_view download_refusal = "Insufficient Download Security for";
constexpr std::string_view password_prompt = "$YELLOW$Enter password for ($3$) access: ";
constexpr std::string_view wrong_password = "Wrong password for ($3$) access!";
constexpr int password_max = 20;
constexpr std::int16_t level_max = 32767;
constexpr std::string_view ctrl_z_text = "\x1A";

// The level field's digits as a number, held at the highest level there is:
// a level beyond 16 bits means nobody may have the file, and must not wrap
// round to one that everybody has (or read as 0 past 32 bits).
std::int16_t read_level() {
    string255 text;
    readbas_field(text, 10);
    std::int32_t value = 0;
    for (char c : text.view()) {
        if (c >= '0' && c <= '9') value = std::min<std::int32_t>(value * 10 + (c - '0'), level_max);
    }
    return static_cast<std::int16_t>(value);
}

// A directory as DOS compares it: case does not matter and "/" separates
// as "\" does, so "c:/files" is the directory that a record names C:\FILES.
template <std::size_t N>
void dos_directory_form(pstring<N>& path) {
    upper_case(path);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/') path[i] = '\\';
    }
}

// The end of the file reads as the Ctrl-Z text; in a record it is an empty
// field, so that blank lines at the end, a final Ctrl-Z or a last record
// without its password add no password that nobody could type.
void read_text_field(pstring<65>& field) {
    string255 text;
    readbas_path(text);
    if (text == ctrl_z_text) text.clear();
    field = text;
    // The field may be the password.
    rt::wipe(text);
}

// What a password check found, before anything is said to the caller: the
// copies of the password and of the answer are wiped by then.
enum class verdict : std::uint8_t { granted, level_too_low, refused_silently, wrong_answer };

verdict ask_password(std::string_view area_in, std::int16_t level, std::string_view password_in) {
    if (door.security_level < level) return verdict::level_too_low;
    if (password_in.empty()) return verdict::granted;
    pstring<128> password(password_in);

    display_text(password_prompt, {.param_3 = area_in});
    string255 answer;
    line_input(answer, password_max, false);
    // The line editor leaves the prompt and the typed text as the line on
    // the screen, for a later redraw; the new line starts an empty one.
    newline();
    verdict v = verdict::refused_silently;
    if (!answer.empty() && !input.call_ended) {
        upper_case(answer);
        v = answer.view() == password.view() ? verdict::granted : verdict::wrong_answer;
    }
    // What was typed is kept no longer than it is needed, and neither is the
    // password. (The line's rings and blocks clear each byte as it is taken.)
    rt::wipe(answer);
    rt::wipe(password);
    return v;
}

// Says what the verdict means to the caller: the refusal shown and logged.
bool tell_verdict(verdict v, std::string_view area_in, std::string_view refusal_in) {
    switch (v) {
        case verdict::granted:
            return true;
        case verdict::refused_silently:
            return false;
        case verdict::level_too_low:
            log_message(pstring<128>(refusal_in) + " ($3$)", true, {.param_3 = area_in});
            break;
        case verdict::wrong_answer:
            log_message(wrong_password, true, {.param_3 = area_in});
            break;
    }
    pause_if_needed();
    return false;
}

}  // namespace

void read_security_record(security_record& record) {
    read_text_field(record.directory);
    read_text_field(record.pattern);
    record.level = read_level();
    read_text_field(record.password);
    if (record.password == "FREE" || record.password == "NOTIME") record.password.clear();
}

bool check_file_access(std::string_view file_name_in, std::string_view security_file_in) {
    const pstring<128> file_name(file_name_in);
    const pstring<50> security_file(security_file_in);
    pstring<50> directory = dir_part(file_name);
    dos_directory_form(directory);
    const pstring<50> name = file_name_part(file_name);

    openfile(security_file);
    if (!readbas.last_open_ok) {
        // The message names the file the sysop has to look at, also when
        // PCBOARD.DAT names none.
        set_dos_name(security_file);
        cant_open(code_security_list);
    }
    security_record record;
    while (!readbas_eof()) {
        read_security_record(record);
        pstring<65> record_directory = record.directory;
        dos_directory_form(record_directory);
        if (!record_directory.empty() && record_directory.view() != directory.view()) continue;
        // An empty pattern is the whole directory, as "*.*" is.
        if (record.pattern.empty()) record.pattern = "*.*";
        const pstring<65> area = record.pattern == "*.*" ? pstring<65>(name) : record.pattern;
        if (wildcard_match(record.pattern, name)) {
            readbas_close();
            const verdict v = ask_password(area, record.level, record.password);
            rt::wipe(record.password);
            return tell_verdict(v, area, download_refusal);
        }
    }
    rt::wipe(record.password);
    readbas_close();
    return true;
}

bool check_password(std::string_view area_in, std::int16_t level, std::string_view password_in,
                    std::string_view refusal_in) {
    const pstring<128> area(area_in);
    const pstring<128> refusal(refusal_in);
    return tell_verdict(ask_password(area, level, password_in), area, refusal);
}
