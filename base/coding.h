// Byte order and checksums of QRN's own file formats: integers are stored
// little-endian, checksums are CRC-32 as zip computes them.
#pragma once

#include <cstddef>
#include <cstdint>

// Stores the low bytes of v at p, least significant first.
void PutLe(unsigned char* p, uint64_t v, int bytes);
uint64_t GetLe(const unsigned char* p, int bytes);

// The fixed widths, inline for the index's pages and the data file's
// trailers, where they are read once for every key and record.
inline uint16_t Get16Le(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32Le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16Le(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32Le(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Big-endian words, for comparing keys a word at a time: they order as
// their bytes do.
inline uint64_t Get64Be(const unsigned char* p) {
  return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
         static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
         static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
         static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}
inline uint32_t Get32Be(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// CRC-32 of n bytes at p; crc is the value for the bytes before p (0 at the
// start).
uint32_t Crc32(uint32_t crc, const unsigned char* p, size_t n);
