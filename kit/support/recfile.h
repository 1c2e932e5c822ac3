// The buffered reader of fixed-size records (PCBoard's node status file):
// many records per DOS read, handed out one at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/pstring.h"

// One open file. The object belongs to the caller.
struct recfile {
    pstring<64> name;
    std::int16_t handle = -1;
    std::uint16_t buffer_records = 0;  // records the buffer can hold
    std::uint16_t record_size = 0;
    std::uint16_t buffer_bytes = 0;
    std::uint8_t* buffer = nullptr;  // from dos_getmem; nullptr when the open failed
    std::uint32_t first_record = 0;  // number of the first record in the buffer
    std::uint16_t index = 0;         // next record in the buffer
    std::uint16_t count = 0;         // records the buffer holds now
    bool backwards = false;          // the reader only reads forward
};

// What the reader keeps beside the caller's own recfile objects.
struct recfile_state {
    // Whether the last recfile operation met the end of the file (or could not
    // open it).
    bool recfile_eof = false;
};
extern recfile_state recfiles;

// The start value (for kit_init): recfile_eof off.
void reset_recfile();

// Opens name (cut to 64) for reading, shared, with room for min(records,
// 65024 / size) records. A size or record count of 0 opens nothing.
void recfile_open(recfile& f, std::string_view name, std::uint16_t records, std::uint16_t size);
// Copies the next record to destination (size bytes); at the end of the file
// (and after a failed read) copies nothing and sets recfile_eof.
void recfile_read(recfile& f, void* destination);
// Number of the next record, 0 for the first.
std::uint32_t recfile_position(const recfile& f);
// Closes the file and gives the buffer back; nothing when the open failed.
void recfile_close(recfile& f);
