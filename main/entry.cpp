// KESTREL's entry: brings the layers up in their fixed order, then runs the
// door's main sequence.
#include "kit/door/door_state.h"
#include "platform/dos/dos_system.h"
#include "platform/rt/system.h"
#include "platform/rt/textfile.h"

int main(int argc, char** argv) {
    dos::set_arguments(argc, argv);
    init_debug_switch();
    // TODO(#6): the rest of the start-up order and the main sequence (open the
    // door, read the ratio configuration, enforce the caller's ratios, close
    // the door) replace this line.
    rt::write(rt::std_output, "KESTREL 1.5: the main sequence is not built yet.");
    rt::writeln(rt::std_output);
    rt::halt(0);
}
