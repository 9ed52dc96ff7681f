/*
 * Turns the header's per-letter rules into lookup tables over all 65536 UTF-16 code units, so that
 * a mask or a sort code costs one array read per letter. Each table is a function-local static:
 * built on first use, once even with several threads, and only read afterwards.
 */
#include "price/grid/LetterCase.h"

#include <vector>

namespace lomerin::grid {

// Scans the whole table, so out fills in code order; for k with room 2 it holds K and k, and the
// Kelvin sign makes the result 3.
int lettersLoweringTo(char16_t c, char16_t* out, int room) {
  static const std::vector<char16_t> lower = [] {
    std::vector<char16_t> t(0x10000);
    for (size_t i = 0; i < t.size(); ++i) t[i] = lowerChar(char16_t(i));
    return t;
  }();
  int n = 0;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] != c) continue;
    if (n == room) return room + 1;
    out[n++] = char16_t(i);
  }
  return n;
}

namespace {

// By letter: the bit of its lower case, 0 for none.
const std::vector<quint32>& bitsByLetter() {
  static const std::vector<quint32> t = [] {
    std::vector<quint32> v(0x10000);
    for (size_t i = 0; i < v.size(); ++i)
      if (const int bit = letterBit(lowerChar(char16_t(i))); bit >= 0) v[i] = quint32(1) << bit;
    return v;
  }();
  return t;
}

}  // namespace

// Cyrillic а has bit 0 to itself, while щ shares bit 25 with a, l, w and 7, so that bit in a mask
// does not prove a щ.
bool letterBitAlone(char16_t lower) {
  // How many letters have each bit.
  static const std::array<int, 32> sharing = [] {
    std::array<int, 32> n{};
    for (char32_t c = 0; c < 0x10000; ++c)
      if (const int bit = letterBit(char16_t(c)); bit >= 0) ++n[size_t(bit)];
    return n;
  }();
  const int bit = letterBit(lower);
  return bit >= 0 && sharing[size_t(bit)] == 1;
}

quint32 letterMask(QStringView text) {
  const quint32* bits = bitsByLetter().data();
  const char16_t* p = text.utf16();
  quint32 m = 0;
  for (qsizetype i = 0; i < text.size(); ++i) m |= bits[p[i]];
  return m;
}

// One code unit in, one out: positions in the result match those in s.
QString lowered(const QString& s) {
  QString out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) out[i] = QChar(lowerChar(s[i].unicode()));
  return out;
}

const std::array<uint8_t, 0x10000>& sortCodes() {
  static const std::array<uint8_t, 0x10000> table = [] {
    // Marks the values sortChar can return. A and ё are not among them and take the codes of a and
    // е in the last loop.
    std::vector<bool> image(0x10000);
    for (size_t c = 0; c < 0x10000; ++c) image[sortChar(char16_t(c))] = true;
    static constexpr char16_t kOthers[] = {0xA0,   0xAB,   0xAE,   0xB0,   0xB5,   0xBB,   0xD7,   0x3B1, 0x3B2,
                                           0x3B3,  0x2013, 0x2014, 0x2019, 0x201C, 0x201D, 0x201E, 0x2116, 0x2122};
    auto own = [](size_t v) {
      return (v >= 0x20 && v < 0x7F) || (v >= 0x430 && v <= 0x44F) ||
             std::find(std::begin(kOthers), std::end(kOthers), char16_t(v)) != std::end(kOthers);
    };
    std::array<uint8_t, 0x10000> byLetter{};
    int owned = 0;  // letters with a code of their own so far: at most 127
    for (size_t v = 0; v < 0x10000; ++v) {
      if (!image[v]) continue;
      // Codes never fall as v rises: control characters before the space get 1, the space 2, "!"
      // 4. The limit of 127 keeps the highest codes at 254 and 255, within a byte.
      if (own(v) && owned < 127) byLetter[v] = uint8_t(2 * owned++ + 2);
      else byLetter[v] = uint8_t(2 * owned + 1);
    }
    std::array<uint8_t, 0x10000> t{};
    for (size_t c = 0; c < 0x10000; ++c) t[c] = byLetter[sortChar(char16_t(c))];
    return t;
  }();
  return table;
}

}  // namespace lomerin::grid
