#include "kit/support/recfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/door/door_state.h"
#include "kit/support/dos_layer.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/host/clock.h"
#include "platform/rt/textfile.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that is the current directory while a test runs.
class scratch_dir {
  public:
    scratch_dir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("kit-recfile-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directory(path_);
        old_ = fs::current_path();
        fs::current_path(path_);
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::current_path(old_, ec);
        fs::remove_all(path_, ec);
    }
    void put(const std::string& name, std::string_view bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    fs::path path_, old_;
};

// Reports of the DOS layer are dropped.
int drop(rt::text_file& f) {
    f.buf_pos = 0;
    return 0;
}
int drop_open(rt::text_file& f) {
    f.in_out_func = drop;
    f.flush_func = drop;
    f.close_func = drop;
    return 0;
}
rt::text_file quiet;

constexpr std::uint16_t node_size = 53;

// count records of 53 bytes; every byte of record i is 'A' + i % 26, with
// the record number in its first two bytes.
std::string node_file(int count, int extra_bytes = 0) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string rec(node_size, static_cast<char>('A' + i % 26));
        rec[0] = static_cast<char>(i & 0xFF);
        rec[1] = static_cast<char>(i >> 8);
        out += rec;
    }
    out += std::string(static_cast<std::size_t>(extra_bytes), '?');
    return out;
}

int record_number(const std::uint8_t* rec) {
    return rec[0] | (rec[1] << 8);
}

class Recfile : public ::testing::Test {
  protected:
    void SetUp() override {
        host::set_clock(&clock);
        dos::unsetenv("RETRY_COUNT");
        init_dos_layer();
        rt::assign_driver(quiet, "quiet", drop_open);
        rt::rewrite(quiet);
        trace_out = &quiet;
    }
    void TearDown() override {
        trace_out = &rt::std_output;
        host::set_clock(nullptr);
    }
    scratch_dir dir;
    host::manual_clock clock{2024, 3, 5, 12, 0, 0};
};

TEST_F(Recfile, ReadsEveryRecordAcrossRefillsThenEnds) {
    // 45 records with 20 to a buffer: three reads of the file, the last one
    // short, and a partial record at the end that is never handed out.
    dir.put("NODES.DAT", node_file(45, 20));
    recfile f;
    recfile_open(f, "NODES.DAT", 20, node_size);
    ASSERT_FALSE(recfile_eof);
    ASSERT_NE(f.buffer, nullptr);
    EXPECT_EQ(f.buffer_bytes, 20 * node_size);
    const int reads = dos::call_count("read");
    std::uint8_t rec[node_size + 1];
    for (int i = 0; i < 45; ++i) {
        rec[node_size] = 0xEE;
        recfile_read(f, rec);
        ASSERT_FALSE(recfile_eof) << i;
        EXPECT_EQ(record_number(rec), i);
        EXPECT_EQ(rec[52], 'A' + i % 26) << i;
        EXPECT_EQ(rec[node_size], 0xEE) << "copied past the record";
        EXPECT_EQ(recfile_position(f), static_cast<std::uint32_t>(i + 1));
    }
    EXPECT_EQ(dos::call_count("read") - reads, 3);
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    EXPECT_EQ(recfile_position(f), 45u);
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    recfile_close(f);
    EXPECT_EQ(f.buffer, nullptr);
}

TEST_F(Recfile, BufferIsLimitedTo65024Bytes) {
    dir.put("BIG.DAT", std::string(1000, 'x'));
    recfile f;
    recfile_open(f, "BIG.DAT", 65535, 100);
    EXPECT_EQ(f.buffer_records, 650);
    EXPECT_EQ(f.buffer_bytes, 65000);
    std::uint8_t rec[100];
    for (int i = 0; i < 10; ++i) recfile_read(f, rec);
    EXPECT_FALSE(recfile_eof);
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    recfile_close(f);
}

TEST_F(Recfile, AnEmptyFileEndsAtOnce) {
    dir.put("EMPTY.DAT", "");
    recfile f;
    recfile_open(f, "EMPTY.DAT", 20, node_size);
    EXPECT_FALSE(recfile_eof);
    std::uint8_t rec[node_size];
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    EXPECT_EQ(recfile_position(f), 0u);
    recfile_close(f);
}

TEST_F(Recfile, AFileThatDoesNotOpen) {
    const std::uint32_t free_before = dos_maxavail();
    recfile f;
    recfile_open(f, "NOSUCH.DAT", 20, node_size);
    EXPECT_TRUE(recfile_eof);
    EXPECT_EQ(f.buffer, nullptr);
    EXPECT_EQ(dos_maxavail(), free_before);
    std::uint8_t rec[node_size];
    recfile_eof = false;
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    recfile_close(f);  // nothing to do

    dir.put("NODES.DAT", node_file(3));
    recfile_open(f, "NODES.DAT", 20, 0);  // no record size: nothing opened
    EXPECT_TRUE(recfile_eof);
    EXPECT_EQ(f.buffer, nullptr);
}

TEST_F(Recfile, AFailedReadIsTheEndOfTheFile) {
    dir.put("NODES.DAT", node_file(25));
    recfile f;
    recfile_open(f, "NODES.DAT", 20, node_size);
    std::uint8_t rec[node_size];
    for (int i = 0; i < 20; ++i) recfile_read(f, rec);
    ASSERT_FALSE(recfile_eof);
    dos::inject_error("read", dos::err_read_fault, 1);
    recfile_read(f, rec);
    EXPECT_TRUE(recfile_eof);
    EXPECT_EQ(f.count, 0);
    recfile_close(f);
}

TEST_F(Recfile, TheFileIsOpenedSharedForReadingAndWriting) {
    dir.put("NODES.DAT", node_file(1));
    recfile f;
    recfile_open(f, std::string("NODES.DAT") + std::string(70, ' '), 20, node_size);
    EXPECT_FALSE(recfile_eof);
    EXPECT_EQ(f.name.size(), 64u);
    // Another node may have the file open at the same moment.
    const std::int16_t other = dos_open("NODES.DAT", 2);
    EXPECT_NE(other, -1);
    dos_close(other);
    recfile_close(f);
}

}  // namespace
