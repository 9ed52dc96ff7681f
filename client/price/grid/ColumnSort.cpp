#include "price/grid/ColumnSort.h"

#include <QDate>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>

#include "core/Formats.h"
#include "price/grid/LetterCase.h"
#include "price/grid/TextOrder.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {

double numberKey(QStringView s) {
  char buf[64];
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].isSpace()) ++b;
  while (e > b && s[e - 1].isSpace()) --e;
  if (b == e || e - b >= qsizetype(sizeof buf)) return NAN;
  size_t n = 0;
  for (qsizetype i = b; i < e; ++i) {
    const char16_t c = s[i].unicode();
    if (c == u',' || c == u'.') buf[n++] = '.';
    else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'e' || c == u'E') buf[n++] = char(c);
    else return NAN;
  }
  double v = 0;
  const auto r = std::from_chars(buf, buf + n, v);
  return (r.ec == std::errc() && r.ptr == buf + n) ? v : NAN;
}

int dateKey(QStringView s) {
  s = s.trimmed();
  auto digits = [&](qsizetype from, qsizetype count, int* out) {
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
      const char16_t c = s[i].unicode();
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    *out = v;
    return true;
  };
  int d = 0, m = 0, y = 0;
  if (s.size() == 10 && s[2] == u'.' && s[5] == u'.' && digits(0, 2, &d) && digits(3, 2, &m) && digits(6, 4, &y))
    return y * 10000 + m * 100 + d;
  const QDate date = parseStoredDate(s.toString());
  return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : INT_MAX;
}

namespace {

// Sorts [data, data + n) with less() in parts at once, then merges the
// parts two by two, every merge of a level split between the threads along
// its merge path. less must be a strict weak order; elements it cannot
// tell apart come out in an order that does not matter to the caller.
template <class T, class Less>
void sortInParts(T* data, size_t n, Less less) {
  constexpr size_t kMinPart = 32768;
  const size_t parts = partCount(n, kMinPart);
  inParts(n, [&](size_t b, size_t e, size_t) { std::sort(data + b, data + e, less); }, kMinPart);
  if (parts <= 1) return;
  // The same parts as inParts made.
  std::vector<size_t> bounds;
  for (size_t k = 0; k <= parts; ++k) bounds.push_back(n * k / parts);
  auto buffer = std::make_unique_for_overwrite<T[]>(n);
  T* from = data;
  T* to = buffer.get();
  // How many of a come first among the first d of a and b merged, a's
  // element first where the two are equal (as std::merge takes them).
  auto split = [&less](const T* a, size_t na, const T* b, size_t nb, size_t d) {
    size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less(b[d - mid - 1], a[mid])) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  while (bounds.size() > 2) {
    std::vector<size_t> next{0};
    std::vector<std::thread> threads;
    size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      const size_t b = bounds[k], m = bounds[k + 1], e = bounds[k + 2];
      const size_t pieces = std::max<size_t>(1, (parts * (e - b) + n / 2) / n);
      for (size_t piece = 0; piece < pieces; ++piece)
        threads.emplace_back([&, b, m, e, piece, pieces] {
          const T* a = from + b;
          const T* c = from + m;
          const size_t na = m - b, nc = e - m;
          const size_t d0 = (e - b) * piece / pieces, d1 = (e - b) * (piece + 1) / pieces;
          const size_t i0 = split(a, na, c, nc, d0), i1 = split(a, na, c, nc, d1);
          std::merge(a + i0, a + i1, c + (d0 - i0), c + (d1 - i1), to + b + d0, less);
        });
      next.push_back(e);
    }
    if (k + 1 < bounds.size()) {
      std::copy(from + bounds[k], from + bounds[k + 1], to + bounds[k]);
      next.push_back(bounds[k + 1]);
    }
    for (std::thread& t : threads) t.join();
    std::swap(from, to);
    bounds.swap(next);
  }
  if (from != data)
    inParts(n, [&](size_t b, size_t e, size_t) { std::copy(from + b, from + e, data + b); });
}

template <class T, class Less>
void sortInParts(std::vector<T>& v, Less less) {
  sortInParts(v.data(), v.size(), less);
}

}  // namespace

std::vector<int> ascendingOrder(const TextColumn& col, size_t rows, SortKind kind, const SortStop& dropped) {
  const size_t n = rows;
  std::vector<int> perm;
  if (col.keyed) {
    // Few different texts: those are put in order, and the rows placed by
    // their text's place in one pass, each text's rows in loaded order.
    const size_t k = col.textCount();
    std::vector<int> rank(k);
    auto ranked = [&](auto key, auto noKey) {
      std::vector<quint32> order(k);
      std::iota(order.begin(), order.end(), 0u);
      using Key = decltype(key(QStringView()));
      std::vector<Key> keys(k);
      for (size_t i = 0; i < k; ++i) keys[i] = key(col.text(i));
      // Texts with a key (a number, a date) first, by it; then the others
      // by their letters.
      auto less = [&](quint32 a, quint32 b) {
        const bool na = noKey(keys[a]), nb = noKey(keys[b]);
        if (na != nb) return nb;
        if (!na) return keys[a] < keys[b];
        return compareText(col.text(a), col.text(b)) < 0;
      };
      std::sort(order.begin(), order.end(), less);
      for (size_t i = 0, r = 0; i < k; ++i) {
        if (i > 0 && less(order[i - 1], order[i])) ++r;
        rank[order[i]] = int(r);
      }
    };
    switch (kind) {
      case SortKind::Text: {
        const std::vector<int> sorted = textOrderOfTexts(col, dropped);
        for (size_t i = 0, r = 0; i < k; ++i) {
          if (i > 0 && compareText(col.text(size_t(sorted[i - 1])), col.text(size_t(sorted[i]))) != 0) ++r;
          rank[size_t(sorted[i])] = int(r);
        }
        break;
      }
      case SortKind::Number:
        ranked([](QStringView t) { return numberKey(t); }, [](double v) { return std::isnan(v); });
        break;
      case SortKind::Date:
        ranked([](QStringView t) { return dateKey(t); }, [](int v) { return v == INT_MAX; });
        break;
    }
    dropped();
    std::vector<size_t> start(k + 1, 0);
    for (size_t row = 0; row < n; ++row) ++start[size_t(rank[col.ids[row]]) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    perm.resize(n);
    for (size_t row = 0; row < n; ++row) perm[start[size_t(rank[col.ids[row]])]++] = int(row);
    return perm;
  }
  perm.reserve(n);
  // A key beside each row, so that comparisons seldom leave the array being
  // sorted; rows whose texts give no key (no number, no date) go last, in
  // the order of their texts.
  auto keyedThenOthers = [&](auto key, auto noKey) {
    using Key = decltype(key(QStringView()));
    struct Item {
      Key key;
      int row;
    };
    std::vector<Key> keys(n);
    inParts(n, [&](size_t b, size_t e, size_t) {
      TextScratch s;
      for (size_t i = b; i < e; ++i) keys[i] = key(col.at(int(i), s));
    });
    std::vector<Item> items;
    std::vector<int> others;
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (noKey(keys[i])) others.push_back(int(i));
      else items.push_back({keys[i], int(i)});
    }
    sortInParts(items, [&](const Item& x, const Item& y) {
      dropped();
      return x.key != y.key ? x.key < y.key : x.row < y.row;
    });
    sortInParts(others, [&](int a, int b) {
      dropped();
      TextScratch sa, sb;
      const int c = compareText(col.at(a, sa), col.at(b, sb));
      return c != 0 ? c < 0 : a < b;
    });
    for (const Item& it : items) perm.push_back(it.row);
    perm.insert(perm.end(), others.begin(), others.end());
  };
  switch (kind) {
    case SortKind::Text:
      perm = textOrderOfRows(col, n, dropped);
      break;
    case SortKind::Number:
      // Numbers in order, then the texts that are no number.
      keyedThenOthers([](QStringView t) { return numberKey(t); }, [](double k) { return std::isnan(k); });
      break;
    case SortKind::Date:
      keyedThenOthers([](QStringView t) { return dateKey(t); }, [](int k) { return k == INT_MAX; });
      break;
  }
  return perm;
}

}  // namespace lomerin::grid
