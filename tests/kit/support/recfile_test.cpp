/*
 * Reads files of fixed-size records through a recfile, which takes many records from disk at once
 * and hands them out one by one. The caller opens it with a buffer size in records and a record
 * size, reads into its own array, and looks at recfiles.recfile_eof after each call. That flag is
 * shared by all recfiles, so it describes the latest open or read and not a particular file. A
 * failed open or disk read shows up as the end of the file.
 */
#include "kit/support/recfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/door/door_state.h"
#include "kit/support/dos_layer.h"
#include "kit/support/dos_layer_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_system.h"
#include "platform/hw/com_ports.h"
#include "platform/rt/textfile.h"

namespace {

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
    // These bytes are fewer than a record when the count is below 53, which leaves an incomplete
    // record at the end.
    out += std::string(static_cast<std::size_t>(extra_bytes), '?');
    return out;
}

int record_number(const std::uint8_t* rec) {
    // Low byte first, as node_file writes it: record 300 is stored as 44 and 1, and 44 + 1 * 256
    // gives 300 again.
    return rec[0] | (rec[1] << 8);
}

// The DOS layer's reports are captured but not looked at.
class Recfile : public test::dos_layer_fixture {};

TEST_F(Recfile, ReadsEveryRecordAcrossRefillsThenEnds) {
    // 45 records with 20 to a buffer: three reads of the file, the last one
    // short, and a partial record at the end that is never handed out.
    dir.write("NODES.DAT", node_file(45, 20));
    recfile f;
    recfile_open(f, "NODES.DAT", 20, node_size);
    ASSERT_FALSE(recfiles.recfile_eof);
    ASSERT_NE(f.buffer, nullptr);
    EXPECT_EQ(f.buffer_bytes, 20 * node_size);
    // Counted from after the open, so the difference below covers only the reads that fetch
    // records.
    const int reads = dos::call_count(dos::service::read);
    std::uint8_t rec[node_size + 1];
    for (int i = 0; i < 45; ++i) {
        // The array has one byte more than a record; this marker changes if a read copies too
        // much.
        rec[node_size] = 0xEE;
        recfile_read(f, rec);
        ASSERT_FALSE(recfiles.recfile_eof) << i;
        EXPECT_EQ(record_number(rec), i);
        EXPECT_EQ(rec[52], 'A' + i % 26) << i;
        EXPECT_EQ(rec[node_size], 0xEE) << "copied past the record";
        EXPECT_EQ(recfile_position(f), static_cast<std::uint32_t>(i + 1));
    }
    // The file has 45 * 53 + 20 = 2405 bytes, read as 1060, 1060 and 285. The last part holds five
    // records and the 20 spare bytes.
    EXPECT_EQ(dos::call_count(dos::service::read) - reads, 3);
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    // A read that hits the end does not move the position, so it still equals the number of
    // records handed out.
    EXPECT_EQ(recfile_position(f), 45u);
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    recfile_close(f);
    EXPECT_EQ(f.buffer, nullptr);
}

TEST_F(Recfile, BufferIsLimitedTo65024Bytes) {
    dir.write("BIG.DAT", std::string(1000, 'x'));
    recfile f;
    recfile_open(f, "BIG.DAT", 65535, 100);
    // 65024 / 100 rounds down to 650 whole records, which is why the buffer has 65000 bytes and
    // not the full limit.
    EXPECT_EQ(f.buffer_records, 650);
    EXPECT_EQ(f.buffer_bytes, 65000);
    std::uint8_t rec[100];
    for (int i = 0; i < 10; ++i) recfile_read(f, rec);
    EXPECT_FALSE(recfiles.recfile_eof);
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    recfile_close(f);
}

TEST_F(Recfile, AnEmptyFileEndsAtOnce) {
    dir.write("EMPTY.DAT", "");
    recfile f;
    recfile_open(f, "EMPTY.DAT", 20, node_size);
    // Opening does not look for data, so an empty file counts as open and only the first read
    // finds its end.
    EXPECT_FALSE(recfiles.recfile_eof);
    std::uint8_t rec[node_size];
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    EXPECT_EQ(recfile_position(f), 0u);
    recfile_close(f);
}

TEST_F(Recfile, AFileThatDoesNotOpen) {
    const std::uint32_t free_before = dos_maxavail();
    recfile f;
    recfile_open(f, "NOSUCH.DAT", 20, node_size);
    EXPECT_TRUE(recfiles.recfile_eof);
    EXPECT_EQ(f.buffer, nullptr);
    EXPECT_EQ(dos_maxavail(), free_before);
    std::uint8_t rec[node_size];
    // Cleared by hand, so that the true value below must come from the read and not from the
    // failed open.
    recfiles.recfile_eof = false;
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    recfile_close(f);  // nothing to do

    dir.write("NODES.DAT", node_file(3));
    recfile_open(f, "NODES.DAT", 20, 0);  // no record size: nothing opened
    EXPECT_TRUE(recfiles.recfile_eof);
    EXPECT_EQ(f.buffer, nullptr);
}

TEST_F(Recfile, AFailedReadIsTheEndOfTheFile) {
    dir.write("NODES.DAT", node_file(25));
    recfile f;
    recfile_open(f, "NODES.DAT", 20, node_size);
    std::uint8_t rec[node_size];
    // These 20 records use up the first buffer, so the next read has to go to disk, where the
    // injected error waits. The five records still in the file are not handed out.
    for (int i = 0; i < 20; ++i) recfile_read(f, rec);
    ASSERT_FALSE(recfiles.recfile_eof);
    dos::inject_error(dos::service::read, dos::err_read_fault, 1);
    recfile_read(f, rec);
    EXPECT_TRUE(recfiles.recfile_eof);
    EXPECT_EQ(f.count, 0);
    recfile_close(f);
}

TEST_F(Recfile, TheFileIsOpenedSharedForReadingAndWriting) {
    dir.write("NODES.DAT", node_file(1));
    recfile f;
    // The name is 79 characters long and is cut to 64; the trailing blanks that remain do not stop
    // the file from opening.
    recfile_open(f, std::string("NODES.DAT") + std::string(70, ' '), 20, node_size);
    EXPECT_FALSE(recfiles.recfile_eof);
    EXPECT_EQ(f.name.size(), 64u);
    // Another node may have the file open at the same moment.
    const std::int16_t other = dos_open("NODES.DAT", 2);
    EXPECT_NE(other, -1);
    dos_close(other);
    recfile_close(f);
}

TEST_F(Recfile, AFileTheDoorMayOnlyReadOpensAtOnce) {
    // A node status file without write permission, and one that another
    // node holds open against writers: both read without a report or the
    // three-second pauses of the retries.
    for (bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only file" : "held against writers");
        dir.write("NODES.DAT", node_file(2));
        std::filesystem::permissions(
            dir.file("NODES.DAT"),
            read_only ? std::filesystem::perms::owner_read
                      : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // This handle shares the file for reading only, so an open that asks for write access is
        // refused while it is held.
        const dos::result other =
            dos::open("NODES.DAT", dos::open_mode(dos::access_read, dos::share_deny_write));
        ASSERT_FALSE(other.carry);
        // A retry pause would move this clock, so an equal time afterwards shows that none took
        // place.
        const std::int64_t before = hw::clock_ms();
        recfile f;
        recfile_open(f, "NODES.DAT", 20, node_size);
        EXPECT_FALSE(recfiles.recfile_eof);
        std::uint8_t rec[node_size];
        recfile_read(f, rec);
        EXPECT_FALSE(recfiles.recfile_eof);
        EXPECT_EQ(record_number(rec), 0);
        recfile_close(f);
        EXPECT_EQ(trace.text, "");
        EXPECT_EQ(hw::clock_ms(), before);
        dos::close(other.ax);
        // Write permission has to come back before the next round writes the file again.
        std::filesystem::permissions(dir.file("NODES.DAT"), std::filesystem::perms::owner_all);
    }
}

}  // namespace
