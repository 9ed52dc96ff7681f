#include "price/grid/TextOrder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <utility>

#include "price/grid/LetterCase.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {
namespace {

// The order of n texts (textOf(i, scratch) the i-th, whose place in the
// column's room where[i] tells), as the text columns sort. `dropped` is
// asked once per row and once per comparison whether to go on.
template <class TextOf>
std::vector<int> textOrder(size_t n, TextOf textOf, const quint32* where, const SortStop& dropped) {
  std::vector<int> perm;
  // Twenty-four letters at a time as sort codes (a byte a letter, see
  // sortCodes) in three numbers beside the row: sorted by the first
  // twenty-four, then every run of rows that agree on them and go on, by
  // the next twenty-four, and so on. A text that ends comes before the
  // longer ones that begin with it; ties keep the loaded order.
  struct Item {
    quint64 k[3];
    quint32 length : 31;
    quint32 shared : 1;  // k holds a code several letters share
    int row;
  };
  static constexpr size_t kStep = 24;
  // A code shared by several letters (see sortCodes) has its lowest bit set.
  static constexpr quint64 kShared = 0x0101010101010101ull;
  // The codes of up to eight letters, the first in the top byte.
  auto codesOf = [codes = sortCodes().data()](const char16_t* p, size_t count) {
    quint64 h = 0;
    for (size_t j = 0; j < count; ++j) h |= quint64(codes[p[j]]) << (56 - 8 * j);
    return h;
  };
  auto fill = [&textOf, &codesOf](Item& it, size_t depth) {
    TextScratch s;
    const QStringView t = textOf(size_t(it.row), s);
    const char16_t* p = t.utf16() + std::min(size_t(t.size()), depth);
    const size_t n = size_t(t.size()) > depth ? std::min(size_t(t.size()) - depth, kStep) : 0;
    for (size_t w = 0; w < 3; ++w) it.k[w] = codesOf(p + w * 8, std::min(n, w * 8 + 8) - std::min(n, w * 8));
    it.shared = ((it.k[0] | it.k[1] | it.k[2]) & kShared) != 0;
  };
  // Where a shared code comes before the codes of two rows differ, or
  // where they agree throughout, the rows' letters are compared themselves.
  auto compareLetters = [&textOf](const Item& x, const Item& y, size_t depth) {
    TextScratch sx, sy;
    const QStringView a = textOf(size_t(x.row), sx), b = textOf(size_t(y.row), sy);
    const size_t end = std::min({size_t(a.size()), size_t(b.size()), depth + kStep});
    for (size_t j = depth; j < end; ++j) {
      const char16_t ca = sortChar(a[qsizetype(j)].unicode()), cb = sortChar(b[qsizetype(j)].unicode());
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
  };
  // The order of two rows by their codes, and where those cannot tell, by
  // their letters; 0 when they agree at this depth.
  auto orderShared = [&compareLetters](const Item& x, const Item& y, size_t depth) {
    for (size_t w = 0; w < 3; ++w) {
      const quint64 d = x.k[w] ^ y.k[w];
      if (d == 0) {
        if (x.k[w] & kShared) break;
        continue;
      }
      // The codes before the first that differs.
      const int same = __builtin_clzll(d) & ~7;
      if (same != 0 && (x.k[w] & (~0ull << (64 - same)) & kShared) != 0) break;
      return x.k[w] < y.k[w] ? -1 : 1;
    }
    return compareLetters(x, y, depth);
  };
  auto lessAt = [&dropped, &orderShared](size_t depth) {
    return [&dropped, &orderShared, depth, limit = depth + kStep](const Item& x, const Item& y) {
      dropped();
      if (!(x.shared | y.shared)) [[likely]] {
        if (x.k[0] != y.k[0]) return x.k[0] < y.k[0];
        if (x.k[1] != y.k[1]) return x.k[1] < y.k[1];
        if (x.k[2] != y.k[2]) return x.k[2] < y.k[2];
      } else if (const int c = orderShared(x, y, depth)) {
        return c < 0;
      }
      if (x.length <= limit || y.length <= limit) return x.length != y.length ? x.length < y.length : x.row < y.row;
      // Both go on: told apart by the next letters.
      return false;
    };
  };
  // The runs in [b, e), sorted at this depth, still to be told apart.
  auto runsIn = [&](const Item* items, size_t b, size_t e, size_t depth, std::vector<std::pair<size_t, size_t>>& out) {
    const size_t limit = depth + kStep;
    for (size_t i = b; i < e;) {
      size_t j = i + 1;
      const Item& x = items[i];
      if (x.length > limit)
        while (j < e && items[j].length > limit && items[j].k[0] == x.k[0] && items[j].k[1] == x.k[1] &&
               items[j].k[2] == x.k[2] && (!x.shared || compareLetters(x, items[j], depth) == 0))
          ++j;
      if (j - i > 1) out.emplace_back(i, j);
      i = j;
    }
  };
  // The runs of [b, e) sorted by their first letters told apart, deeper
  // at each step: every row of a step's runs is filled in one sweep, its
  // text asked of memory a few rows ahead (the rows' texts lie anywhere,
  // and one fetched at a time would each be waited for).
  auto tellApart = [&](Item* data, size_t b, size_t e) {
    std::vector<std::pair<size_t, size_t>> level, next;
    runsIn(data, b, e, 0, level);
    TextScratch ahead;
    constexpr size_t kAhead = 8;
    for (size_t depth = kStep; !level.empty(); depth += kStep) {
      dropped();
      // Two rows in the runs ahead: where the texts are told is asked
      // of memory twice as far ahead as the texts themselves.
      struct Ahead {
        size_t run = 0, at = 0;
      } near{0, level[0].first}, far = near;
      auto step = [&](Ahead& a) {
        if (++a.at == level[a.run].second && ++a.run < level.size()) a.at = level[a.run].first;
      };
      auto askWhere = [&] {
        if (far.run == level.size()) return;
        __builtin_prefetch(where + data[far.at].row);
        step(far);
      };
      auto askText = [&] {
        if (near.run == level.size()) return;
        const QStringView t = textOf(size_t(data[near.at].row), ahead);
        if (size_t(t.size()) > depth) {
          __builtin_prefetch(t.utf16() + depth);
          __builtin_prefetch(t.utf16() + std::min(size_t(t.size()), depth + kStep) - 1);
        }
        step(near);
      };
      for (size_t k = 0; k < 2 * kAhead; ++k) askWhere();
      for (size_t k = 0; k < kAhead; ++k) askText();
      for (const auto& [rb, re] : level)
        for (size_t i = rb; i < re; ++i) {
          askWhere();
          askText();
          fill(data[i], depth);
        }
      next.clear();
      for (const auto& [rb, re] : level) {
        std::sort(data + rb, data + re, lessAt(depth));
        runsIn(data, rb, re, depth, next);
      }
      level.swap(next);
    }
  };
  auto place = [&](Item& it, size_t row, TextScratch& s) {
    it.row = int(row);
    it.length = quint32(textOf(row, s).size());
    fill(it, 0);
  };
  perm.resize(n);
  const size_t parts = partCount(n, 32768);
  if (parts <= 1) {
    auto items = std::make_unique_for_overwrite<Item[]>(n);
    Item* data = items.get();
    TextScratch s;
    for (size_t i = 0; i < n; ++i) {
      if ((i & 4095) == 0) dropped();
      place(data[i], i, s);
    }
    std::sort(data, data + n, lessAt(0));
    tellApart(data, 0, n);
    for (size_t i = 0; i < n; ++i) perm[i] = data[i].row;
    return perm;
  }
  // On several cores: the rows are dealt into buckets by the codes of
  // their first eight letters (the buckets' bounds picked from a sample),
  // and each bucket is then sorted whole by whichever thread takes it,
  // with no merging after. A row's bucket goes by those codes up to the
  // first shared one: so cut, they come in the order of the texts.
  auto bucketKey = [](quint64 h) {
    const quint64 shared = h & kShared;
    if (shared == 0) return h;
    const int keep = (__builtin_clzll(shared) / 8 + 1) * 8;
    return keep >= 64 ? h : h & (~0ull << (64 - keep));
  };
  const size_t buckets = std::min<size_t>(parts * 8, 255);
  std::vector<quint64> bounds;
  {
    const size_t samples = std::min(n, buckets * 32);
    std::vector<quint64> sample(samples);
    TextScratch s;
    for (size_t i = 0; i < samples; ++i) {
      Item it;
      place(it, i * n / samples, s);
      sample[i] = bucketKey(it.k[0]);
    }
    std::sort(sample.begin(), sample.end());
    for (size_t k = 1; k < buckets; ++k) {
      const quint64 at = sample[k * samples / buckets];
      if (bounds.empty() || bounds.back() < at) bounds.push_back(at);
    }
  }
  const size_t used = bounds.size() + 1;
  // The first letters of every row tell its bucket; then each row's key
  // is made straight in its bucket's room, so that only one array of
  // keys is ever touched.
  auto bucket = std::make_unique_for_overwrite<quint8[]>(n);
  std::vector<std::vector<size_t>> counts(parts, std::vector<size_t>(used, 0));
  inParts(n, [&](size_t b, size_t e, size_t part) {
    std::vector<size_t>& count = counts[part];
    TextScratch s;
    for (size_t i = b; i < e; ++i) {
      const QStringView t = textOf(i, s);
      const quint64 h = bucketKey(codesOf(t.utf16(), std::min<size_t>(size_t(t.size()), 8)));
      // After every bound its key is not below.
      const size_t k = size_t(std::upper_bound(bounds.begin(), bounds.end(), h) - bounds.begin());
      bucket[i] = quint8(k);
      ++count[k];
    }
  }, 32768);
  // Where each part's rows of each bucket go.
  std::vector<size_t> begins(used + 1, 0);
  for (size_t k = 0, at = 0; k < used; ++k) {
    begins[k] = at;
    for (size_t part = 0; part < parts; ++part) {
      const size_t c = counts[part][k];
      counts[part][k] = at;
      at += c;
    }
    begins[k + 1] = at;
  }
  auto dealt = std::make_unique_for_overwrite<Item[]>(n);
  Item* into = dealt.get();
  inParts(n, [&](size_t b, size_t e, size_t part) {
    std::vector<size_t>& next = counts[part];
    TextScratch s;
    for (size_t i = b; i < e; ++i) place(into[next[bucket[i]]++], i, s);
  }, 32768);
  bucket.reset();
  // The largest buckets first, so that no thread is left with a big one
  // at the end.
  std::vector<size_t> order(used);
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return begins[x + 1] - begins[x] > begins[y + 1] - begins[y];
  });
  // A bucket's rows dealt by their codes a letter at a time, the first
  // first, while a group is large; a small group, one whose texts end
  // there, and one at a shared code are sorted by comparison.
  auto byCodes = [&](auto& self, Item* a, size_t count, size_t at, Item* room) -> void {
    const auto less = lessAt(0);
    for (;; ++at) {
      if (count <= 64 || at == kStep) break;
      const size_t w = at / 8;
      const int shift = 56 - 8 * int(at % 8);
      std::array<size_t, 256> freq{};
      for (size_t i = 0; i < count; ++i) ++freq[(a[i].k[w] >> shift) & 0xFF];
      const size_t first = (a[0].k[w] >> shift) & 0xFF;
      if (freq[first] == count) {
        if (first == 0 || (first & 1)) break;
        continue;
      }
      std::array<size_t, 256> next;
      for (size_t c = 0, sum = 0; c < 256; ++c) {
        next[c] = sum;
        sum += freq[c];
      }
      for (size_t i = 0; i < count; ++i) room[next[(a[i].k[w] >> shift) & 0xFF]++] = a[i];
      std::copy(room, room + count, a);
      for (size_t c = 0, b = 0; c < 256; b += freq[c++]) {
        if (freq[c] < 2) continue;
        if (c == 0 || (c & 1)) std::sort(a + b, a + b + freq[c], less);
        else self(self, a + b, freq[c], at + 1, room);
      }
      return;
    }
    std::sort(a, a + count, less);
  };
  std::atomic<size_t> nextBucket{0};
  inParts(parts, [&](size_t, size_t, size_t) {
    // A thread's first bucket is its largest: room for that one serves
    // for all it takes.
    std::unique_ptr<Item[]> room;
    for (size_t t; (t = nextBucket.fetch_add(1)) < used;) {
      const size_t k = order[t];
      const size_t b = begins[k], e = begins[k + 1];
      if (!room) room = std::make_unique_for_overwrite<Item[]>(e - b);
      byCodes(byCodes, into + b, e - b, 0, room.get());
      tellApart(into, b, e);
      for (size_t i = b; i < e; ++i) perm[i] = into[i].row;
    }
  }, 1);
  return perm;
}

}  // namespace

std::vector<int> textOrderOfRows(const TextColumn& col, size_t rows, const SortStop& stop) {
  return textOrder(rows, [&col](size_t i, TextScratch& s) { return col.at(int(i), s); }, col.offsets.data(), stop);
}

std::vector<int> textOrderOfTexts(const TextColumn& col, const SortStop& stop) {
  return textOrder(col.textCount(), [&col](size_t i, TextScratch&) { return col.text(i); }, col.offsets.data(), stop);
}

}  // namespace lomerin::grid
