// After the download password check no copy of the stored password or of
// the caller's answer is left anywhere in the door's memory: not in the
// security file's read buffer, not in the records and strings that held it,
// not in the serial line's blocks and rings that carried the answer. The
// test scans every writable region of the process, as a core dump would show
// it. The test itself never holds either text in plain: both are kept masked
// and unmasked only as the door reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kit/display/file_security.h"
#include "kit/door/door_state.h"
#include "kit/input/input_fixture.h"
#include "kit/support/dos_layer.h"
#include "kit/support/readbas.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint8_t mask = 0xA5;

std::string masked(std::string_view plain) {
    std::string m(plain);
    for (char& c : m) c = static_cast<char>(c ^ mask);
    return m;
}

// The caller types its masked script, every byte at the first look at the
// line (so the whole answer passes through the line's buffers at once).
class masked_caller : public input_test::scripted_caller {
  public:
    std::string keys;  // masked
    std::size_t read(std::uint8_t* buf, std::size_t max) override {
        std::size_t n = 0;
        while (pos_ < keys.size() && n < max)
            buf[n++] = static_cast<std::uint8_t>(keys[pos_++] ^ mask);
        return n;
    }

  private:
    std::size_t pos_ = 0;
};

// Writes the masked bytes to path unmasked, through a buffer wiped after.
void write_unmasked(const std::string& path, const std::string& m) {
    std::vector<char> plain(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) plain[i] = static_cast<char>(m[i] ^ mask);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    ::close(fd);
    volatile char* p = plain.data();
    for (std::size_t i = 0; i < plain.size(); ++i) p[i] = 0;
}

// Whether the bytes at p match the masked needle, case aside.
__attribute__((no_sanitize("address"))) bool matches_at(const volatile std::uint8_t* p,
                                                        const std::string& needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        const int want = std::toupper(static_cast<std::uint8_t>(needle[i]) ^ mask);
        if (std::toupper(p[i]) != want) return false;
    }
    return true;
}

// How many times the masked needle occurs, unmasked, in the process's
// writable memory. Regions past 64 MB (a sanitizer's shadow) are skipped:
// the door's own memory is far smaller.
__attribute__((no_sanitize("address"))) int copies_in_memory(const std::string& needle) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> regions;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        if (line.find("[vvar") != std::string::npos) continue;
        if (to - from > (64ul << 20)) continue;
        regions.emplace_back(from, to);
    }
    int found = 0;
    for (const auto& [from, to] : regions) {
        const auto* p = reinterpret_cast<const volatile std::uint8_t*>(from);
        const std::size_t size = to - from;
        for (std::size_t i = 0; i + needle.size() <= size; ++i) {
            if (matches_at(p + i, needle)) ++found;
        }
    }
    return found;
}

class SecretWipe : public input_test::InputTest {
  protected:
    void SetUp() override {
        host::set_clock(&clock);
        auto far = std::make_unique<masked_caller>();
        caller = far.get();
        typist = far.get();
        input_test::start_remote_call(std::move(far));
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        readbas.comment_char = ';';
        door.security_level = 20;
        output.line_count = 1;
    }
    void TearDown() override {
        readbas_close();
        InputTest::TearDown();
    }

    test::work_dir dir;
    masked_caller* typist = nullptr;
};

TEST_F(SecretWipe, NoCopyOfThePasswordOrTheAnswerOutlivesTheCheck) {
    const std::string stored = masked("QZSECRET9");
    const std::string answer = masked("qzwrong7");
    write_unmasked(dir.file("DLPATH.LST"), masked("C:\\FILES,*.ZIP,20,QZSECRET9\r\n"));
    // The wrong answer, then Enter at the pause after the refusal.
    typist->keys = masked("qzwrong7\r\r");
    ASSERT_EQ(copies_in_memory(stored), 0);
    ASSERT_EQ(copies_in_memory(answer), 0);

    EXPECT_FALSE(check_file_access("C:\\FILES\\A.ZIP", "DLPATH.LST"));
    EXPECT_NE(caller->take().find("Wrong password for (*.ZIP) access!"), std::string::npos);
    EXPECT_FALSE(input.call_ended);

    EXPECT_EQ(copies_in_memory(stored), 0);
    EXPECT_EQ(copies_in_memory(answer), 0);
}

}  // namespace
