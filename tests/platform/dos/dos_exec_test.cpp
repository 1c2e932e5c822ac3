// Running a program as DOS ran a child (4Bh) and its return code (4Dh): how
// the name is found (a DOS name through a drive, a host path, the sysop's
// SHELL for no name), what the program is given (the console as its standard
// descriptors and nothing else of the door's, an empty tail as no
// arguments, default signal dispositions) and that its directory changes
// stay its own. The test console stands in for the sysop's terminal.
#include "platform/dos/dos_exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_system.h"
#include "support/temp_dir.h"
#include "tests/platform/clean_machine.h"

namespace {

class DosExec : public platformtest::clean_machine {
  protected:
    void SetUp() override {
        clean_machine::SetUp();
        console = open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(console, 0);
        dos::set_exec_console(console);
        dos::setenv("KESTREL_DRIVE_D", dir.path());
        dos::names_forget_all();
    }
    void TearDown() override {
        dos::set_exec_console(-1);
        dos::unsetenv("KESTREL_DRIVE_D");
        dos::unsetenv("SHELL");
        close(console);
    }
    // A shell script that writes what it was given to REPORT, changes its
    // directory and ends with code.
    void write_script(const std::string& rel, int code) {
        dir.write(rel,
                  "#!/bin/sh\n"
                  "{\n"
                  "  echo \"args=$#\"\n"
                  "  echo \"cwd=$(pwd)\"\n"
                  "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                  "  echo \"stderr=$(readlink /proc/$$/fd/2)\"\n"
                  // Read by the shell itself: a child's grep would see the
                  // shell's mask while it blocks signals around the fork.
                  "  while read -r l; do case $l in Sig[IB]*) printf '%s\\n' \"$l\";; "
                  "esac; done < /proc/$$/status\n"
                  "  echo \"held=$(readlink /proc/$$/fd/" +
                      std::to_string(leaked_fd) +
                      ")\"\n"
                      "} > " +
                      dir.path() + "/REPORT\n" + "cd /\nexit " + std::to_string(code) + "\n");
        std::filesystem::permissions(dir.file(rel), std::filesystem::perms::owner_all);
    }
    std::string report() const { return dir.exists("REPORT") ? dir.read("REPORT") : ""; }

    test::work_dir dir;
    int console = -1;
    int leaked_fd = 0;
};

TEST_F(DosExec, RunsAProgramNamedTheDosWayOnTheConsoleWithNothingElseOfTheDoors) {
    // A descriptor the door holds without close-on-exec, as a caller's
    // socket may be.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    leaked_fd = p[1];
    // The shell may open a descriptor of that number for itself (its script,
    // a saved copy): what must not be there is the pipe.
    struct stat pipe_stat {};
    ASSERT_EQ(fstat(p[1], &pipe_stat), 0);
    const std::string our_pipe = "pipe:[" + std::to_string(pipe_stat.st_ino) + "]";
    write_script("bin/shell.sh", 7);
    // What the door ignores and holds is not the program's.
    struct sigaction ignore {
    }, old_pipe{}, old_int{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGINT, &ignore, &old_int);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old_mask);
    const std::string before = dos::current_directory();

    EXPECT_EQ(dos::exec("d:\\BIN\\SHELL.SH", ""), 0);
    EXPECT_EQ(dos::child_return_code(), 7);

    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(p[0]);
    close(p[1]);
    const std::string r = report();
    EXPECT_NE(r.find("args=0\n"), std::string::npos) << r;
    EXPECT_NE(r.find("cwd=" + dir.path() + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("stdin=/dev/null\n"), std::string::npos) << r;
    EXPECT_NE(r.find("stderr=/dev/null\n"), std::string::npos) << r;
    // The classic signals (1 to 31) ignored: none. Above them are the C
    // library's own, which a test runner may hand down ignored.
    const std::size_t ign = r.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << r;
    EXPECT_EQ(std::stoull(r.substr(ign + 8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << r;
    EXPECT_NE(r.find("SigBlk:\t0000000000000000\n"), std::string::npos) << r;
    EXPECT_NE(r.find("held="), std::string::npos) << r;
    EXPECT_EQ(r.find(our_pipe), std::string::npos) << r;
    // The program's cd is its own.
    EXPECT_EQ(dos::current_directory(), before);
}

TEST_F(DosExec, FindsTheProgramOrSaysWhyNot) {
    write_script("shell.sh", 0);
    dir.write("plain.txt", "not a program\n");
    dir.mkdir("SUBDIR");
    struct row {
        std::string label;
        std::string name;
        std::uint16_t error;
        bool runs;
    } rows[] = {
        {"a host path", dir.path() + "/shell.sh", 0, true},
        {"a DOS name in another case", "D:\\SHELL.SH", 0, true},
        {"a DOS name relative to the current directory", "shell.sh", 0, true},
        {"no such file", "D:\\NOSUCH.COM", 2, false},
        {"no such directory", "D:\\NOWHERE\\COMMAND.COM", 3, false},
        {"a file that may not be run", "D:\\PLAIN.TXT", 5, false},
        {"a directory", "D:\\SUBDIR", 5, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        std::filesystem::remove(dir.file("REPORT"));
        EXPECT_EQ(dos::exec(r.name, ""), r.error);
        EXPECT_EQ(dir.exists("REPORT"), r.runs);
    }
}

TEST_F(DosExec, NoNameRunsTheSysopsShellAndTheTailIsWords) {
    write_script("myshell", 3);
    dos::setenv("SHELL", dir.file("myshell"));
    EXPECT_EQ(dos::exec("", "  /C  dir "), 0);
    EXPECT_EQ(dos::child_return_code(), 3);
    EXPECT_NE(report().find("args=2\n"), std::string::npos) << report();
}

TEST_F(DosExec, AProgramKilledBySignalAndNoConsole) {
    dir.write("die.sh", "#!/bin/sh\nkill -TERM $$\n");
    std::filesystem::permissions(dir.file("die.sh"), std::filesystem::perms::owner_all);
    EXPECT_EQ(dos::exec(dir.file("die.sh"), ""), 0);
    EXPECT_EQ(dos::child_return_code(), 128 + SIGTERM);

    // Without a terminal to run it on nothing runs: the caller's line never
    // gets a shell.
    write_script("shell.sh", 0);
    dos::set_exec_console(-1);
    EXPECT_EQ(dos::exec(dir.file("shell.sh"), ""), 1);
    EXPECT_FALSE(dir.exists("REPORT"));
}

// The local screen lends its terminal: the program runs on the descriptor
// it gives, between its suspend and its resume; the test console is only
// the stand-in while there is no terminal.
std::string lent;
int lent_fd = -1;
int lending_fd() {
    return lent_fd;
}
void lend() {
    lent += 's';
}
void take_back() {
    lent += 'r';
}

TEST_F(DosExec, AProgramRunsOnTheTerminalTheScreenLends) {
    write_script("shell.sh", 0);
    lent.clear();
    lent_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(lent_fd, 0);
    dos::set_exec_console(-1);
    dos::set_exec_terminal({lending_fd, lend, take_back});
    EXPECT_EQ(dos::exec(dir.file("shell.sh"), ""), 0);
    EXPECT_EQ(lent, "sr");
    EXPECT_NE(report().find("stdin=/dev/null\n"), std::string::npos) << report();

    // A screen without a terminal now: nothing runs.
    close(lent_fd);
    lent_fd = -1;
    std::filesystem::remove(dir.file("REPORT"));
    EXPECT_EQ(dos::exec(dir.file("shell.sh"), ""), 1);
    EXPECT_FALSE(dir.exists("REPORT"));
    dos::set_exec_terminal({});
}

}  // namespace
