// The carrier and the modem at the end of a call: the carrier watch that ends
// the call when the line drops, and the routines that the door exit runs on
// the modem.
#pragma once

#include <cstdint>

#include "platform/rt/pstring.h"

// The carrier watch's state: how far the logoff has come. Each field's
// initialiser is its start value.
struct carrier_state {
    // -99 from kit start; -77 once the logoff record has been written, so that a
    // carrier loss from then on is not reported.
    std::int16_t logoff_state = -99;
};
extern carrier_state carrier_watch;

// The start values (for kit_init): logoff_state -99, no check running.
void reset_carrier();

// Watches the carrier: when it is gone (and not in local mode), waits a
// second on a modem line (com_modem_line), reports "Carrier Lost ..." (run modes '-' and 'N',
// unless the call had ended or the logoff was written) and marks the call ended. A call made from
// inside its own report does nothing.
void check_carrier();
// Drains the transmitter, waits on a modem line (5 seconds when the connect
// speed differs from the port speed, else half a second) and drops DTR,
// which stays low; half a second more on a modem line.
void hang_up();
// Takes the modem off hook with PCBOARD.DAT's command, at most six
// attempts, each showing the modem's answer on the local screen. Nothing
// without a port, in local mode or on a line that is not a modem's.
void off_hook();
// One line from the modem (at least 2 printable characters up to a line
// feed; CR and other codes skipped); "?" when nothing came for 5 seconds.
string255 modem_response();
