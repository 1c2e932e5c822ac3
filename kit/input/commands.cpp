#include "kit/input/commands.h"

pstring<255> cmd_line;
pstring<255> cmd_word;
