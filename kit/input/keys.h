// Keys, the carrier and the modem at the end of a call: the flags that say the
// call is over, and the routines that the door exit runs on the modem. (The
// key and line input itself joins this unit later.)
#pragma once

#include <cstdint>

// The call is over (carrier lost, time used up, keyboard time-out, input
// errors, the sysop's disconnect or lock-out). Set once, never cleared; every
// wait returns at once while it is set.
extern bool call_ended;
// -99 from kit start; -77 once the logoff record has been written, so that a
// carrier loss from then on is not reported.
extern std::int16_t logoff_state;
// The current activity letter shown on the status line ('0' at kit start).
extern char activity_code;

// Watches the carrier; marks the call ended when it is gone.
void check_carrier();
// Drops DTR after the transmitter has drained.
void hang_up();
// Takes the modem off hook through its command dialogue.
void off_hook();
// Applies the event cut, then mode 1: whether the scheduled event limits the
// call; mode 0: whether the event time itself has come. False when no event
// is active.
bool check_event(int mode);
