// Which host descriptors lead to the same place: the same terminal (compared
// as the terminal device itself, so that a descriptor opened through /dev/tty
// matches the pseudo-terminal it stands for), or the same pipe, socket or
// file. The caller's line, the sysop's screen and standard error are told
// apart with these.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace host {

// A descriptor as same_channel compares it, asked of the host once: a
// caller that compares one descriptor with several takes it once and
// compares the copy (the host is asked again for each new copy).
struct channel {
    int fd = -1;
    bool open = false;     // fstat answered
    struct stat st {};     // what it answered
    signed char tty = -1;  // whether fd is a terminal: -1 not asked yet
};
channel channel_of(int fd);
// same_channel of two copies; asks whether a character device is a
// terminal only where that decides, and keeps the answer in the copy.
bool same_channel(channel& a, channel& b);

// The device number of the terminal behind fd, also for a descriptor opened
// as /dev/tty; 0 when fd is no terminal.
std::uint64_t terminal_device(int fd);

// Whether a and b are one terminal.
bool same_terminal(int a, int b);
// Whether a and b are one terminal, or one pipe, socket or file.
bool same_channel(int a, int b);
// Whether the character device at path is the terminal behind fd.
bool path_is_terminal_of(const char* path, int fd);

// Whether fd is the controlling terminal of this process's session.
bool is_controlling_terminal(int fd);

// Opens the controlling terminal (/dev/tty, close-on-exec, never becoming
// it); -1 when there is none. The descriptor is above 2, so that a door
// started with a standard descriptor closed never finds the terminal in
// its place.
int open_controlling_terminal();

}  // namespace host
