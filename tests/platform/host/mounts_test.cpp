/*
 * Checks how a path is matched to the mount that holds it, and how that mount is judged for losing
 * appended data. Most of the checks pass in the mount table, the client's command line and its
 * translator names as plain text, so they need no network volume. The last test instead asks about
 * paths of the machine it runs on.
 */
#include "platform/host/mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A machine's /proc/self/mountinfo with the BBS tree on a GlusterFS volume,
// an NFS export beside it, a mount point with a blank, a tree mounted over
// another at one place, and lines too short to be any.
const std::string mountinfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,errors=remount-ro\n"
    "52 22 0:44 / /srv/bbs rw,relatime - fuse.glusterfs 10.0.0.2:/bbs "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "53 22 0:45 / /srv/bbs2 rw,relatime shared:7 master:2 - nfs4 nas:/bbs2 rw,vers=4.2\n"
    "54 22 0:46 / /srv/my\\040bbs rw - fuse.glusterfs 10.0.0.2:/other rw\n"
    "55 22 0:47 / /srv/over rw - ext4 /dev/vdb rw\n"
    "56 22 0:48 / /srv/over rw - fuse.glusterfs 10.0.0.2:/over rw\n"
    "57 22 0:49 / /srv/broken rw\n"
    "\n";

// A mount point holds a path only at a whole component: /srv/bbs holds /srv/bbs/CALLER but not
// /srv/bbsx, which falls back to the root. The table writes a blank as octal \040, and it must be
// decoded before comparing. The line for /srv/broken lacks the lone dash and what follows it, so
// it is passed over and the root answers for that path.
TEST(Mounts, TheMountHoldingAPathIsTheDeepestLastOneOnItsWay) {
    struct row {
        const char* path;
        const char* point;
        const char* type;
    };
    const std::vector<row> rows = {
        {"/srv/bbs/CALLER", "/srv/bbs", "fuse.glusterfs"},
        {"/srv/bbs", "/srv/bbs", "fuse.glusterfs"},
        {"/srv/bbs2/NODE01/PCBOARD.SYS", "/srv/bbs2", "nfs4"},  // not under /srv/bbs
        {"/srv/bbsx", "/", "ext4"},
        {"/srv/my bbs/USERS", "/srv/my bbs", "fuse.glusterfs"},
        {"/srv/over/CALLER", "/srv/over", "fuse.glusterfs"},  // the later mount hides
        {"/srv/broken/CALLER", "/", "ext4"},
        {"/", "/", "ext4"},
    };
    for (const row& r : rows) {
        const auto m = host::mount_holding(mountinfo, r.path);
        // Stops the test on an empty result, since the next lines read through it.
        ASSERT_TRUE(m.has_value()) << r.path;
        EXPECT_EQ(m->point, r.point) << r.path;
        EXPECT_EQ(m->type, r.type) << r.path;
    }
    const auto m = host::mount_holding(mountinfo, "/srv/bbs/USERS");
    EXPECT_EQ(m->source, "10.0.0.2:/bbs");
    // max_read stands in the last column of the line, after the source, so the options must
    // include that column and not just the ones beside the mount point.
    EXPECT_NE(m->options.find("max_read=131072"), std::string::npos);
    // The third text names /srv, which would hold the path asked for, but has too few columns
    // after its dash to count. The run of backslashes starts escapes that never get their digits.
    const std::vector<std::string> not_lines = {"", "garbage", "1 2 3 4 /srv - x",
                                                std::string(300, '\\')};
    for (const std::string& text : not_lines) {
        EXPECT_FALSE(host::mount_holding(text, "/srv/bbs").has_value()) << text;
    }
    // A relative path has no place in the table, so not even the root mount may claim it.
    EXPECT_FALSE(host::mount_holding(mountinfo, "relative/path").has_value());
}

// The FUSE client's time-outs (its command line: the kernel shows none of
// them) and the client's active translators tell whether appends made under
// a lock by other machines survive.
TEST(Mounts, AGlusterMountLosesAppendsWhenItsClientCaches) {
    const host::mount_entry gluster{"/srv/bbs", "fuse.glusterfs", "10.0.0.2:/bbs", "rw"};
    const host::mount_entry nfs{"/srv/bbs2", "nfs4", "nas:/bbs2", "rw"};
    // Joins arguments the way /proc shows a command line: each one is followed by a zero byte, the
    // last included. Arguments are told apart by that byte, not by blanks.
    auto args = [](std::vector<std::string> a) {
        std::string s;
        for (const std::string& x : a) s += x + '\0';
        return s;
    };
    const std::string prefix = "/usr/sbin/glusterfs";
    const std::string zero_timeouts = args(
        {prefix, "--attribute-timeout=0", "--entry-timeout=0", "--negative-timeout=0",
         "--process-name", "fuse", "--volfile-server=10.0.0.2", "--volfile-id=/bbs", "/srv/bbs"});
    // A translator's name here is the volume's name, a dash and its kind, as in bbs-md-cache. Four
    // of these cache and must be reported; the client, replicate and other entries must not be.
    const std::vector<std::string> default_graph = {"bbs",
                                                    "bbs-client-0",
                                                    "bbs-client-1",
                                                    "bbs-md-cache",
                                                    "bbs-open-behind",
                                                    "bbs-quick-read",
                                                    "bbs-replicate-0",
                                                    "bbs-write-behind",
                                                    "meta-autoload",
                                                    "top",
                                                    "volfile"};
    const std::vector<std::string> bare_graph = {
        "bbs", "bbs-client-0", "bbs-replicate-0", "bbs-io-threads", "meta-autoload", "top"};
    struct row {
        const char* what;
        const host::mount_entry& mount;
        std::string client;
        std::vector<std::string> graph;
        std::string why;  // empty: nothing lost
    };
    // Reasons list time-outs first, then translators in the order of the graph. When a command
    // line is given without them, the attribute and entry time-outs count as 1, while a missing
    // negative time-out is not reported. With no command line at all, nothing is assumed about
    // time-outs. A bare write-behind without a volume name in front is no match, and an NFS mount
    // is passed over whatever graph comes with it.
    const std::vector<row> rows = {
        {"time-outs 0, no caching translator", gluster, zero_timeouts, bare_graph, ""},
        {"the defaults", gluster,
         args({prefix, "--process-name", "fuse", "--volfile-server=h", "/srv/bbs"}), default_graph,
         "attribute-timeout=1, entry-timeout=1, md-cache, open-behind, quick-read, write-behind"},
        {"time-outs 0, the volume's caching on", gluster, zero_timeouts, default_graph,
         "md-cache, open-behind, quick-read, write-behind"},
        {"a time-out as a separate argument", gluster,
         args({prefix, "--attribute-timeout", "0", "--entry-timeout", "0.5", "/srv/bbs"}),
         bare_graph, "entry-timeout=0.5"},
        {"a negative time-out", gluster,
         args({prefix, "--attribute-timeout=0", "--entry-timeout=0", "--negative-timeout=5"}),
         bare_graph, "negative-timeout=5"},
        {"client unseen, graph unknown", gluster, "", {}, ""},
        {"client unseen, caching graph",
         gluster,
         "",
         {"bbs-read-ahead", "bbs-io-cache"},
         "read-ahead, io-cache"},
        {"a translator named like one, not one",
         gluster,
         zero_timeouts,
         {"write-behind", "x-md"},
         ""},
        {"not gluster", nfs, "", default_graph, ""},
    };
    for (const row& r : rows) {
        const std::string why = host::gluster_append_caching(r.mount, r.client, r.graph);
        // With nothing to report the answer must be wholly empty, without the introductory words,
        // since emptiness is what means that no appends are lost.
        if (r.why.empty()) {
            EXPECT_EQ(why, "") << r.what;
        } else {
            EXPECT_EQ(why, "a glusterfs mount (/srv/bbs) whose client caches: " + r.why) << r.what;
        }
    }
}

TEST(Mounts, NetworkFileSystemTypes) {
    // The values above 0x7FFFFFFF need a 64-bit long. With a 32-bit one those literals would be
    // unsigned and the list would mix two types, which does not compile.
    for (long t : {0x6969L, 0x65735546L, 0xFF534D42L, 0xFE534D42L, 0x00C36400L})
        EXPECT_TRUE(host::network_fs_type(t)) << std::hex << t;
    // Zero and -1 must be refused along with the local types.
    for (long t : {0xEF53L, 0x01021994L, 0x9123683EL, 0L, -1L})  // ext4, tmpfs, btrfs
        EXPECT_FALSE(host::network_fs_type(t)) << std::hex << t;
}

// A local directory is never told as one that loses appends.
TEST(Mounts, ALocalDirectoryCachesNoAppends) {
    // The directory does not exist, and the answer must still be empty rather than a failure. Both
    // lines depend on the machine: its root and /tmp must not lie on a GlusterFS mount that
    // caches.
    EXPECT_EQ(host::mount_caches_appends("/tmp/no/such/dir/CALLER"), "");
    EXPECT_EQ(host::mount_caches_appends("/"), "");
}

}  // namespace
