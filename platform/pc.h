// The virtual PC's power-on reset: every device and service of platform/
// back to the state it has when the program starts (interrupt vectors, the
// interrupt controller, the COM ports, the BIOS, DOS, the screen), so that a
// door started a second time in one process starts on a clean machine.
#pragma once

namespace pc {

void power_on();

}  // namespace pc
