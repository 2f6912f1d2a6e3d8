// The data file of a QRN database.
//
// A log of variable-length records lying back to back; each record ends with
// a fixed 22-byte trailer, so the file is walked from its end backwards.
// Offsets relative to the record's end (the offset just past its last byte):
//
//   | bytes            | field   | meaning                                       |
//   |------------------|---------|-----------------------------------------------|
//   | start .. end-23  | payload | opaque; copied unchanged                      |
//   | end-22 .. end-19 | length  | signed 32-bit little-endian; its magnitude L  |
//   |                  |         | is the whole record's length, trailer         |
//   |                  |         | included, so the record starts at end - L     |
//   | end-18 .. end-7  | key     | 12 bytes; trailing 0x00 and 0x20 are padding  |
//   | end-6 .. end-1   | marker  | 9F 69 6E 0D 0A 1A                             |
//
// A record whose key (padding removed) holds the byte 0x0F is deleted. A
// length below 22 (a record always holds its trailer) or reaching before the
// start of the file is unusable: the record is stepped over like any damaged
// stretch. Positions are signed 32-bit, so a data file is at most
// 2,147,483,647 bytes long.
#pragma once

#include <cstdint>
#include <string>

inline constexpr unsigned char kRecordEndMarker[6] = {0x9F, 0x69, 0x6E, 0x0D, 0x0A, 0x1A};
inline constexpr int64_t kTrailerSize = 22;
inline constexpr size_t kKeySize = 12;
inline constexpr unsigned char kDeletedKeyByte = 0x0F;
inline constexpr int64_t kMaxDataFileSize = 2147483647;

// The key with its trailing 0x00 and 0x20 bytes removed.
std::string TrimKey(const std::string& raw);
// A trimmed key left-aligned in 12 bytes and padded with spaces, as indexed;
// a longer key is cut to its first 12 bytes.
std::string PadKey(const std::string& trimmed);
// True when the trimmed key holds the byte 0x0F: the record is deleted.
bool IsDeletedKey(const std::string& trimmed);
// The 22-byte trailer: length_field as it is given (signed 32-bit
// little-endian), key cut or padded with spaces to 12 bytes, the end marker.
std::string MakeTrailer(int32_t length_field, const std::string& key);
