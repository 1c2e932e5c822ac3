#include "platform/line/line_telnet.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/line/line_fd.h"
#include "platform/line/line_test_util.h"
#include "tests/platform/clean_machine.h"

namespace {

using bytes = std::string;

std::string as_text(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

std::string hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

const bytes naws_report("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);

// A machine just switched on: no hang-up signal pending, no factory, no
// far ends left from another test.
class LineTelnet : public platformtest::clean_machine {};

TEST_F(LineTelnet, CallerBytesArriveWithoutTelnet) {
    struct row {
        std::vector<bytes> blocks;  // as they came off the wire
        bytes door;                 // what the door reads
    };
    const row rows[] = {
        {{bytes("a\r\0b", 4)}, "a\rb"},
        {{"a\r\nb"}, "a\rb"},
        {{"\r", bytes("\0", 1)}, "\r"},  // CR NUL split between two reads
        {{"\r", "\n", "x"}, "\rx"},
        {{"\r\r\n"}, "\r\r"},
        {{"\rx\n"}, "\rx\n"},  // only right after CR
        {{"\xff\xff"}, "\xff"},
        {{"\xff", "\xff"}, "\xff"},
        {{"k" + naws_report + "y"}, "ky"},
        {{naws_report.substr(0, 4), naws_report.substr(4) + "z"}, "z"},
        {{"\xff\xfb\x1f"}, ""},  // WILL NAWS
        {{"\xff\xf6q"}, "q"},    // AYT
        {{"\xff\xfd\x01"
          "e"},
         "e"},  // DO ECHO
    };
    for (const row& r : rows) {
        line::telnet_layer t;
        std::vector<std::uint8_t> data, wire;
        std::string joined;
        for (const bytes& b : r.blocks) {
            joined += b;
            t.receive(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), data, wire);
        }
        EXPECT_EQ(hex(as_text(data)), hex(r.door)) << "wire: " << hex(joined);
    }
}

TEST_F(LineTelnet, SubnegotiationsOfAnyLengthAreDiscardedToTheirEnd) {
    // IAC SB <option> ... IAC SE: nothing of it is the caller's keys, however
    // long it runs and however the reads cut it.
    const bytes sb_ttype("\xff\xfa\x18\x00", 4);
    const bytes se("\xff\xf0");
    std::string clear_screens;
    for (int i = 0; i < 5000; ++i) clear_screens += bytes("\x1b[2J\0", 5);
    struct row {
        const char* what;
        bytes wire;
        bytes door;
    };
    const row rows[] = {
        {"64 KB terminal type", "a" + sb_ttype + bytes(65536, 'Q') + se + "b", "ab"},
        {"20 KB of ESC[2J NUL", sb_ttype + clear_screens + se + "J", "J"},
        {"just past a 16 KB buffer", sb_ttype + bytes(16385, 'Q') + se + "c", "c"},
        {"IAC IAC inside", sb_ttype + bytes(30000, '\xff') + se + "d", "d"},
        {"a command ends it early", sb_ttype + bytes(20000, 'Q') + "\xff\xf6" + "e", "e"},
        {"a second subnegotiation", naws_report + sb_ttype + bytes(20000, 'Q') + se + "f", "f"},
        {"no end yet: nothing", sb_ttype + bytes(40000, 'Q'), ""},
    };
    for (const row& r : rows) {
        for (std::size_t piece :
             {r.wire.size(), std::size_t(4096), std::size_t(7), std::size_t(1)}) {
            line::telnet_layer t;
            std::vector<std::uint8_t> data, wire;
            for (std::size_t at = 0; at < r.wire.size(); at += piece) {
                const std::size_t n = std::min(piece, r.wire.size() - at);
                t.receive(reinterpret_cast<const std::uint8_t*>(r.wire.data() + at), n, data, wire);
            }
            // A leak runs to thousands of bytes: its size and start tell enough.
            const std::string got = as_text(data);
            EXPECT_EQ(got, r.door) << r.what << ", reads of " << piece << ": " << got.size()
                                   << " bytes, from " << hex(got.substr(0, 8));
            EXPECT_TRUE(wire.empty()) << r.what << ", reads of " << piece;
        }
    }
    // Negotiation after a long subnegotiation is answered as ever.
    line::telnet_layer t;
    std::vector<std::uint8_t> data, wire;
    const bytes w = sb_ttype + bytes(70000, 'Q') + se + "\xff\xfd\x18" + "g";
    t.receive(reinterpret_cast<const std::uint8_t*>(w.data()), w.size(), data, wire);
    EXPECT_EQ(hex(as_text(wire)), hex("\xff\xfc\x18"));
    EXPECT_EQ(as_text(data), "g");
}

TEST_F(LineTelnet, OptionsOtherThanEchoAndGoAheadAreRefused) {
    struct row {
        bytes asked, answer;
    };
    const row rows[] = {
        {"\xff\xfb\x1f", "\xff\xfe\x1f"},  // WILL NAWS -> DONT NAWS
        {"\xff\xfb\x22", "\xff\xfe\x22"},  // WILL LINEMODE -> DONT LINEMODE
        {"\xff\xfd\x18", "\xff\xfc\x18"},  // DO TTYPE -> WONT TTYPE
        {"\xff\xfd\x01", "\xff\xfb\x01"},  // DO ECHO -> WILL ECHO
        {"\xff\xfd\x03", "\xff\xfb\x03"},  // DO SGA -> WILL SGA
        {"\xff\xfb\x03", "\xff\xfd\x03"},  // WILL SGA -> DO SGA
        {"\xff\xfb\x01", "\xff\xfe\x01"},  // WILL ECHO -> DONT ECHO: no double echo
    };
    for (const row& r : rows) {
        line::telnet_layer t;
        std::vector<std::uint8_t> data, wire;
        t.receive(reinterpret_cast<const std::uint8_t*>(r.asked.data()), r.asked.size(), data,
                  wire);
        EXPECT_EQ(hex(as_text(wire)), hex(r.answer)) << "asked: " << hex(r.asked);
        EXPECT_TRUE(data.empty()) << "asked: " << hex(r.asked);
    }
}

TEST_F(LineTelnet, CharacterModeOffer) {
    line::telnet_layer t;
    std::vector<std::uint8_t> wire;
    t.offer_character_mode(wire);
    EXPECT_EQ(hex(as_text(wire)), hex("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22"));
}

TEST_F(LineTelnet, FdWithTelnetStripsInputAndDoublesIacOnOutput) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    line::fd_far_end::options opt;
    opt.telnet = true;
    line::fd_far_end f(sv[0], sv[0], opt);
    // The host already negotiated; the door says nothing until asked.
    line_test::write_peer(sv[1], "\xff\xfb\x1f" + naws_report + bytes("Y\r\0", 3) + "N\r\n");
    EXPECT_EQ(line_test::read_from(f, 4), "Y\rN\r");
    EXPECT_EQ(hex(line_test::read_peer(sv[1], 3)), hex("\xff\xfe\x1f"));

    // A block of nothing but IAC bytes, larger than the far end's buffer.
    const std::string all_iac(20000, '\xff');
    EXPECT_EQ(line_test::write_all(f, "\x01" + all_iac), all_iac.size() + 1);
    const std::string wire = line_test::read_peer(sv[1], 2 * all_iac.size() + 1);
    EXPECT_EQ(wire, "\x01" + all_iac + all_iac);
    close(sv[1]);
}

}  // namespace
