// Copying and moving files. (The copy through a memory buffer and the
// copy-and-delete fallback of a move join this unit later.)
#pragma once

#include <string_view>

// Moves source to destination (each cut to 65 characters); when the move
// fails the source stays where it was.
void move_file(std::string_view source, std::string_view destination);
