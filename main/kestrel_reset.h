// KESTREL's own start values, which kit_init runs after the kit's as the
// program's reset (the kit knows nothing of the ratio door): the ratio
// configuration and the ratio checks.
#pragma once

void reset_kestrel();
