// The text video memory is the display adapter's, below the BIOS: it is in
// hw/video_memory.h. This name stays for the callers that still include it
// from here.
#pragma once

#include "platform/hw/video_memory.h"
