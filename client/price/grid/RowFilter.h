#pragma once
// The in-memory filters of the price grid: the name filter (the name holds
// the text anywhere, ignoring case; "%" any text, "_" any one letter) and
// the filter row (a column's text holds the given text, ignoring case),
// and the rows of a list that pass them, in a given order.
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "price/grid/PriceRows.h"

namespace lomerin::grid {

// The letters a filter's first or last letter may be written with in a
// name: all of them when they are few, otherwise none (then each place is
// lowered and compared).
struct FilterLetters {
  static constexpr int kRoom = 4;
  char16_t v[kRoom] = {};
  int n = 0;
  char16_t lower = 0;
  FilterLetters() = default;
  explicit FilterLetters(char16_t c);
  bool at(char16_t c) const;
};

class RowFilter {
 public:
  const QString& name() const { return name_; }
  const QString& column(PriceField f) const { return columns_[size_t(f)]; }
  // Set the filter's text; true when the new text only narrows the old one
  // (every row that passes it passed before).
  bool setName(const QString& text);
  bool setColumn(PriceField f, const QString& text);
  // False when there was no column filter.
  bool clearColumns();
  // True when some filter is set.
  bool active() const { return !segments_.empty() || !activeColumns_.empty(); }
  // The filters' texts in one, to know a view again by.
  QString key() const;

  bool passes(const PriceRows& rows, int source) const;
  // The rows that pass, into `visible`: in the order `order()` gives (the
  // rows ascending, reversed when `descending`), or in loaded order when it
  // gives none. With `narrowOnly` the filter only narrowed since `visible`
  // was built: the rows are taken from there when that is quicker. `marks`
  // is scratch room kept between calls.
  void build(const PriceRows& rows, const std::function<const std::vector<int>*()>& order, bool descending,
             bool narrowOnly, std::vector<int>& visible, std::vector<quint8>& marks) const;

 private:
  struct Segment {
    QString text;           // lower case
    bool wildcard = false;  // holds "_"
    FilterLetters first, last;  // its first and last letters in any case (no "_")
  };
  bool nameMatches(const PriceRows& rows, int source) const;
  // False when the row's name surely fails the name filter (it lacks one
  // of its letters); rows without letter masks are not told apart.
  bool mayPass(const PriceRows& rows, int source) const {
    return rows.letters.size() != size_t(rows.rows) || (rows.letters[size_t(source)] & needed_) == needed_;
  }
  void filterInto(const PriceRows& rows, const int* order, size_t n, bool reversed, std::vector<int>& out,
                  const quint8* marks = nullptr) const;
  void buildByLetters(const PriceRows& rows, const std::function<const std::vector<int>*()>& order, bool descending,
                      bool narrowOnly, std::vector<int>& visible, std::vector<quint8>& marks) const;
  template <class Hit>
  void scanNames(const PriceRows& rows, size_t b, size_t e, Hit hit) const;

  QString name_;
  std::vector<Segment> segments_;
  std::array<QString, kPriceFieldCount> columns_;
  std::vector<int> activeColumns_;  // the fields whose filter is not empty
  // The letters every passing name holds (letterMask), and whether holding
  // them is passing the name filter: a single letter with a bit alone.
  quint32 needed_ = 0;
  bool nameByLetters_ = false;
};

// The rows of the last few filtered views, newest first, for going back to
// them (erasing a letter usually goes back to a filter typed a moment ago).
class RecentViews {
 public:
  static constexpr size_t kViews = 16;
  const std::vector<int>* find(const QString& key) const;
  // A big view (most of the list) is kept alone among the big ones: it
  // takes the place of the one kept before.
  void remember(const QString& key, const std::vector<int>& rows, bool big = false);
  void forget() { views_.clear(); }

 private:
  struct View {
    QString key;
    std::vector<int> rows;
    bool big = false;
  };
  std::vector<View> views_;
};

}  // namespace lomerin::grid
