#include "kit/door/door_state.h"

// Not constinit: a pstring is not built from a text at compile time, so the
// two names are set before main; no other static initialiser reads them.
door_state door;

void reset_door_state() {
    door = {};
}
