#include "price/grid/RowSearch.h"

#include <algorithm>
#include <array>

#include "price/grid/LetterCase.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {

void RowSearch::prepare(const PriceRows& rows) {
  // Every title click looks the current product up by its code.
  prepareCodeIndex(rows);
  firstLetters_.assign(0x10000, false);
  for (char16_t c : rows.firstLower) firstLetters_[c] = true;
}

void RowSearch::clear() {
  firstLetters_.clear();
  std::vector<quint32>().swap(codeHash_);
  longestCode_ = 0;
}

int RowSearch::locateName(const PriceRows& rows, const std::vector<int>& visible, const QString& text) const {
  if (text.isEmpty()) return -1;
  const QString prefix = lowered(text);
  const qsizetype n = prefix.size();
  const char16_t* p = reinterpret_cast<const char16_t*>(prefix.utf16());
  const char16_t first = prefix.front().unicode();
  // No name begins with the letter (a key of the other keyboard layout).
  if (firstLetters_.size() == 0x10000 && !firstLetters_[first]) return -1;
  // The first letters, one small array, rule out nearly every row without
  // touching its name; a long list is looked through in parts at once, the
  // first part with a match giving the row.
  const char16_t* firsts = rows.firstLower.data();
  const int* shown = visible.data();
  const TextColumn& names = rows.column(PriceField::Name);
  auto scan = [&](size_t b, size_t e) -> size_t {
    for (size_t i = b; i < e; ++i) {
      if (firsts[shown[i]] != first) continue;
      const QStringView name = names.at(shown[i]);
      if (name.size() >= n && holdsAt(name.utf16(), p, n, false)) return i;
    }
    return SIZE_MAX;
  };
  // Most names typed are found near the top: that stretch alone first.
  const size_t head = std::min(visible.size(), size_t(65536));
  if (const size_t at = scan(0, head); at != SIZE_MAX) return int(at);
  std::array<size_t, 8> found;
  found.fill(SIZE_MAX);
  inParts(visible.size() - head, [&](size_t b, size_t e, size_t part) { found[part] = scan(head + b, head + e); },
          131072);
  for (size_t at : found)
    if (at != SIZE_MAX) return int(at);
  return -1;
}

int RowSearch::findText(const PriceRows& rows, const std::vector<int>& visible, const QString& text, int from,
                        bool forward, const std::vector<int>& fields) {
  if (text.isEmpty() || visible.empty()) return -1;
  const int count = int(visible.size());
  const int step = forward ? 1 : -1;
  TextScratch scratch;
  for (int row = std::clamp(from, 0, count - 1); row >= 0 && row < count; row += step) {
    const int s = visible[size_t(row)];
    for (int f : fields)
      if (rows.columns[size_t(f)].at(s, scratch).contains(text, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

void RowSearch::prepareCodeIndex(const PriceRows& rows) const {
  if (int(codeHash_.size()) == rows.rows) return;
  const TextColumn& codes = rows.column(PriceField::Code);
  codeHash_.resize(size_t(rows.rows));
  longestCode_ = 0;
  std::vector<qsizetype> longest(8, 0);
  inParts(size_t(rows.rows), [&](size_t b, size_t e, size_t part) {
    TextScratch s;
    for (size_t i = b; i < e; ++i) {
      const QStringView c = codes.at(int(i), s);
      codeHash_[i] = quint32(foldedHash(c));
      longest[part] = std::max(longest[part], c.size());
    }
  });
  for (qsizetype l : longest) longestCode_ = std::max(longestCode_, l);
}

int RowSearch::locateCode(const PriceRows& rows, const std::vector<int>& visible, const QString& code) const {
  const TextColumn& codes = rows.column(PriceField::Code);
  TextScratch s;
  if (code.isEmpty()) {
    // Every code begins with an empty one; an empty code equals it.
    for (size_t i = 0; i < visible.size(); ++i)
      if (codes.at(visible[i], s).isEmpty()) return int(i);
    return visible.empty() ? -1 : 0;
  }
  prepareCodeIndex(rows);
  const qsizetype n = code.size();
  if (longestCode_ <= n) {
    // No code is longer, so none can begin with this one without equal to
    // it: the hashes of the codes find it.
    const quint32 h = quint32(foldedHash(code));
    for (size_t i = 0; i < visible.size(); ++i)
      if (codeHash_[size_t(visible[i])] == h && codes.at(visible[i], s).compare(code, Qt::CaseInsensitive) == 0)
        return int(i);
    return -1;
  }
  // Only a code with the same first letter can equal or begin with it.
  const char16_t first = foldChar(code.front().unicode());
  int prefixRow = -1;
  for (size_t i = 0; i < visible.size(); ++i) {
    const QStringView c = codes.at(visible[i], s);
    if (c.size() < n || foldChar(c.front().unicode()) != first) continue;
    if (c.size() == n && c.compare(code, Qt::CaseInsensitive) == 0) return int(i);
    if (prefixRow < 0 && c.startsWith(code, Qt::CaseInsensitive)) prefixRow = int(i);
  }
  return prefixRow;
}

}  // namespace lomerin::grid
