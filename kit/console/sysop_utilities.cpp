#include "kit/console/sysop_utilities.h"

bool input_file_active = false;
rt::text_file input_file;

void reset_sysop_utilities() {
    if (input_file.mode != rt::text_mode::closed) rt::close(input_file);
    input_file_active = false;
}
