// Display files: sysop-written text files shown to the caller line by line
// through the output pipeline, in the best variant for the caller's
// graphics, language and security level (display_name.h), with macros and @X
// colour codes expanded, the paging rules honoured and a few control lines
// ("$NOMACS$", "$HELPFILE$") obeyed. A help file is a display file divided
// into topics and subtopics that the caller picks at prompts inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The modes of display_file.
inline constexpr std::uint8_t display_ordinary = 1;
// Every line has its macros expanded and a first ";" shown as a space (the
// logoff text).
inline constexpr std::uint8_t display_plain = 2;
// The help rules: topic headers, topic prompts, the return to the top.
inline constexpr std::uint8_t display_helpfile = 4;

// Longest piece of a line handed to the output at once; a longer line goes
// out in pieces on the same output line, with a page check before each.
inline constexpr std::size_t display_piece_max = 200;

// Shows a display file (name cut to 50; a path is allowed). A missing file,
// or one that cannot be opened, shows nothing and is no error; so does a
// call made while output is stopped. Afterwards a line_count of 2000 or more
// (an abort) becomes 1.
void display_file(std::string_view name, std::uint8_t mode = display_ordinary);
// display_file in help mode. A pending command line names the topic to
// start from.
void display_help(std::string_view name);
