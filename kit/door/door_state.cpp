#include "kit/door/door_state.h"

// Its two names are texts, which a pstring cannot hold at compile time: it
// is set up before main, and no other static initialiser reads it.
door_state door;

void reset_door_state() {
    door = {};
}
