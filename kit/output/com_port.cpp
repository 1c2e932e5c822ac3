#include "kit/output/com_port.h"

#include <initializer_list>

#include "kit/door/door_state.h"

// TODO(#5): stand-in until the serial driver lands; no port is opened.
void com_open() {}

// TODO(#5): stand-in until the serial driver lands; only the driver choice
// goes back to the BIOS, as the real close leaves it.
void com_close() {
    bios_serial = true;
}

com_ring rx_ring;
com_ring tx_ring;
com_write_hook_fn com_write_hook = nullptr;

// TODO(#5): stand-in until the serial driver lands; with no port the text
// reaches only the test hook.
void com_write(std::string_view text) {
    if (com_write_hook != nullptr) com_write_hook(text.substr(0, 255));
}

// TODO(#5): stand-in until the serial driver lands; nothing is ever queued.
void com_wait_room() {}

// TODO(#5): stand-in until the serial driver lands, which owns the rings.
void com_empty_rings() {
    for (com_ring* r : {&rx_ring, &tx_ring}) {
        r->in_index = 1;
        r->out_index = 1;
        r->count = 0;
    }
}
