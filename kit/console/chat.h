// Chat between the sysop and the caller, the list of what every node is
// doing, and the chat requests that other nodes leave in PCBoard's node
// status file.
#pragma once

#include <cstdint>

// The chat's state: whether one runs, and the looks for chat requests. Each
// field's initialiser is its start value.
struct chat_state {
    // A chat is running: the keyboard time-out restarts every minute and the
    // time limit is not enforced.
    bool chat_active = false;
    // check_chat_request may look; off for the rest of the run once a request
    // has been shown.
    bool chat_check_enabled = true;
    // Seconds since midnight (possibly plus 86400) of the last look.
    std::int32_t last_chat_check = 0;
};
extern chat_state chat;

// The start values: no chat, requests looked for, never looked yet.
void reset_chat();

// F10: the sysop chats with the caller until the sysop's Esc or the end of
// the call.
void sysop_chat();
// Alt-M: every node of the node status file, its status, caller and city.
void node_list();
// Looks for a chat request from another node (at most once per check
// interval) and tells the caller of one.
void check_chat_request();
