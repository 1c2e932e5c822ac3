// The virtual PC's power-on reset: every device and service of platform/
// back to the state it has when the program starts (interrupt vectors, the
// interrupt controller, the port bus and the COM ports, the BIOS, DOS, the
// screen, the line layer, the run-time), so that a door started a second
// time in one process starts on a clean machine.
//
// What belongs to the host stays as it is: the clock in use (the real clock
// or a test's), the host's environment and working directory, signal
// handlers once installed and exit handlers once registered. The door's DOS
// environment is taken from the host's again at its next use.
#pragma once

namespace pc {

void power_on();

}  // namespace pc
