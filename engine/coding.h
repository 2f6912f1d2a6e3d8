// Byte order and checksums of QRN's own file formats: integers are stored
// little-endian, checksums are CRC-32 as zip computes them.
#pragma once

#include <cstddef>
#include <cstdint>

// Stores the low bytes of v at p, least significant first.
void PutLe(unsigned char* p, uint64_t v, int bytes);
uint64_t GetLe(const unsigned char* p, int bytes);

// CRC-32 of n bytes at p; crc is the value for the bytes before p (0 at the
// start).
uint32_t Crc32(uint32_t crc, const unsigned char* p, size_t n);
