// PCBOARD.DAT, PCBoard's main configuration: one value per line at fixed line
// numbers. Read once at door start, strictly line by line in PCBoard's order
// (the kit never searches for a key), into pcbdat_config alone: the units
// whose settings some of its lines are (the serial driver's port and CTS
// switch, the output's caller log, printer and default colour) take them from
// there at open_door, right after the file is read.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/support/heap_strings.h"
#include "platform/rt/pstring.h"

namespace pcb {

// PCBOARD.DAT's state in the kit, one instance, pcbdat_config: the values
// the kit keeps, by their role: nothing (nullptr heap texts, empty strings,
// off, 0; archive_ext ".ZIP") until the file is read.
struct pcbdat_config {
    bool version_145 = false;               // line 1: version 14.5 or later
    heap_str sysop_name = nullptr;          // line 2 ($SYSOP$)
    bool local_graphics = false;            // line 5: ANSI graphics in LOCAL runs
    heap_str users_file_name = nullptr;     // line 29: the USERS file
    heap_str caller_log_name = nullptr;     // line 30, + node_number on a network
    heap_str security_file_name = nullptr;  // line 33: the download security file
    heap_str node_status_file = nullptr;    // line 41
    heap_str logoff_file = nullptr;         // line 47: the logoff display file
    std::int16_t com_port = 0;              // line 52: the COM port, 0 = none (pcbdat_com_port)
    heap_str off_hook_command = nullptr;    // line 56: the modem's off-hook command
    bool ignore_cts = false;                // line 57: transmit without waiting for CTS
    bool off_hook_after_call = false;       // line 61: off hook after a call ended in the door
    bool allow_all_chars = false;           // line 71: every character code is typeable
    bool exit_after_call = false;           // line 78: PCBoard exits to DOS after each call
    bool subscription_mode = false;         // line 81: expiry dates apply
    std::int32_t keyboard_timeout = 0;      // line 89, minutes
    bool network = false;                   // line 90: multi-node system
    heap_str node_number = nullptr;         // line 91: this node's number text ($NODE$)
    std::int32_t chat_check_interval = 0;   // line 93, seconds between chat-request checks
    heap_str board_name = nullptr;          // line 94 (@BOARDNAME@)
    pstring<4> archive_ext = ".ZIP";        // line 96: extension of the archive names
    pstring<12> default_colour;             // lines 110 and 111 (pcbdat_default_colour)
    heap_str macro_keys[10] = {};           // lines 97 to 106: Shift-F1 to Shift-F10
    bool event_active = false;              // line 112
    pstring<7> event_time;                  // line 113, HH:MM
    std::int32_t event_margin = 0;          // line 114, minutes before the event
    bool event_keeps_time = false;          // line 116: the event does not shorten the call
    std::uint16_t printer_number = 0;       // line 119: LPT number, 0 = none
    std::int16_t highest_conference = 0;    // the highest conference the kit knows: 0
};

}  // namespace pcb

extern pcb::pcbdat_config pcbdat_config;

// The lines of PCBOARD.DAT whose values the kit keeps, by number, with what
// they are (for the node tool, which shows them by name).
struct pcbdat_line_name {
    int line;
    const char* name;
};
inline constexpr pcbdat_line_name pcbdat_line_names[] = {
    {1, "version"},
    {2, "sysop name"},
    {5, "ANSI graphics on local logins"},
    {29, "USERS file"},
    {30, "caller log"},
    {33, "download security file"},
    {41, "node status file"},
    {47, "logoff display file"},
    {52, "COM port"},
    {56, "off-hook command"},
    {57, "transmit without CTS"},
    {61, "off hook after a call"},
    {71, "every character typeable"},
    {78, "exit to DOS after each call"},
    {81, "subscription mode"},
    {89, "keyboard time-out (minutes)"},
    {90, "network (multi-node)"},
    {91, "node number"},
    {93, "chat check interval (seconds)"},
    {94, "board name"},
    {96, "archive extension"},
    {110, "default colour"},
    {111, "default intensity"},
    {112, "scheduled event on"},
    {113, "event time"},
    {114, "event margin (minutes)"},
    {116, "event keeps the time"},
    {119, "printer"},
};

// The start values of pcbdat_config (heap texts released).
void reset_pcboard_dat();

// Reads system_dir's PCBOARD.DAT; missing is fatal (code 108). A version
// other than 14.x only warns; a short file gives flags off, numbers 0 and
// Ctrl-Z texts.
void load_pcboard_dat();

// Line 1 rules: characters 21 and 22 must be "1" and "4"; character 24 at or
// above '5' marks 14.5 and later.
bool pcbdat_version_tested(std::string_view version_line);
bool pcbdat_version_145(std::string_view version_line);
// The default colour from lines 110 (colour) and 111 (intensity): intensity
// + ";" + colour, an intensity of exactly "1" taken as "0;1"; at most 12.
pstring<12> pcbdat_default_colour(std::string_view colour, std::string_view intensity);
// The COM port from line 52 (as skipped: trimmed, comment cut): its 4th
// character, 'E' (NONE) giving 0, else the character's code minus '0'.
std::int16_t pcbdat_com_port(std::string_view line);
