#include "kit/console/chat.h"

bool chat_active = false;

void reset_chat() {
    chat_active = false;
}

// TODO(#11): until the node status file is read, no other node ever asks
// for a chat.
void check_chat_request() {}
