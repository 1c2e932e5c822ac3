// Keys, the carrier and the modem at the end of a call: the flags that say the
// call is over, and the routines that the door exit runs on the modem. (The
// key and line input itself joins this unit later.)
#pragma once

#include <cstdint>

#include "platform/rt/pstring.h"

// The call is over (carrier lost, time used up, keyboard time-out, input
// errors, the sysop's disconnect or lock-out). Set once, never cleared; every
// wait returns at once while it is set.
extern bool call_ended;
// -99 from kit start; -77 once the logoff record has been written, so that a
// carrier loss from then on is not reported.
extern std::int16_t logoff_state;
// The current activity letter shown on the status line ('0' at kit start).
extern char activity_code;

// Watches the carrier: when it is gone (and not in local mode), waits a
// second, reports "Carrier Lost ..." (run modes '-' and 'N', unless the call
// had ended or the logoff was written) and marks the call ended. A call
// made from inside its own report does nothing.
void check_carrier();
// Drains the transmitter, waits (5 seconds when the connect speed differs
// from the port speed, else half a second) and drops DTR, which stays low.
void hang_up();
// Takes the modem off hook with PCBOARD.DAT's command, at most six
// attempts, each showing the modem's answer on the local screen. Nothing
// without a port or in local mode.
void off_hook();
// One line from the modem (at least 2 printable characters up to a line
// feed; CR and other codes skipped); "?" when nothing came for 5 seconds.
string255 modem_response();
// Applies the event cut, then mode 1: whether the scheduled event limits the
// call; mode 0: whether the event time itself has come. False when no event
// is active.
bool check_event(int mode);
