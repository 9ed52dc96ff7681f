#include "price/grid/RowFilter.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QStringList>
#include <algorithm>
#include <array>
#include <numeric>

#include "price/grid/LetterCase.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {
namespace {

#ifdef __SSE2__
inline __m128i anyOf(__m128i x, const FilterLetters& l) {
  __m128i m = _mm_cmpeq_epi16(x, _mm_set1_epi16(short(l.v[0])));
  for (int i = 1; i < l.n; ++i) m = _mm_or_si128(m, _mm_cmpeq_epi16(x, _mm_set1_epi16(short(l.v[i]))));
  return m;
}
#endif

// The first place in [p, end) where a text of lastAt + 1 letters that
// begins with `first` and ends with `last` in any letter case may begin
// (both letters are there); end when there is none. Eight places are
// looked at at once; the last few of them too, as the eight before the
// end, when the letters from `floor` on (the text's own) reach back so far.
const char16_t* findEnds(const char16_t* p, const char16_t* end, const FilterLetters& first, const FilterLetters& last,
                         size_t lastAt, const char16_t* floor) {
  if (size_t(end - p) <= lastAt) return end;
  const char16_t* const stop = end - lastAt;  // the last place is stop - 1
#ifdef __SSE2__
  if (first.n > 0 && last.n > 0) {
    auto at8 = [&](const char16_t* q) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + lastAt));
      return _mm_movemask_epi8(_mm_and_si128(anyOf(a, first), anyOf(z, last)));
    };
    for (; p + 8 <= stop; p += 8)
      if (const int mask = at8(p)) return p + __builtin_ctz(unsigned(mask)) / 2;
    if (p < stop && stop - floor >= 8) {
      // The places before p among these eight were looked at already.
      const char16_t* q = stop - 8;
      const int mask = at8(q) & ~((1 << (2 * (p - q))) - 1);
      return mask ? q + __builtin_ctz(unsigned(mask)) / 2 : end;
    }
  }
#endif
  for (; p < stop; ++p)
    if (first.at(*p) && last.at(p[lastAt])) return p;
  return end;
}

// The first place from `from` where a plain (no "_") lower-case segment
// stands in the text in any case; -1 when it does not.
qsizetype findPlain(QStringView text, const QString& seg, const FilterLetters& first, const FilterLetters& last,
                    qsizetype from) {
  const size_t m = size_t(seg.size());
  const char16_t* t = text.utf16();
  const char16_t* s = reinterpret_cast<const char16_t*>(seg.utf16());
  const char16_t* p = t + from;
  const char16_t* const end = t + text.size();
  for (;;) {
    const char16_t* at = findEnds(p, end, first, last, m - 1, t);
    if (at == end) return -1;
    if (m <= 2 || holdsAt(at + 1, s + 1, qsizetype(m - 2), false)) return at - t;
    p = at + 1;
  }
}

// The rows a thread of a filter takes at least. A key's work is short, but
// reading the names is bound by memory, and several threads read more of
// them at once than one.
constexpr size_t kFilterPart = 16384;

}  // namespace

FilterLetters::FilterLetters(char16_t c) : lower(c) {
  n = lettersLoweringTo(c, v, kRoom);
  if (n > kRoom) n = 0;
}

bool FilterLetters::at(char16_t c) const {
  if (n == 0) return lowerChar(c) == lower;
  for (int i = 0; i < n; ++i)
    if (v[i] == c) return true;
  return false;
}

bool RowFilter::setName(const QString& text) {
  // "%abc%" holds every row "%abcd%" holds: typing on only narrows.
  const bool narrow = !name_.isEmpty() && text.startsWith(name_);
  name_ = text;
  segments_.clear();
  needed_ = 0;
  for (const QString& part : lowered(text).split(u'%', Qt::SkipEmptyParts)) {
    const bool wildcard = part.contains(u'_');
    segments_.push_back({part, wildcard, wildcard ? FilterLetters() : FilterLetters(part.front().unicode()),
                         wildcard ? FilterLetters() : FilterLetters(part.back().unicode())});
    for (QChar c : part) {
      const int bit = c == u'_' ? -1 : letterBit(c.unicode());
      if (bit >= 0) needed_ |= quint32(1) << bit;
    }
  }
  nameByLetters_ = segments_.size() == 1 && segments_.front().text.size() == 1 && !segments_.front().wildcard &&
                   letterBitAlone(segments_.front().text.front().unicode());
  return narrow;
}

bool RowFilter::setColumn(PriceField f, const QString& text) {
  QString& slot = columns_[size_t(f)];
  const bool narrow = !slot.isEmpty() && text.startsWith(slot);
  slot = text;
  activeColumns_.clear();
  for (int c = 0; c < kPriceFieldCount; ++c)
    if (!columns_[size_t(c)].isEmpty()) activeColumns_.push_back(c);
  return narrow;
}

bool RowFilter::clearColumns() {
  bool any = false;
  for (QString& f : columns_) {
    any = any || !f.isEmpty();
    f.clear();
  }
  activeColumns_.clear();
  return any;
}

QString RowFilter::key() const {
  QString key = name_;
  for (int f : activeColumns_) key += QChar(0) + QString::number(f) + QChar(1) + columns_[size_t(f)];
  return key;
}

bool RowFilter::nameMatches(const PriceRows& rows, int source) const {
  if (segments_.empty()) return true;
  const QStringView name = rows.column(PriceField::Name).at(source);
  qsizetype pos = 0;
  for (const Segment& s : segments_) {
    const qsizetype at = s.wildcard ? findSegment(name, s.text, pos, true) : findPlain(name, s.text, s.first, s.last, pos);
    if (at < 0) return false;
    pos = at + s.text.size();
  }
  return true;
}

bool RowFilter::passes(const PriceRows& rows, int source) const {
  if (!mayPass(rows, source)) return false;
  const bool byLetters = nameByLetters_ && rows.letters.size() == size_t(rows.rows);
  if (!byLetters && !nameMatches(rows, source)) return false;
  TextScratch s;
  for (int f : activeColumns_)
    if (!rows.columns[size_t(f)].at(source, s).contains(columns_[size_t(f)], Qt::CaseInsensitive)) return false;
  return true;
}

// The rows in the given order that pass the filters, worked out in parts at
// once; the order is kept.
void RowFilter::filterInto(const PriceRows& rows, const int* order, size_t n, bool reversed, std::vector<int>& out,
                           const quint8* marks) const {
  out.clear();
  const bool filtered = marks || active();
  auto rowAt = [order, reversed, n](size_t i) {
    const size_t at = reversed ? n - 1 - i : i;
    return order ? order[at] : int(at);
  };
  if (!filtered) {
    // Every row, in the order given or loaded.
    out.resize(n);
    inParts(n, [&](size_t b, size_t e, size_t) {
      int* o = out.data();
      if (!order) std::iota(o + b, o + e, int(b));
      else if (reversed) std::reverse_copy(order + (n - e), order + (n - b), o + b);
      else std::copy(order + b, order + e, o + b);
    });
    return;
  }
  // A test that reads no text (a row's mark, or its letters alone) is made
  // twice rather than the rows gathered part by part and joined: each
  // part counts its rows, then writes them straight into their place.
  const bool byLetters = nameByLetters_ && activeColumns_.empty() && rows.letters.size() == size_t(rows.rows);
  if (marks || byLetters) {
    const quint32* held = rows.letters.data();
    const quint32 needed = needed_;
    auto pass = [=](int s) { return marks ? marks[s] != 0 : (held[s] & needed) == needed; };
    std::array<size_t, 9> from{};  // each part's first place in `out`, from part 1 on
    inParts(n, [&](size_t b, size_t e, size_t part) {
      size_t count = 0;
      for (size_t i = b; i < e; ++i) count += pass(rowAt(i));
      from[part + 1] = count;
    }, kFilterPart);
    for (size_t k = 1; k < from.size(); ++k) from[k] += from[k - 1];
    out.resize(from.back());
    inParts(n, [&](size_t b, size_t e, size_t part) {
      int* o = out.data() + from[part];
      for (size_t i = b; i < e; ++i) {
        const int s = rowAt(i);
        if (pass(s)) *o++ = s;
      }
    }, kFilterPart);
    return;
  }
  std::vector<std::vector<int>> parts(8);
  inParts(n, [&](size_t b, size_t e, size_t part) {
    std::vector<int>& mine = parts[part];
    mine.reserve((e - b) / 4);
    for (size_t i = b; i < e; ++i) {
      const int s = rowAt(i);
      if (passes(rows, s)) mine.push_back(s);
    }
  }, kFilterPart);
  joinParts(parts, out);
}

// The rows in [b, e) that pass the filters, found by reading the names of
// the stretch from end to end for the first part of the name filter (no
// "_" in it) instead of row by row: only the places where its first and
// last letters both stand are looked at closer, and each row it turns up
// in is then tried in full. Calls hit(row) for each such row, in row order.
template <class Hit>
void RowFilter::scanNames(const PriceRows& rows, size_t b, size_t e, Hit hit) const {
  const QString& seg = segments_.front().text;
  const size_t m = size_t(seg.size());
  const TextColumn& names = rows.column(PriceField::Name);
  const char16_t* base = names.chars.data();
  const quint32* off = names.offsets.data();
  const char16_t* s = reinterpret_cast<const char16_t*>(seg.utf16());
  const FilterLetters& first = segments_.front().first;
  const FilterLetters& last = segments_.front().last;
  // With no other filter, holding the text is passing.
  const bool alone = segments_.size() == 1 && activeColumns_.empty();
  size_t row = b;
  size_t pos = off[b];
  const size_t stop = off[e];
  while (row < e && pos + m <= stop) {
    const char16_t* at = findEnds(base + pos, base + stop, first, last, m - 1, base);
    if (at == base + stop) break;
    pos = size_t(at - base);
    while (off[row + 1] <= pos) ++row;
    if (pos + m <= off[row + 1] && (m <= 2 || holdsAt(at + 1, s + 1, qsizetype(m - 2), false))) {
      if (alone || passes(rows, int(row))) hit(row);
      if (++row >= e) break;
      pos = off[row];
    } else {
      ++pos;
    }
  }
}

void RowFilter::build(const PriceRows& rows, const std::function<const std::vector<int>*()>& order, bool descending,
                      bool narrowOnly, std::vector<int>& visible, std::vector<quint8>& marks) const {
  const size_t loaded = size_t(rows.rows);
  if (loaded > 0 && rows.letters.size() == loaded) {
    buildByLetters(rows, order, descending, narrowOnly, visible, marks);
    return;
  }
  // A name filter that begins with plain letters is looked for through the
  // names read end to end, unless the rows to narrow down are few.
  const bool scan = !segments_.empty() && !segments_.front().wildcard && loaded > 0 &&
                    (!narrowOnly || visible.size() > loaded / 8);
  if (narrowOnly && !scan) {
    // The new filter only narrows the old one: keep the rows that still pass.
    std::vector<int> kept;
    filterInto(rows, visible.data(), visible.size(), false, kept);
    visible.swap(kept);
    return;
  }
  const std::vector<int>* perm = order();
  if (scan && !perm) {
    std::vector<std::vector<int>> parts(8);
    inParts(loaded, [&](size_t b, size_t e, size_t part) {
      scanNames(rows, b, e, [&mine = parts[part]](size_t row) { mine.push_back(int(row)); });
    }, kFilterPart);
    joinParts(parts, visible);
    return;
  }
  if (!perm) {
    filterInto(rows, nullptr, loaded, false, visible);
    return;
  }
  if (scan) {
    marks.assign(loaded, 0);
    quint8* m = marks.data();
    inParts(loaded, [&](size_t b, size_t e, size_t) { scanNames(rows, b, e, [m](size_t row) { m[row] = 1; }); },
            kFilterPart);
    filterInto(rows, perm->data(), perm->size(), descending, visible, m);
    return;
  }
  filterInto(rows, perm->data(), perm->size(), descending, visible);
}

// With the names' letters at hand each row is tried on its own, its letters
// first: most rows fail there, and a name is read only when it holds every
// letter of the filter. The rows are tried in row order, so that the names
// are read from end to end, not here and there as an order would have it:
// they are marked, and the marks then taken in the order wanted.
void RowFilter::buildByLetters(const PriceRows& rows, const std::function<const std::vector<int>*()>& order,
                               bool descending, bool narrowOnly, std::vector<int>& visible,
                               std::vector<quint8>& marks) const {
  const size_t loaded = size_t(rows.rows);
  if (!active()) {
    const std::vector<int>* perm = order();
    filterInto(rows, perm ? perm->data() : nullptr, perm ? perm->size() : loaded, perm && descending, visible);
    return;
  }
  const std::vector<int>* perm = narrowOnly ? nullptr : order();
  // Narrowing: the rows shown, in their order, are all there is to try.
  // Shown in loaded order they are tried as they stand.
  const bool ordered = narrowOnly && order() != nullptr;
  if (narrowOnly && !ordered) {
    std::vector<int> kept;
    filterInto(rows, visible.data(), visible.size(), false, kept);
    visible.swap(kept);
    return;
  }
  if (!narrowOnly && !perm) {
    filterInto(rows, nullptr, loaded, false, visible);
    return;
  }
  marks.assign(loaded, narrowOnly ? 0 : 1);
  quint8* m = marks.data();
  if (narrowOnly) {
    // Distinct rows: each part marks its own bytes.
    const int* shown = visible.data();
    inParts(visible.size(), [&](size_t b, size_t e, size_t) {
      for (size_t i = b; i < e; ++i) m[shown[i]] = 1;
    }, kFilterPart);
  }
  inParts(loaded, [&](size_t b, size_t e, size_t) {
    for (size_t r = b; r < e; ++r)
      if (m[r]) m[r] = passes(rows, int(r)) ? 1 : 0;
  }, kFilterPart);
  if (narrowOnly) {
    std::vector<int> kept;
    filterInto(rows, visible.data(), visible.size(), false, kept, m);
    visible.swap(kept);
  } else {
    filterInto(rows, perm->data(), perm->size(), descending, visible, m);
  }
}

const std::vector<int>* RecentViews::find(const QString& key) const {
  auto hit = std::find_if(views_.begin(), views_.end(), [&](const View& r) { return r.key == key; });
  return hit == views_.end() ? nullptr : &hit->rows;
}

void RecentViews::remember(const QString& key, const std::vector<int>& rows, bool big) {
  if (big)
    views_.erase(std::remove_if(views_.begin(), views_.end(), [](const View& v) { return v.big; }), views_.end());
  views_.insert(views_.begin(), View{key, rows, big});
  if (views_.size() > kViews) views_.pop_back();
}

}  // namespace lomerin::grid
