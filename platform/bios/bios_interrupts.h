// The software interrupts the kit issues by number (cpu::intr, INT n),
// answered as the PC's BIOS and the DOS multitaskers answer them: the
// multitasker that lives on INT 15h (version query AX=1022h, time-slice
// release AX=1000h) together with the AT BIOS wait on the same interrupt
// (AH=86h), the timer tick (INT 1Ah), and the other multitasker's presence
// query on INT 21h (AX=E400h, answered "not here") and its release on INT FEh
// (AX=0001h). A release services the devices, waits in the idle wait for at
// most the rest of the timer tick (or until a line or the keyboard has
// something) and services them again.
#pragma once

#include <cstdint>

#include "platform/hw/cpu.h"

namespace bios {

// What the multitasker query answers: present, version 2.x.
constexpr std::uint16_t multitasker_version = 0x0A01;

// INT 15h: 1022h, 1000h and 86h (CX:DX microseconds, at most a minute; ends
// early when a device has something). Anything else leaves the registers.
void system_service(cpu::registers& r);

// Gives up the time slice for at most ms milliseconds: the devices are
// serviced before and after the wait (cpu::at_idle is true meanwhile).
void release_time_slice(int ms);

}  // namespace bios
