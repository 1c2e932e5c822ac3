// unix:PATH, against a real listening socket in a directory of the test's own.
#include "platform/line/line_unix.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/line/line_select.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

using line_test::read_from;
using line_test::read_peer;
using line_test::write_all;
using line_test::write_peer;

// A directory of the test's own, removed with everything in it.
struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/kestrel-unix-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~temp_dir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

// A BBS host that listens on a UNIX socket at path and waits for the door.
struct unix_host {
    int fd = -1;
    explicit unix_host(const std::string& path, bool listening = true) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && listen(fd, 1) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    ~unix_host() {
        if (fd >= 0) close(fd);
    }
    int take_door() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

class LineUnix : public platformtest::clean_machine {
  protected:
    temp_dir dir;
    std::string path() const { return dir.path + "/node1.sock"; }
};

TEST_F(LineUnix, RawBytesBothWaysUntilTheHostCloses) {
    ASSERT_FALSE(dir.path.empty());
    unix_host host(path());
    ASSERT_GE(host.fd, 0);
    std::string error;
    auto f = line::connect_unix(path(), {}, error);
    ASSERT_NE(f, nullptr) << error;
    const int peer = host.take_door();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(f->transmit_block(), hw::serial_far_end::large_transmit_block);
    // No telnet: 0xFF goes once each way, nothing is offered.
    const std::string from_door("\xff\r\n\0\xc9", 5);
    EXPECT_EQ(write_all(*f, from_door), from_door.size());
    EXPECT_EQ(read_peer(peer, from_door.size()), from_door);
    const std::string from_caller("\xff\xfd\x01y\r", 5);
    write_peer(peer, from_caller);
    EXPECT_EQ(read_from(*f, from_caller.size()), from_caller);
    EXPECT_TRUE(f->carrier());
    close(peer);
    EXPECT_FALSE(line_test::carrier_after_wait(*f));
    EXPECT_EQ(f->poll_fd(), -1);
}

// The host going away with the door's bytes unread resets the connection:
// a lost carrier, as a plain close is.
TEST_F(LineUnix, AResetIsALostCarrier) {
    unix_host host(path());
    ASSERT_GE(host.fd, 0);
    std::string error;
    auto f = line::connect_unix(path(), {}, error);
    ASSERT_NE(f, nullptr) << error;
    const int peer = host.take_door();
    ASSERT_GE(peer, 0);
    write_all(*f, "never read");
    close(peer);
    EXPECT_FALSE(line_test::carrier_after_wait(*f));
}

TEST_F(LineUnix, NoHostThereSaysWhy) {
    ASSERT_FALSE(dir.path.empty());
    const std::string file = dir.path + "/plain";
    std::ofstream(file) << "x";
    unix_host bound_only(dir.path + "/bound", false);
    ASSERT_GE(bound_only.fd, 0);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {path(), "(No such file or directory)"},
        {dir.path + "/bound", "(Connection refused)"},
        {file, "(Connection refused)"},
        {dir.path, "(Connection refused)"},
        {"/" + std::string(200, 'x'), "must be 1 to 107 bytes long"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(line::connect_unix(c.path, {}, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
        if (c.path.size() < 100) {
            EXPECT_NE(error.find("cannot connect to " + c.path), std::string::npos) << error;
        }
    }
}

// Through the setting: ",telnet" starts the negotiation as for fd:; utf8
// with telnet-quiet puts UTF-8 on the wire and takes it back, nothing
// offered.
TEST_F(LineUnix, TheSettingsOptionsApply) {
    unix_host host(path());
    ASSERT_GE(host.fd, 0);
    dos::setenv("KESTREL_COM2", "unix:" + path() + ",telnet");
    auto f = line::far_end_for(2);
    ASSERT_NE(f, nullptr) << hw::far_end_fault_at(0x2F8);
    int peer = host.take_door();
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22";
    EXPECT_EQ(read_peer(peer, offer.size()), offer);
    write_all(*f, "\xff");
    EXPECT_EQ(read_peer(peer, 2), "\xff\xff");
    f.reset();
    close(peer);

    dos::setenv("KESTREL_COM2", "unix:" + path() + ",utf8,telnet-quiet");
    f = line::far_end_for(2);
    ASSERT_NE(f, nullptr);
    peer = host.take_door();
    write_all(*f, "\xC9\xCD\xBB\xFF");
    EXPECT_EQ(read_peer(peer, 11), "╔═╗\xC2\xA0");
    // IAC IAC is a data 0xFF, which is no UTF-8: dropped.
    // The door reads what came before the rest is sent: the character is
    // split between two reads.
    write_peer(peer, "\xC3\xff\xff\xc3");
    std::string early;
    int waiting = 1;
    for (int round = 0; round < 1000 && waiting > 0; ++round) {
        std::uint8_t b[16];
        early.append(reinterpret_cast<const char*>(b), f->read(b, sizeof b));
        if (ioctl(f->poll_fd(), FIONREAD, &waiting) != 0) break;
        if (waiting > 0) usleep(1000);
    }
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(early, "");
    write_peer(peer, "\xa9!");
    EXPECT_EQ(read_from(*f, 2), "\x82!");
    dos::unsetenv("KESTREL_COM2");
    close(peer);
}

}  // namespace
