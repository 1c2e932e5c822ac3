#include "platform/pc.h"

#include "platform/dos/dos_files.h"

namespace pc {

// TODO(#13): every device and service; only the DOS files so far.
void power_on() {
    dos::reset_files();
}

}  // namespace pc
