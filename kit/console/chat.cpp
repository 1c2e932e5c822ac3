#include "kit/console/chat.h"

bool chat_active = false;
bool chat_check_enabled = true;
std::int32_t last_chat_check = 0;

void reset_chat() {
    chat_active = false;
    chat_check_enabled = true;
    last_chat_check = 0;
}

// TODO(#11): until the chat lands, F10 does nothing.
void sysop_chat() {}

// TODO(#11): until the node list lands, Alt-M shows nothing.
void node_list() {}

// TODO(#11): until the node status file is read, no other node ever asks
// for a chat.
void check_chat_request() {}
