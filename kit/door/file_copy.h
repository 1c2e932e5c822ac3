// Copying a file through a DOS memory block, and moving one: by a rename
// where DOS can, else by a copy whose source goes only once the copy is
// whole. The door's exit moves PCBoard's EVENT.SYS to EVENT.BAT this way.
#pragma once

#include <string_view>

// Copies source to destination (each cut to 65 characters) through a buffer
// of 32768 bytes, or of the largest free DOS block less 2048 when that is
// smaller. A source that cannot be opened, or a destination that cannot be
// created, gives false without a word of its own. Too little memory gives
// "Can't allocate COPY_FILE buffer!" and leaves the destination empty. A full
// disk gives "Sorry, no disk space for " and the destination, a failed read
// "Sorry, can't read " and the source; after either the partial destination
// is deleted. Every message is shown and logged.
bool copy_file(std::string_view source, std::string_view destination);

// Moves source to destination (each cut to 65 characters). A renamed file
// gets the current date and time, as a copy would have. When the rename
// fails (another drive, or the destination exists) the file is copied and
// the source deleted only when the copy succeeded; the source is never lost.
void move_file(std::string_view source, std::string_view destination);
