// What the host's mounts tell of a shared BBS tree: whether a file is on a
// network file system (DOS's "remote" drive), and whether the mount holding
// it caches what other machines append under a lock. Nodes on several
// machines take turns at a caller log through byte-range locks; a client
// that answers the size from its own cache, or writes behind a close, lets
// two machines write at one end of the file, and one caller's lines are
// lost without an error. The checks read text, so that tests give them
// fixtures; mount_caches_appends gathers that text from /proc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One line of /proc/self/mountinfo, its octal escapes (\040 for a blank)
// undone.
struct mount_entry {
    std::string point;    // where it is mounted
    std::string type;     // "ext4", "fuse.glusterfs", "nfs4", ...
    std::string source;   // "server:/volume"
    std::string options;  // the mount's and the file system's, comma-separated
};

// The mount that holds the absolute path: the last of the lines whose mount
// point is the path or one of its parent directories (a later mount hides
// an earlier one at the same place). nullopt when no line holds it.
std::optional<mount_entry> mount_holding(std::string_view mountinfo, std::string_view path);

// Why a GlusterFS mount loses appends made under a lock by other machines,
// in a few words, or empty: from the FUSE client's command line (its
// arguments NUL-separated, as /proc/PID/cmdline has them: a time-out not
// given is the client's default, attribute and entry 1 s, negative 0) and
// the names of the client's active translators (the mount's
// .meta/graphs/active; empty when unknown). The kernel keeps FUSE's
// time-outs to itself: mountinfo never shows them. Any other type: empty.
std::string gluster_append_caching(const mount_entry& mount, std::string_view client_args,
                                   const std::vector<std::string>& translators);

// Whether a statfs f_type is a network file system (NFS, SMB, FUSE, Ceph,
// AFS, 9P, the cluster file systems): other machines may write its files.
bool network_fs_type(long f_type);

// The same as gluster_append_caching for the mount holding the host path
// (which need not exist: its nearest existing parent counts), looked up in
// /proc: the mount's FUSE client among the processes this one can see (a
// client it cannot see is told as unknown time-outs, not as a loss), the
// translators in the mount's .meta directory. Empty for every other mount.
std::string mount_caches_appends(const std::string& path);

}  // namespace host
