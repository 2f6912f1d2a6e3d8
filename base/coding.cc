#include "base/coding.h"

#include <array>

void PutLe(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// CRC-32 as zip computes it; crc is the value for the bytes before p.
uint32_t Crc32(uint32_t crc, const unsigned char* p, size_t n) {
  // Eight tables, so that eight bytes go in at a time: table[k][b] is the
  // remainder of b followed by k zero bytes.
  using Tables = std::array<std::array<uint32_t, 256>, 8>;
  static const Tables table = [] {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k) {
      for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
  }();
  crc = ~crc;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t one = crc ^ static_cast<uint32_t>(GetLe(p, 4));
    const uint32_t two = static_cast<uint32_t>(GetLe(p + 4, 4));
    crc = table[7][one & 0xFF] ^ table[6][(one >> 8) & 0xFF] ^ table[5][(one >> 16) & 0xFF] ^
          table[4][one >> 24] ^ table[3][two & 0xFF] ^ table[2][(two >> 8) & 0xFF] ^
          table[1][(two >> 16) & 0xFF] ^ table[0][two >> 24];
  }
  for (; n > 0; ++p, --n) crc = table[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
