// A directory that this process works in, claimed for as long as it lives,
// so that a second process of the door that claims the same one learns of
// the first: a multitasker's "in use" mark in the old machine's terms. The
// claim is a shared lock on the directory itself, which the host drops when
// the process ends however it ends (a crash, SIGKILL): nothing is left on
// the disk, and nothing a later run could take for a run still going.
#pragma once

#include <string>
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

// The descriptor the claim holds open on the host directory host_path (an
// absolute host path as map_name gives it), -1 when the claim is of another
// directory or there is none: a listing of that directory is read through
// it rather than through a new open. It stays the claim's; rewind says that
// it has been handed out before, so that its reader starts it from the top.
int claimed_directory(const std::string& host_path, bool& rewind);

// Power-on state: no claim held.
void reset_claim();

}  // namespace dos
