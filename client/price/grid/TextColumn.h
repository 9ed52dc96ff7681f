#pragma once
// One column of the price grid's loaded rows, kept compactly: each
// different text once for a column of few of them, in one byte a letter
// for a column whose letters all have their byte in Windows-1251.
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <cstddef>
#include <iterator>
#include <vector>

#include "price/grid/MemoryRoom.h"

namespace lomerin::grid {

// Room for a text decoded from its bytes: on the stack while short.
struct TextScratch {
  char16_t units[96];
  QString big;
  char16_t* room(size_t n) {
    if (n <= std::size(units)) return units;
    big.resize(qsizetype(n));
    return reinterpret_cast<char16_t*>(big.data());
  }
};

using CharBuffer = Units<char16_t>;

// The hash the columns keep their different texts by.
quint64 textHash(const char16_t* t, size_t n);

// Numbers below 2^32 in as few bytes each as the largest needs (one while
// below 256, two below 65536, three below 2^24): widened as larger ones
// come.
class IdList {
 public:
  size_t size() const { return size_; }
  size_t width() const { return width_; }
  quint32 operator[](size_t i) const {
    const quint8* p = bytes_.data() + i * width_;
    switch (width_) {
      case 1: return p[0];
      case 2: return quint32(p[0]) | quint32(p[1]) << 8;
      case 3: return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
      default: return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
  }
  quint32 back() const { return (*this)[size_ - 1]; }
  void reserve(size_t n) { bytes_.reserve(n * width_); }
  void push_back(quint32 v) {
    if (v > limit()) widen(widthFor(v));
    bytes_.resize(bytes_.size() + width_);
    quint8* p = bytes_.data() + size_ * width_;
    for (size_t b = 0; b < width_; ++b) p[b] = quint8(v >> (8 * b));
    ++size_;
  }
  void pop_back() {
    --size_;
    bytes_.resize(size_ * width_);
  }
  // Every number of `from` as map names it.
  void appendMapped(const IdList& from, const std::vector<quint32>& map);

 private:
  quint32 limit() const { return width_ >= 4 ? 0xFFFFFFFFu : (quint32(1) << (8 * width_)) - 1; }
  static size_t widthFor(quint32 v) { return v < 256 ? 1 : v < 65536 ? 2 : v < (1u << 24) ? 3 : 4; }
  void widen(size_t to);
  std::vector<quint8> bytes_;
  size_t width_ = 1;
  size_t size_ = 0;
};

// One text column: the texts back to back in UTF-16, offsets[i]..offsets[i+1].
// A column of few different texts (producers, dates, flags) keeps each of
// them once (`keyed`): the offsets then bound the different texts, and
// ids[row] names the row's. A column of texts that each stand once (codes,
// prices, barcodes) keeps them in Windows-1251, a byte a letter, while every
// letter has its byte there (`narrow`, with the same offsets); the first
// text that does not fit turns the column to UTF-16.
struct TextColumn {
  CharBuffer chars;
  Units<char> bytes;  // when narrow
  std::vector<quint32> offsets{0};
  bool keyed = false;
  bool narrow = false;
  bool mayNarrow = false;  // the column may be kept in bytes
  IdList ids;
  std::vector<quint32> hashed;  // while read: the different texts by their hash, id + 1 (0 free)
  // The texts of a column in UTF-16 (keyed, or not narrow).
  QStringView text(size_t i) const {
    return QStringView(chars.data() + offsets[i], qsizetype(offsets[i + 1] - offsets[i]));
  }
  QStringView at(int row) const { return text(keyed ? ids[size_t(row)] : size_t(row)); }
  // Any column's text, decoded into `s` when narrow (valid while s is).
  QStringView text(size_t i, TextScratch& s) const;
  QStringView at(int row, TextScratch& s) const { return text(keyed ? ids[size_t(row)] : size_t(row), s); }
  QString string(int row) const {
    TextScratch s;
    return at(row, s).toString();
  }
  // Every text from bytes to UTF-16 (at once when wide).
  void widen();
  // Every text in bytes when each letter has its byte, for a plain column
  // that may be kept so.
  void tryNarrow();
  size_t rows() const { return keyed ? ids.size() : offsets.size() - 1; }
  // The different texts of a keyed column, every row's of a plain one.
  size_t textCount() const { return offsets.size() - 1; }
  // The n letters just written at the end of chars are the next row's.
  // A keyed column whose texts seldom repeat turns plain on the way
  // unless `stayKeyed`.
  void addLast(size_t n, bool stayKeyed = false);
  // A row with this text.
  void addText(QStringView t, bool stayKeyed = false);
  // Every row's text in full, in row order.
  void makePlain();
  void clear() {
    chars.clear();
    bytes.clear();
    std::vector<quint32>(1, 0).swap(offsets);
    keyed = false;
    narrow = false;
    ids = {};
    hashed = {};
  }

 private:
  void rehash();
};

}  // namespace lomerin::grid
