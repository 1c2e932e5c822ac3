// The sysop's function keys and the two-row status area below the caller
// window: the dispatcher that carries out a local extended key while output
// or input is in progress, and the four views of the status area (the
// caller, the key help, the conference areas, the caller's details).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"

// The ruler row of the areas view as it starts.
inline constexpr std::string_view area_ruler_start =
    "      M.........1.........2.........3.........4.........5.........6.........";
static_assert(area_ruler_start.size() == 76);

// The status area's state: the view shown and the areas view's page. Each
// field's initialiser is its start value.
struct sysop_keys_state {
    // The view last drawn: 0 caller, 1 help, 2 areas, 3 details.
    std::uint8_t status_view = 0;
    // The first conference of the areas view (0, 70, 140, ...).
    std::uint16_t areas_first = 0;
    // The ruler row of the areas view, rewritten at each areas redraw.
    pstring<76> area_ruler = area_ruler_start;
};
extern sysop_keys_state status_area;

// The kit's short version, at the end of the help row.
inline constexpr char short_version[] = "3.4";

// The start values: the caller view, the first areas page, the ruler as it
// starts.
void reset_sysop_keys();

// Reads the scan code of an extended local key (its 0 has been read) and
// carries out the sysop function it stands for.
void poll_sysop_key();
// The key's action (the caller's input errors forgiven first), then the
// status area redrawn: Home, PgUp and PgDn choose its view, any other key
// the caller view.
void sysop_key(std::uint8_t scan);

// Draws the status area in view 0 to 3 on the local screen alone; the
// caller window, the cursor and the colour are as they were afterwards.
// With the local display off, the whole screen is blank instead.
void status_line(int view);
// Frees the status rows and draws the status area, once at door start.
void status_line_open();
// Clears the status rows and gives the whole screen back, at door exit.
void status_line_close();

// A PCBOARD.SYS switch: "-1" becomes " 0", anything else "-1".
void toggle_switch(char (&field)[2]);
// The flag becomes a space if it holds letter, else letter.
void toggle_letter(char& flag, char letter);
// The ruler of the areas view for the 70 conferences from first on.
pstring<76> make_area_ruler(std::uint16_t first, std::int32_t highest);
