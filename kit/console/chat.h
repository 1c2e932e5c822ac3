// Chat between the sysop and the caller, and the chat requests that other
// nodes leave in the node status file. (The chat itself and the request
// check join this unit with the sysop's console.)
#pragma once

// A chat is running: the keyboard time-out restarts every minute and the
// time limit is not enforced.
extern bool chat_active;

// The chat flag's start value (off).
void reset_chat();

// Looks for a chat request from another node (at most once per check
// interval) and tells the caller of one.
void check_chat_request();
