/*
 * Keeps one text per row in a flat buffer, either plain, with offsets bounding each row's text, or
 * keyed, with ids naming a row's text among the different ones that offsets bound. A row's letters
 * are put at the end of the buffer first; addLast then closes the text there or, when keyed, finds
 * it by hash and takes the letters back. A keyed column whose texts seldom repeat turns plain, and
 * a plain one may shrink to one cp1251 byte per letter. Ids are packed in a byte width that grows
 * as larger ones come.
 */
#include "price/grid/TextColumn.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "price/grid/TextEncodings.h"

namespace lomerin::grid {

quint64 textHash(const char16_t* t, size_t n) {
  quint64 h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; ++i) h = (h ^ t[i]) * 1099511628211ULL;
  // Every bit of the letters into the low bits that pick the slot.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

void TextColumn::rehash() {
  // The size stays a power of two (1024, 2048, ...), as the mask needs; a slot holds id + 1, so 0
  // means free.
  hashed.assign(std::max<size_t>(1024, hashed.size() * 2), 0);
  const size_t mask = hashed.size() - 1;
  for (size_t id = 0; id + 1 < offsets.size(); ++id) {
    const QStringView t = text(id);
    size_t i = size_t(textHash(t.utf16(), size_t(t.size()))) & mask;
    while (hashed[i]) i = (i + 1) & mask;
    hashed[i] = quint32(id + 1);
  }
}

QStringView TextColumn::text(size_t i, TextScratch& s) const {
  if (!narrow) return text(i);
  const size_t n = offsets[i + 1] - offsets[i];
  // The view returned points into the scratch, not the column.
  char16_t* out = s.room(n);
  const auto& units = cp1251Units();
  const char* b = bytes.data() + offsets[i];
  for (size_t k = 0; k < n; ++k) out[k] = units[quint8(b[k])];
  return QStringView(out, qsizetype(n));
}

void TextColumn::widen() {
  if (!narrow) return;
  const auto& units = cp1251Units();
  chars.clear();
  chars.reserve(bytes.size() + 1);
  char16_t* out = chars.extend(bytes.size());
  for (size_t k = 0; k < bytes.size(); ++k) out[k] = units[quint8(bytes.data()[k])];
  bytes.clear();
  narrow = false;
}

void TextColumn::tryNarrow() {
  if (!mayNarrow || narrow || keyed) return;
  const char16_t* c = chars.data();
  // All letters are tried before anything is written: one without a byte leaves the column wide.
  // Offsets hold either way, a letter being one unit or one byte.
  for (size_t k = 0; k < chars.size(); ++k)
    if (byteOf1251(c[k]) < 0) return;
  bytes.clear();
  bytes.reserve(chars.size() + 1);
  char* out = bytes.extend(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) out[k] = char(byteOf1251(c[k]));
  chars.clear();
  narrow = true;
}

void TextColumn::addLast(size_t n, bool stayKeyed) {
  if (!keyed) {
    offsets.push_back(quint32(narrow ? bytes.size() : chars.size()));
    return;
  }
  const char16_t* t = chars.data() + chars.size() - n;
  auto same = [t, n](QStringView have) {
    if (size_t(have.size()) != n) return false;
    const char16_t* h = have.utf16();
    if (n > 8) return std::memcmp(h, t, n * sizeof(char16_t)) == 0;
    for (size_t i = 0; i < n; ++i)
      if (h[i] != t[i]) return false;
    return true;
  };
  // Flags and the like often repeat the row before.
  if (ids.size() && same(text(ids.back()))) {
    chars.shrinkBy(n);
    ids.push_back(ids.back());
    return;
  }
  // The new text has no offset yet, so only those before it are entered.
  if (hashed.empty()) rehash();
  const size_t mask = hashed.size() - 1;
  for (size_t i = size_t(textHash(t, n)) & mask;; i = (i + 1) & mask) {
    const quint32 found = hashed[i];
    if (found == 0) {
      // A text not met before.
      offsets.push_back(quint32(chars.size()));
      const size_t texts = offsets.size() - 1;
      hashed[i] = quint32(texts);
      ids.push_back(quint32(texts - 1));
      // The 513th text in 1024 slots doubles them; free slots are what ends the probing above.
      if (texts * 2 > hashed.size()) rehash();
      // Texts that seldom repeat are kept plainly (a stretch of a long list
      // holds a good part of its different texts: judged on the stretch, the
      // bar is high).
      if (!stayKeyed && texts > 4096 && texts * 4 > ids.size() * 3) makePlain();
      // After makePlain, t points into a buffer that is gone.
      return;
    }
    if (same(text(found - 1))) {
      chars.shrinkBy(n);
      ids.push_back(found - 1);
      return;
    }
  }
}

void TextColumn::addText(QStringView t, bool stayKeyed) {
  if (t.size()) std::memcpy(chars.extend(size_t(t.size())), t.utf16(), size_t(t.size()) * sizeof(char16_t));
  addLast(size_t(t.size()), stayKeyed);
}

// Writes repeated texts out again: ids 0, 0, 1 over "ab" become "aab". From addLast, 5000 texts in
// 6600 rows come here (20000 > 19800), in 7000 rows not.
void TextColumn::makePlain() {
  if (!keyed) return;
  TextColumn plain;
  size_t total = 0;
  for (size_t row = 0; row < ids.size(); ++row) total += offsets[ids[row] + 1] - offsets[ids[row]];
  plain.chars.reserve(total + 1);
  plain.offsets.reserve(ids.size() + 1);
  for (size_t row = 0; row < ids.size(); ++row) plain.addText(at(int(row)));
  // Set before the move, since tryNarrow reads it from the new column.
  plain.mayNarrow = mayNarrow;
  *this = std::move(plain);
  tryNarrow();
}

void IdList::widen(size_t to) {
  std::vector<quint8> wider;
  wider.reserve(std::max(bytes_.capacity() / width_, size_ + 1) * to);
  wider.resize(size_ * to);
  for (size_t i = 0; i < size_; ++i) {
    // Read at the old width, so width_ changes only after the loop.
    const quint32 v = (*this)[i];
    for (size_t b = 0; b < to; ++b) wider[i * to + b] = quint8(v >> (8 * b));
  }
  bytes_.swap(wider);
  width_ = to;
}

void IdList::appendMapped(const IdList& from, const std::vector<quint32>& map) {
  // The largest id in the map sets the width once, before any is written.
  quint32 most = 0;
  for (quint32 v : map) most = std::max(most, v);
  if (most > limit()) widen(widthFor(most));
  const size_t at = size_;
  bytes_.resize((size_ + from.size_) * width_);
  size_ += from.size_;
  auto copy = [&](auto* out) {
    using T = std::remove_pointer_t<decltype(out)>;
    for (size_t i = 0; i < from.size_; ++i) {
      // The same low-byte-first order as widen writes, on any machine.
      const T v = qToLittleEndian(T(map[from[i]]));
      std::memcpy(out + i, &v, sizeof v);
    }
  };
  quint8* out = bytes_.data() + at * width_;
  if (width_ == 1) copy(out);
  else if (width_ == 2) copy(reinterpret_cast<quint16*>(out));
  else if (width_ == 4) copy(reinterpret_cast<quint32*>(out));
  else
    for (size_t i = 0; i < from.size_; ++i) {
      const quint32 v = map[from[i]];
      for (size_t b = 0; b < width_; ++b) out[i * width_ + b] = quint8(v >> (8 * b));
    }
}

}  // namespace lomerin::grid
