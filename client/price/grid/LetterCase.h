#pragma once
// The letters as the price grid compares them: lower case for the filters
// and type-ahead, the sort's order of letters (case ignored, Ё beside Е)
// and its byte codes, and case folding for the codes.
#include <QChar>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace lomerin::grid {

// Lower case for the filters and type-ahead.
inline char16_t lowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (c >= 0x430 && c <= 0x45F) return c;
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c == 0x401) return 0x451;
  return QChar::toLower(c);
}

// Every letter whose lower case is c (c itself, its capital, now and then
// a third, as the Kelvin sign for k), at most `room` of them; the count,
// or room + 1 when there are more.
int lettersLoweringTo(char16_t c, char16_t* out, int room);

// The text in lower case, letter by letter.
QString lowered(const QString& s);

// The letters a name holds, as 32 bits, to pass over a row at once when it
// lacks a letter of the filter. Each letter is taken in lower case as the
// filters take it; every Cyrillic letter has a bit (ё shares the seldom
// ъ's), and the Latin letters and digits share the bits of the rarer
// Cyrillic ones. A sign or other letter has none (-1).
inline int letterBit(char16_t lower) {
  static constexpr quint8 kShared[] = {25, 29, 30, 20, 6, 22, 24, 21, 9, 28, 23};
  constexpr int kSharedCount = int(std::size(kShared));
  if (lower >= 0x430 && lower <= 0x44F) return lower - 0x430;
  if (lower == 0x451) return 0x44A - 0x430;
  if (lower >= u'a' && lower <= u'z') return kShared[(lower - u'a') % kSharedCount];
  if (lower >= u'0' && lower <= u'9') return kShared[(26 + lower - u'0') % kSharedCount];
  return -1;
}
// True when no other lower-case letter has this one's bit: then a name
// holds the letter exactly when its mask has the bit.
bool letterBitAlone(char16_t lower);
// The mask of the letters of a text (any case).
quint32 letterMask(QStringView text);

// The sort's letter order: case ignored, Ё beside Е.
inline char16_t sortChar(char16_t c) {
  c = lowerChar(c);
  return c == 0x451 ? char16_t(0x435) : c;
}

// The texts' order by sortChar, a shorter text before the longer ones that
// begin with it; `from`: letters known to be equal in sort order.
inline int compareText(QStringView a, QStringView b, qsizetype from = 0) {
  const qsizetype n = std::min(a.size(), b.size());
  const char16_t* pa = a.utf16();
  const char16_t* pb = b.utf16();
  for (qsizetype i = from; i < n; ++i) {
    if (pa[i] == pb[i]) continue;
    const char16_t ca = sortChar(pa[i]);
    const char16_t cb = sortChar(pb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The sort's letters as byte codes in the same order, for sort keys a byte
// a letter: the letters a price list is written in (Latin and Cyrillic
// letters, digits, signs, a few others) each have an even code of their
// own; every other letter takes the odd code of the gap between the two
// such letters it falls between, so that the codes still come in the
// letters' order but an odd one may stand for several letters, which are
// then compared themselves. 0 is past a text's end.
const std::array<uint8_t, 0x10000>& sortCodes();

inline bool isBlank(QStringView s) {
  for (QChar c : s)
    if (!c.isSpace()) return false;
  return true;
}

// True when the text's letters from `at` on are the lower-case segment's,
// ignoring case; with `wildcard`, "_" in the segment stands for any one.
inline bool holdsAt(const char16_t* text, const char16_t* seg, qsizetype m, bool wildcard) {
  for (qsizetype k = 0; k < m; ++k)
    if (!(wildcard && seg[k] == u'_') && lowerChar(text[k]) != seg[k]) return false;
  return true;
}

// Finds a lower-case segment in a text from `from`, ignoring case; "_" in
// the segment matches any one character when `wildcard` is set.
inline qsizetype findSegment(QStringView text, QStringView seg, qsizetype from, bool wildcard) {
  const qsizetype n = text.size(), m = seg.size();
  const char16_t* t = text.utf16();
  const char16_t* s = seg.utf16();
  for (qsizetype at = from; at + m <= n; ++at)
    if (holdsAt(t + at, s, m, wildcard)) return at;
  return -1;
}

// Case folding, as the codes are compared.
inline char16_t foldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return QChar::toCaseFolded(c);
}

// FNV-1a over the case-folded letters.
inline uint64_t foldedHash(QStringView t) {
  uint64_t h = 1469598103934665603ULL;
  for (QChar c : t) h = (h ^ foldChar(c.unicode())) * 1099511628211ULL;
  return h;
}

}  // namespace lomerin::grid
