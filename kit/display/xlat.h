// Command translation: after every prompt answer the caller's next word is
// looked up in a table the sysop writes (OSPXMORE, or its language form), so
// a BBS can give the door's commands its own names, or make a word show a
// display file ("DISP-" translations) once the download security allows it.
#pragma once

#include <string_view>

// Translates the next word of cmd_line through the table table_name (or
// table_name + caller_language when that exists) and puts it back in front
// of cmd_line, translated or not. Each table line holds a minimum security
// level, a command and its translation; comments start with ";" (and from
// the first table on, the comment character of every READBAS file is ";").
void xlat(std::string_view table_name);

// Shows name as an ordinary display file when it exists and the download
// security file lets the caller have it; otherwise "Rejected DISP request: "
// and the name are shown and logged.
void disp_request(std::string_view name);
