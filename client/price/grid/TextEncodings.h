#pragma once
// The encodings the price grid reads its texts in: UTF-8 from the
// database, and Windows-1251, a byte a letter, in which it keeps the
// columns whose every letter has a byte there.
#include <array>
#include <cstddef>
#include <cstdint>

namespace lomerin::grid {

// UTF-8 to UTF-16; writes at most n units for n bytes and returns how many.
// Broken sequences become U+FFFD.
size_t decodeUtf8(const unsigned char* s, size_t n, char16_t* out);

// Windows-1251: each byte's letter.
const std::array<char16_t, 256>& cp1251Units();
// Each letter's byte (0 for none), below U+2200 where the code page's
// letters all are.
const std::array<uint8_t, 0x2200>& cp1251Bytes();

// The letter's byte, or -1 when the code page has none.
inline int byteOf1251(char32_t c) {
  if (c < 0x80) return int(c);
  if (c >= 0x2200) return -1;
  const uint8_t b = cp1251Bytes()[c];
  return b ? b : -1;
}

// UTF-8 to Windows-1251, a byte for each letter; SIZE_MAX when a letter has
// no byte there (or the sequence is broken), then nothing is to be used.
size_t utf8To1251(const unsigned char* s, size_t n, char* out);

}  // namespace lomerin::grid
