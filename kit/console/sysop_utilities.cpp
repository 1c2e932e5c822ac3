#include "kit/console/sysop_utilities.h"

bool input_file_active = false;
rt::text_file input_file;

void reset_sysop_utilities() {
    if (input_file.mode != rt::text_mode::closed) rt::close(input_file);
    input_file_active = false;
}

// TODO(#11): until the shell lands, F5 does nothing.
void dos_shell() {}

// TODO(#11): until the lock-out lands, F2 does nothing.
void lock_out() {}

// TODO(#11): until the dump lands, F8 does nothing.
void dump_caller() {}

// TODO(#11): until the feed lands, Alt-I does nothing.
void input_from_file() {}

// TODO(#11): until the report lands, Alt-B does nothing.
void memory_report() {}
