// A multi-node BBS under load: NODES nodes (64) run the door at once, each in
// its own node directory, all sharing one USERS file (each caller has a
// record of their own in it) and one caller log, as the nodes of a network
// BBS do; ROUNDS times (20). Each caller's line has no carrier, so each call
// ends inside the door: the door hands back the allowance in USERS.SYS,
// writes the caller's USERS record at logoff and logs the end of the call.
// After every round each node's allowance, every USERS record and every
// caller-log entry (whole, once, never two interleaved) are checked. Prints
// the runs, the entries checked, the failures and the wall time of a round
// against the wall time of one node run alone. With "new-log" every round
// starts with no caller log, so that the nodes make it at once.
//
// The tree is a scratch directory of /tmp, or of the first --tree: with more
// than one, each is another machine's view of one shared directory (a mount
// of one network volume), and node n runs on view n modulo their count
// (node 1 on the second of two), its drive N: mapped there, its door files
// made there. The checks read the tree through --check, a view that shows
// what the server holds (a brick of the volume), else through the first
// view; at the end they count the logoff entries of the whole caller log
// once more, as what was lost for good.
//
//   many_nodes [NODES [ROUNDS [new-log]]] [--tree DIR]... [--check DIR]
//                                  (KESTREL_BIN: the door, else build/kestrel)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_child.h"
#include "program/node_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t record_size = test::user_rec_at::size;
constexpr std::size_t entry_size = 64;  // 62 characters and CR LF
namespace usys = test::users_sys_at;

using bench::read_file;
using bench::write_file;

std::string two_digits(int n) {
    char b[3];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

// Node n's caller: record n + 1 of the USERS file, named CALLER nn, with
// bytes uploaded that give each node an allowance of its own.
std::string caller_name(int n) {
    return "CALLER " + two_digits(n);
}
std::uint32_t bytes_up(int n) {
    return 300000 + static_cast<std::uint32_t>(n) * 1000;
}

struct board {
    std::vector<std::string> views;  // of the tree, one a machine
    std::string check;               // the view the checks read
    int nodes;
    std::string users_before;

    // The tree as node n's machine sees it.
    const std::string& root(int n) const { return views[n % views.size()]; }
    std::string node_dir(int n) const { return root(n) + "/NODE" + two_digits(n); }
    std::string check_dir(int n) const { return check + "/NODE" + two_digits(n); }

    // Every node's door files as PCBoard leaves them before a call.
    void prepare_node(int n) const {
        std::string sys = test::pcboard_sys_bytes();
        test::put(sys, test::pcbsys_at::port_speed,
                  "19200");  // port and connect speed alike: a short hang-up
        test::put(sys, test::pcbsys_at::connect_speed, "19200");
        test::put16(sys, test::pcbsys_at::user_record, static_cast<std::uint16_t>(n + 1));
        test::put(sys, test::pcbsys_at::full_name, caller_name(n) + std::string(16, ' '));
        write_file(node_dir(n) + "/PCBOARD.SYS", sys);
        std::string users_sys = program::users_sys_bytes();
        test::put32(users_sys, usys::bytes_up, bytes_up(n));
        write_file(node_dir(n) + "/USERS.SYS", users_sys);
    }

    void make() {
        std::string users;
        for (int n = 0; n < nodes; ++n) {
            std::string rec = program::user_record_bytes(n + 1, 0);
            test::put(rec, test::user_rec_at::name, caller_name(n) + std::string(16, ' '));
            users += rec;
        }
        users_before = users;
        write_file(views[0] + "/USERS", users);
        write_file(views[0] + "/CALLER", "");
        write_file(views[0] + "/KESTREL.CFG",
                   "I\r\nKestrel many nodes\r\n0\r\n\r\n\r\n\r\n20 4 0 0 9000000\r\n");
        for (int n = 0; n < nodes; ++n) {
            fs::create_directory(views[0] + "/NODE" + two_digits(n));
            write_file(
                node_dir(n) + "/PCBOARD.DAT",
                program::pcboard_dat_text({{29, "N:\\USERS"}, {30, "N:\\CALLER"}, {52, "COM1"}}));
            prepare_node(n);
        }
    }

    pid_t start(int n) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string node = "N:\\NODE" + two_digits(n);
            const std::string drive = "KESTREL_DRIVE_N=" + root(n);
            char* argv[] = {const_cast<char*>(door.c_str()), const_cast<char*>("N:\\KESTREL.CFG"),
                            const_cast<char*>(node.c_str()), nullptr};
            char* envp[] = {const_cast<char*>(drive.c_str()),
                            const_cast<char*>("KESTREL_COM1=none"),
                            const_cast<char*>("KESTREL_CONSOLE=none"),
                            const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            if (::chdir(root(n).c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv, envp);
            ::_exit(127);
        }
        return pid;
    }

    std::string door = bench::door_program();
};

// What one round must leave, checked; failures are counted and the first
// few told.
struct checker {
    const board& b;
    int failures = 0;
    long entries = 0;
    // What the rounds lost, counted apart for the summary.
    int wrong_allowances = 0;
    int wrong_records = 0;
    int broken_entries = 0;
    std::int32_t solo_bytes_today[2] = {0, 0};  // of nodes 0 and 1 run alone
    std::size_t solo_entries = 0;               // that node 0 logged alone

    void fail(const std::string& what) {
        if (++failures <= 10) std::fprintf(stderr, "many_nodes: %s\n", what.c_str());
    }

    void check_round(int round, const std::vector<int>& exits, std::size_t log_before) {
        const int nodes = b.nodes;
        for (int n = 0; n < nodes; ++n) {
            if (exits[n] != 0)
                fail("node " + std::to_string(n) + " exit " + std::to_string(exits[n]));
            // The allowance: what the node's own counters give, the same
            // as for a node run alone (the difference of the uploads times
            // the byte ratio, as a negative count of bytes downloaded).
            const std::string us = read_file(b.check_dir(n) + "/USERS.SYS");
            const std::int32_t want =
                solo_bytes_today[0] - 4 * static_cast<std::int32_t>(bytes_up(n) - bytes_up(0));
            if (us.size() != usys::size || us[usys::updated] != 1 ||
                test::le32_signed_at(us, usys::bytes_today) != want) {
                ++wrong_allowances;
                fail("node " + std::to_string(n) + " allowance in USERS.SYS");
            }
            const std::string sys = read_file(b.check_dir(n) + "/PCBOARD.SYS");
            if (sys.size() != 144 || sys.substr(9, 119) != std::string(119, ' ')) {
                fail("node " + std::to_string(n) + " PCBOARD.SYS not blanked");
            }
        }
        // Every USERS record: the caller's own, logged off today, every
        // byte the logoff does not set as it was.
        const std::string users = read_file(b.check + "/USERS");
        if (users.size() != b.users_before.size()) {
            wrong_records += nodes;
            fail("USERS file of " + std::to_string(users.size()) + " bytes");
        } else {
            for (int n = 0; n < nodes; ++n) {
                const std::string rec = users.substr(n * record_size, record_size);
                const std::string was = b.users_before.substr(n * record_size, record_size);
                std::string expect = was;
                expect.replace(87, 11, rec.substr(87, 11));  // last date and time
                expect.replace(183, 2, rec.substr(183, 2));  // minutes today
                if (rec != expect || rec.substr(0, 10) != caller_name(n) + " ") {
                    std::string at;
                    for (std::size_t i = 0; i < record_size; ++i)
                        if (rec[i] != expect[i]) at += " " + std::to_string(i);
                    ++wrong_records;
                    fail("USERS record " + std::to_string(n + 1) + " differs at" + at);
                }
            }
        }
        // The caller log: whole entries only, and each node's logoff line of
        // this round exactly once.
        const std::string log = read_file(b.check + "/CALLER");
        if (log.size() % entry_size != 0)
            fail("caller log of " + std::to_string(log.size()) + " bytes");
        const std::size_t round_entries =
            (log.size() - std::min(log.size(), log_before)) / entry_size;
        if (round_entries != solo_entries * static_cast<std::size_t>(nodes)) {
            fail("round " + std::to_string(round) + ": " + std::to_string(round_entries) +
                 " caller-log entries, not " + std::to_string(solo_entries * nodes));
        }
        std::map<std::string, int> offs;
        for (std::size_t at = log_before; at + entry_size <= log.size(); at += entry_size) {
            const std::string e = log.substr(at, entry_size);
            ++entries;
            if (e.substr(62) != "\r\n" ||
                e.substr(0, 62).find_first_of("\r\n") != std::string::npos) {
                ++broken_entries;
                fail("round " + std::to_string(round) + ": broken entry at " + std::to_string(at));
                continue;
            }
            const std::size_t off = e.find(" Off Abnormally");
            if (off != std::string::npos) {
                const std::size_t name = e.rfind("CALLER ", off);
                if (name != std::string::npos) offs[e.substr(name, 9)]++;
            }
        }
        for (int n = 0; n < nodes; ++n) {
            const int seen = offs[caller_name(n)];
            if (seen != 1) {
                fail("round " + std::to_string(round) + ": " + caller_name(n) + " logged off " +
                     std::to_string(seen) + " times");
            }
        }
    }

    // The whole entries and the logoff entries of the whole caller log,
    // once it stays as it is: a client that wrote behind its close may
    // still be sending.
    std::pair<long, long> log_at_end() const {
        std::string log = read_file(b.check + "/CALLER");
        for (int i = 0; i < 25; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::string again = read_file(b.check + "/CALLER");
            if (again == log) break;
            log = std::move(again);
        }
        long whole = 0, offs = 0;
        for (std::size_t at = 0; at + entry_size <= log.size(); at += entry_size) {
            const std::string e = log.substr(at, entry_size);
            if (e.substr(62) != "\r\n" ||
                e.substr(0, 62).find_first_of("\r\n") != std::string::npos)
                continue;
            ++whole;
            if (e.find(" Off Abnormally") != std::string::npos) ++offs;
        }
        return {whole, offs};
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Waits until every view shows the scratch directory that the first made
// (a view of a network volume may take a moment); false if one never does.
bool views_agree(const std::vector<std::string>& views) {
    const std::string mark = views[0] + "/KMANY.MRK";
    write_file(mark, "many_nodes");
    bool all = false;
    for (int i = 0; i < 100 && !all; ++i) {
        all = true;
        for (const std::string& v : views)
            if (read_file(v + "/KMANY.MRK") != "many_nodes") all = false;
        if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::error_code ec;
    fs::remove(mark, ec);
    return all;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> trees;
    std::string check_tree;
    bool bad = false;
    for (std::size_t i = 0; i < args.size();) {
        if ((args[i] == "--tree" || args[i] == "--check") && i + 1 < args.size()) {
            (args[i] == "--tree" ? trees.emplace_back() : check_tree) = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
        } else if (args[i].rfind("--", 0) == 0) {
            bad = true;
            ++i;
        } else {
            ++i;
        }
    }
    const int nodes = args.size() > 0 ? std::atoi(args[0].c_str()) : 64;
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 20;
    const bool new_log = args.size() > 2 && args[2] == "new-log";
    if (bad || nodes < 2 || nodes > 99 || rounds < 1 || (args.size() > 2 && !new_log) ||
        args.size() > 3 || (!check_tree.empty() && trees.empty())) {
        std::fprintf(stderr,
                     "usage: many_nodes [NODES (2-99) [ROUNDS [new-log]]] [--tree DIR]... "
                     "[--check DIR]\n");
        return 2;
    }
    std::string dir = (trees.empty() ? std::string("/tmp") : trees[0]) + "/kmany-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "many_nodes: no scratch directory in %s\n",
                     fs::path(dir).parent_path().c_str());
        return 2;
    }
    const std::string name = fs::path(dir).filename().string();
    board b{{dir}, dir, nodes, {}};
    for (std::size_t i = 1; i < trees.size(); ++i) b.views.push_back(trees[i] + "/" + name);
    if (!check_tree.empty()) b.check = check_tree + "/" + name;
    if (::access(b.door.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "many_nodes: no door program %s\n", b.door.c_str());
        return 2;
    }
    std::vector<std::string> seen_by = b.views;
    seen_by.push_back(b.check);
    if (!views_agree(seen_by)) {
        std::fprintf(stderr, "many_nodes: the views of %s do not show one directory\n",
                     dir.c_str());
        std::error_code ec;
        fs::remove_all(dir, ec);
        return 2;
    }
    b.make();
    checker c{b};

    // One node alone: the wall time to beat, and the allowance of node 0.
    const auto solo_start = std::chrono::steady_clock::now();
    const int solo_exit = wait_exit(b.start(0));
    const double solo_s = seconds_since(solo_start);
    c.solo_bytes_today[0] =
        test::le32_signed_at(read_file(b.check_dir(0) + "/USERS.SYS"), usys::bytes_today);
    c.solo_entries = read_file(b.check + "/CALLER").size() / entry_size;
    if (solo_exit != 0) c.fail("node 0 alone: exit " + std::to_string(solo_exit));
    b.make();  // the solo run's traces gone

    double total_s = 0, worst_s = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int n = 0; n < nodes; ++n) b.prepare_node(n);
        if (new_log) fs::remove(b.views[0] + "/CALLER");
        const std::size_t log_before = read_file(b.check + "/CALLER").size();
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> pids;
        for (int n = 0; n < nodes; ++n) pids.push_back(b.start(n));
        std::vector<int> exits;
        for (pid_t p : pids) exits.push_back(wait_exit(p));
        const double s = seconds_since(start);
        total_s += s;
        if (s > worst_s) worst_s = s;
        c.check_round(round, exits, log_before);
    }
    // A new log each round holds only the last round's entries.
    const long logoffs_due = static_cast<long>(nodes) * (new_log ? 1 : rounds);
    const long entries_due = logoffs_due * static_cast<long>(c.solo_entries);
    const auto [entries, logoffs] = c.log_at_end();
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf(
        "many_nodes: %d nodes at once, %d rounds: %d runs, %ld caller-log entries checked, "
        "%d failures\n",
        nodes, rounds, nodes * rounds, c.entries, c.failures);
    std::printf(
        "many_nodes: one node alone %.2f s; a round of %d at once %.2f s on average "
        "(%.2f x), %.2f s at worst\n",
        solo_s, nodes, total_s / rounds, total_s / rounds / solo_s, worst_s);
    if (b.views.size() > 1 || c.failures != 0) {
        std::printf(
            "many_nodes: lost: %ld of %ld caller-log entries (%ld of %ld logoff entries) at the "
            "end, %d broken entries, %d of %d USERS records and %d of %d allowances wrong in the "
            "rounds\n",
            entries_due - std::min(entries, entries_due), entries_due,
            logoffs_due - std::min(logoffs, logoffs_due), logoffs_due, c.broken_entries,
            c.wrong_records, nodes * rounds, c.wrong_allowances, nodes * rounds);
    }
    return c.failures == 0 ? 0 : 1;
}
