// Standard error as the sysop's report stream, on a pipe of one page: a
// reader that never reads loses the text beyond what the pipe holds, and a
// reader that has closed the pipe ends the stream; the host's descriptor
// keeps its file status flags throughout.
#include "platform/host/report_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ReportStream : public ::testing::Test {
  protected:
    void SetUp() override {
        host::reset_report_stream();
        ASSERT_EQ(pipe2(ends_, O_CLOEXEC), 0);
        fcntl(ends_[0], F_SETPIPE_SZ, 4096);
        saved_ = dup(STDERR_FILENO);
        dup2(ends_[1], STDERR_FILENO);
        flags_ = fcntl(STDERR_FILENO, F_GETFL);
    }
    void TearDown() override {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(ends_[1]);
        if (ends_[0] >= 0) close(ends_[0]);
        host::reset_report_stream();
    }
    int ends_[2] = {-1, -1};
    int saved_ = -1;
    int flags_ = 0;
};

TEST_F(ReportStream, AReaderThatNeverReadsLosesWhatThePipeCannotHold) {
    const std::string text(20000, 'r');
    EXPECT_TRUE(host::write_report_stream(text.data(), text.size()));
    EXPECT_TRUE(host::write_report_stream(text.data(), text.size()));
    EXPECT_FALSE(host::report_stream_gone());
    const std::uint64_t dropped = host::report_stream_dropped();
    EXPECT_GE(dropped, 2 * text.size() - 4096);
    EXPECT_LT(dropped, 2 * text.size());
    EXPECT_EQ(fcntl(STDERR_FILENO, F_GETFL), flags_);
    EXPECT_EQ(flags_ & O_NONBLOCK, 0);

    // What the pipe took arrives whole; once read, there is room again.
    std::string got(8192, '\0');
    fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    const ssize_t n = read(ends_[0], got.data(), got.size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(got.substr(0, std::size_t(n)), std::string(std::size_t(n), 'r'));
    EXPECT_TRUE(host::write_report_stream("more\n", 5));
    EXPECT_EQ(host::report_stream_dropped(), dropped);
}

TEST_F(ReportStream, AReaderThatClosedThePipeEndsTheStream) {
    EXPECT_TRUE(host::write_report_stream("first\n", 6));
    close(ends_[0]);
    ends_[0] = -1;
    EXPECT_FALSE(host::write_report_stream("second\n", 7));
    EXPECT_TRUE(host::report_stream_gone());
    EXPECT_EQ(host::report_stream_dropped(), 7u);
    EXPECT_FALSE(host::write_report_stream("third\n", 6));
    EXPECT_EQ(fcntl(STDERR_FILENO, F_GETFL), flags_);
}

}  // namespace
