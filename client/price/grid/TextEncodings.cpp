/*
 * Turns UTF-8 into UTF-16 or straight into Windows-1251 bytes. Both decoders walk the input one
 * sequence at a time, but a broken one becomes U+FFFD in the first and ends the second with
 * SIZE_MAX. The second looks letters up through byteOf1251 in a table that is the inverse of
 * cp1251Units, each table built on first use.
 */
#include "price/grid/TextEncodings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "core/Text.h"

namespace lomerin::grid {

size_t decodeUtf8(const unsigned char* s, size_t n, char16_t* out) {
  char16_t* o = out;
  auto cont = [&](size_t k) { return (s[k] & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x80) {
      *o++ = char16_t(c);
      ++i;
      continue;
    }
    // Leads C0 and C1 could only spell ASCII in two bytes, so they count as broken. The length is
    // tested before cont reads ahead.
    if (c >= 0xC2 && c < 0xE0 && i + 1 < n && cont(i + 1)) {
      *o++ = char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (c >= 0xE0 && c < 0xF0 && i + 2 < n && cont(i + 1) && cont(i + 2)) {
      const unsigned v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        *o++ = char16_t(v);
        i += 3;
        continue;
      }
    }
    if (c >= 0xF0 && c < 0xF5 && i + 3 < n && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      unsigned v = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        // U+1F600 leaves 0xF600 here, giving D83D and DE00: two units for four bytes, within the n
        // promised.
        v -= 0x10000;
        *o++ = char16_t(0xD800 + (v >> 10));
        *o++ = char16_t(0xDC00 + (v & 0x3FF));
        i += 4;
        continue;
      }
    }
    *o++ = 0xFFFD;
    // Only one byte is skipped, so a valid letter right after a broken lead is still read.
    ++i;
  }
  return size_t(o - out);
}

const std::array<char16_t, 256>& cp1251Units() {
  static const std::array<char16_t, 256> units = [] {
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b) all[b] = char(b);
    const QString t = decode1251AsWindows(all);
    std::array<char16_t, 256> u{};
    for (int b = 0; b < 256; ++b) u[size_t(b)] = t.size() == 256 ? t[b].unicode() : char16_t(b < 0x80 ? b : 0xFFFD);
    return u;
  }();
  return units;
}

const std::array<uint8_t, 0x2200>& cp1251Bytes() {
  static const std::array<uint8_t, 0x2200> bytes = [] {
    std::array<uint8_t, 0x2200> b{};
    const auto& units = cp1251Units();
    // Byte 0 is left out because 0 marks a letter without a byte; byteOf1251 answers ASCII before
    // looking here.
    for (int i = 1; i < 256; ++i)
      if (units[size_t(i)] < b.size() && b[units[size_t(i)]] == 0) b[units[size_t(i)]] = uint8_t(i);
    return b;
  }();
  return bytes;
}

size_t utf8To1251(const unsigned char* s, size_t n, char* out) {
  auto cont = [&](size_t k) { return (s[k] & 0xC0) == 0x80; };
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    char32_t v;
    if (c < 0x80) {
      out[o++] = char(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c < 0xE0 && i + 1 < n && cont(i + 1)) {
      v = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && cont(i + 1) && cont(i + 2)) {
      v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (v < 0x800) return SIZE_MAX;
      i += 3;
    } else {
      // Four-byte sequences end here too: their letters lie far above U+2200.
      return SIZE_MAX;
    }
    // Surrogates need no test of their own, being above the table's end.
    const int b = byteOf1251(v);
    if (b < 0) return SIZE_MAX;
    out[o++] = char(b);
  }
  return o;
}

}  // namespace lomerin::grid
