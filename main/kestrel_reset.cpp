/*
 * The two resets share no variable, so their order is free.
 */
#include "main/kestrel_reset.h"

#include "main/ratio_checks.h"
#include "main/ratio_config.h"

void reset_kestrel() {
    reset_ratio_config();
    reset_ratio_checks();
}
