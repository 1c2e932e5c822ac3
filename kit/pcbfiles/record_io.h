// The checked file operations on PCBoard's record files (PCBOARD.SYS, the
// USERS record): opens, reads and writes that either do all they were asked
// or end the door on the fatal path with the file's name and the figures.
#pragma once

#include <cstdint>
#include <string_view>

// dos_open of name (cut to 64) with access mode 0 read, 1 write, 2
// read/write; when it fails, cant_open with code.
std::int16_t open_or_fail(std::string_view name, std::uint8_t mode, std::int16_t code);
// Reads exactly count bytes from the position the last seek set, or ends in
// "READ FAILURE".
void read_or_fail(std::int16_t handle, void* buffer, std::uint16_t count);
// Writes count bytes, or ends in "WRITE FAILURE".
void write_or_fail(std::int16_t handle, const void* buffer, std::uint16_t count);

// Record index counts from 0. A record number past the end of the file is
// fatal; reading the record just past the end fails as a short read, and
// writing it appends one record.
void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size);
void write_record_at(std::int16_t handle, std::uint16_t index, const void* buffer,
                     std::uint16_t size);
// Opens name (cut to 64) for reading and writing, writes the record, closes.
void write_record(std::string_view name, std::uint16_t index, const void* buffer,
                  std::uint16_t size);
