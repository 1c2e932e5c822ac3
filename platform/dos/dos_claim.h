// A directory that this process works in, claimed for as long as it lives,
// so that a second process of the door that claims the same one learns of
// the first: a multitasker's "in use" mark in the old machine's terms. The
// claim is a shared lock on the directory itself, which the host drops when
// the process ends however it ends (a crash, SIGKILL): nothing is left on
// the disk, and nothing a later run could take for a run still going.
#pragma once

#include <string_view>

namespace dos {

enum class claim_result : unsigned char {
    alone,    // claimed; no other process holds a claim
    shared,   // claimed; another process holds one too
    unknown,  // no claim (no such directory, or a file system without locks)
};

// Claims the directory named (a DOS name) in place of any earlier claim.
// Processes that claim the directory at the same moment both see the other.
claim_result claim_directory(std::string_view dos_name);

// Power-on state: no claim held.
void reset_claim();

}  // namespace dos
