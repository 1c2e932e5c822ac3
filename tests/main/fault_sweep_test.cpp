// A whole remote run repeated with one host call failing in turn: the k-th
// open, create, read, write, seek, rename and close, for every k the run
// reaches, with each error a host gives there (no space, I/O error, access
// denied, too many open files). Whatever fails, PCBOARD.SYS, USERS.SYS and
// the USERS file each hold the old bytes or bytes a run writes, the door ends
// with exit code 0 or with the fatal path's report and 99, and no temporary
// file is left in the system directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "main/whole_run.h"
#include "platform/dos/dos_errors.h"

namespace {

using program::temp_node;

// The node: the caller (security 20, 300,000 bytes up and 900,000 down)
// earns an allowance from the row for level 20, whose display file ALLOW is
// shown. Logged on at 10:00 with 100 minutes, and the clock says 14:00: the
// time is up, so the call ends inside the door and the logoff changes the
// caller's USERS record and writes the caller log.
void make_fault_node(const temp_node& node, bool row_for_caller = true) {
    for (const std::string& name : node.node_listing()) node.remove_node(name);
    std::filesystem::remove(node.root_file("$door.err"));
    node.make_node({{52, "COM1"}});
    std::string sys = test::pcboard_sys_bytes();
    test::put16(sys, test::pcbsys_at::time_allowed, 100);
    node.write_node("PCBOARD.SYS", sys);
    node.write_node("ALLOW", "You may download $4$ bytes.\r\n");
    node.write_node("RATIO.CFG", "I\r\nKestrel fault test\r\n0\r\n" + node.dos_name("ALLOW") +
                                     "\r\n\r\n\r\n" +
                                     (row_for_caller ? "20 4 0 0 9000000\r\n" : "10 4 0 0 1\r\n"));
}

struct files {
    std::string pcboard_sys, users_sys, users;
};

files files_of(const temp_node& node) {
    return {node.read_node("PCBOARD.SYS"), node.read_node("USERS.SYS"), node.read_node("USERS")};
}

struct swept_service {
    dos::service service;
    const char* name;
};
constexpr swept_service swept[] = {
    {dos::service::open, "open"},   {dos::service::create, "create"},
    {dos::service::read, "read"},   {dos::service::write, "write"},
    {dos::service::lseek, "seek"},  {dos::service::rename, "rename"},
    {dos::service::close, "close"},
};

struct host_error {
    const char* name;
    int host;
};
constexpr host_error host_errors[] = {
    {"no space", ENOSPC},
    {"I/O error", EIO},
    {"access denied", EACCES},
    {"too many open files", EMFILE},
};

// What the child leaves for the test besides the node.
std::string counts_file, snapshot_file;
void write_counts() {
    std::FILE* f = std::fopen(counts_file.c_str(), "w");
    if (f == nullptr) return;
    for (const swept_service& s : swept) std::fprintf(f, "%d\n", dos::call_count(s.service));
    std::fclose(f);
}

// The fatal errors the DOS layer's failures can lead to: a file that cannot
// be opened or created, a record beyond the end, a short read or write, and
// the run-time error of a text file; and the check of PCBOARD.SYS, which a
// failed read leaves without a caller.
const std::regex fatal_report(
    "^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d \\(\\) .* in (Osprey|KESTREL) 3\\.40 of 04-01-91\r\n"
    " (Error: (\\[[0-9,]+\\] Can't open: .*|READ FAILURE, FN=.* B=400 N=[0-9,]+ P=[0-9,]+"
    "|WRITE FAILURE, FN=.* AX=[0-9,]+ CX=[0-9,]+|ATTEMPTED (READ|WRITE) BEYOND EOF, FN=.*"
    "|Not Logged In or Invalid User Number in PCBOARD\\.SYS! U=[0-9,]+)"
    "|Runtime error: \\d+ PC=[0-9A-F]{4}:[0-9A-F]{4})\r\n$");

// The DOS layer's report of the failed call, as the fault's error shows it.
std::string error_text(std::uint16_t code) {
    return code == dos::err_access_denied ? "ACCESS DENIED" : std::to_string(code);
}

TEST(FaultSweep, EveryHostCallFailingInTurnLeavesOldOrNewFiles) {
    temp_node node;
    counts_file = node.root_file("counts.out");
    snapshot_file = node.root_file("after_ratios.out");

    // The runs without a fault: the files as they were, as the ratio checks
    // leave them, and as the door leaves them; and, for a caller whose level
    // has no row, as that door leaves them.
    make_fault_node(node, false);
    ASSERT_EQ(wholerun::run(node).exit_code, 0);
    const std::string sys_without_row = node.read_node("PCBOARD.SYS");
    make_fault_node(node);
    const files old = files_of(node);
    const std::vector<std::string> listing = node.node_listing();
    const std::set<std::string> old_listing(listing.begin(), listing.end());
    const wholerun::outcome clean = wholerun::run(node, SIZE_MAX, [] {
        std::atexit(write_counts);
        wholerun::after_ratios = [] {
            std::FILE* f = std::fopen(snapshot_file.c_str(), "wb");
            const std::string sys = wholerun::read_file("NODE/PCBOARD.SYS");
            std::fwrite(sys.data(), 1, sys.size(), f);
            std::fclose(f);
        };
    });
    ASSERT_EQ(clean.exit_code, 0) << clean.local;
    const files fresh = files_of(node);
    const std::string sys_after_ratios = wholerun::read_file(snapshot_file);
    ASSERT_NE(fresh.pcboard_sys, old.pcboard_sys);
    ASSERT_NE(fresh.users_sys, old.users_sys);
    ASSERT_NE(fresh.users, old.users);
    const std::set<std::string> sys_states{old.pcboard_sys, sys_after_ratios, fresh.pcboard_sys,
                                           sys_without_row};
    std::set<std::string> allowed_names = old_listing;
    for (const std::string& name : node.node_listing()) allowed_names.insert(name);

    std::map<dos::service, int> calls;
    {
        std::FILE* f = std::fopen(counts_file.c_str(), "r");
        ASSERT_NE(f, nullptr);
        for (const swept_service& s : swept) {
            int n = 0;
            ASSERT_EQ(std::fscanf(f, "%d", &n), 1);
            calls[s.service] = n;
        }
        std::fclose(f);
    }

    int tried = 0;
    std::map<std::string, int> endings;
    for (const swept_service& s : swept) {
        for (int k = 0; k < calls[s.service]; ++k) {
            for (std::size_t ei = 0; ei < std::size(host_errors); ++ei) {
                // A sample under the sanitizers: one error for each k in turn.
                if (wholerun::sweep_stride > 1 &&
                    ei != static_cast<std::size_t>(k) % std::size(host_errors))
                    continue;
                const host_error& e = host_errors[ei];
                const std::string what =
                    std::string(s.name) + " #" + std::to_string(k + 1) + " fails with " + e.name;
                SCOPED_TRACE(what);
                make_fault_node(node);
                const std::uint16_t code = dos::dos_error_from_host(e.host);
                const dos::service service = s.service;
                const wholerun::outcome o = wholerun::run(
                    node, SIZE_MAX, [service, k, code] { dos::inject_error(service, code, 1, k); });
                ++tried;

                const files now = files_of(node);
                EXPECT_EQ(sys_states.count(now.pcboard_sys), 1u) << "PCBOARD.SYS";
                EXPECT_TRUE(now.users_sys == old.users_sys || now.users_sys == fresh.users_sys)
                    << "USERS.SYS";
                EXPECT_TRUE(now.users == old.users || now.users == fresh.users) << "USERS";
                for (const std::string& name : node.node_listing()) {
                    EXPECT_EQ(allowed_names.count(name), 1u) << name << " left behind";
                }

                // Each DOS report is the fault's: its error, one report at most
                // (an open or read tried again works).
                const std::regex report(
                    " DOS error \\[([^\\]]*)\\] on file \\[[^\\]]*\\] during \\[(\\w+)\\]");
                int reports = 0;
                for (auto it = std::sregex_iterator(o.local.begin(), o.local.end(), report);
                     it != std::sregex_iterator(); ++it) {
                    ++reports;
                    EXPECT_EQ((*it)[1].str(), error_text(code)) << o.local;
                }
                EXPECT_LE(reports, 1) << o.local;

                const std::string log =
                    node.root_exists("$door.err") ? node.read_root("$door.err") : "";
                if (o.exit_code == 99) {
                    EXPECT_TRUE(std::regex_search(log, fatal_report)) << log;
                    // The caller is told once the port is open, and until
                    // the logoff has hung the line up.
                    if (!o.caller.empty() && o.caller.find("Minutes Used:") == std::string::npos) {
                        EXPECT_THAT(o.caller,
                                    ::testing::HasSubstr("Fatal Error!  Returning to system..."));
                    }
                    // The message, whole, as $door.err's second line has it.
                    const std::size_t at = log.find("\r\n ") + 3;
                    endings[log.substr(at, log.find("\r\n", at) - at)]++;
                } else {
                    EXPECT_EQ(o.exit_code, 0) << "signal " << o.signal << "\n" << o.local;
                    EXPECT_EQ(log, "");
                    // Without its USERS.SYS the door changed nothing.
                    if (o.local.find("Can't open USERS.SYS!") != std::string::npos ||
                        o.local.find("USERS.SYS header read error!") != std::string::npos) {
                        EXPECT_EQ(now.pcboard_sys, old.pcboard_sys);
                        EXPECT_EQ(now.users_sys, old.users_sys);
                        EXPECT_EQ(now.users, old.users);
                        endings["USERS.SYS"]++;
                    } else {
                        endings[now.pcboard_sys == fresh.pcboard_sys ? "as without a fault"
                                                                     : "another ending"]++;
                    }
                }
            }
        }
    }
    std::printf("faults tried: %d (", tried);
    for (const swept_service& s : swept) std::printf(" %s %d", s.name, calls[s.service]);
    std::printf(" calls, %zu errors each%s)\n", std::size(host_errors),
                wholerun::sweep_stride > 1 ? ", one of them in turn under the sanitizers" : "");
    for (const auto& [ending, n] : endings) std::printf("  %4d  %s\n", n, ending.c_str());
}

}  // namespace
