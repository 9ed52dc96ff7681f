#include "price/grid/PriceGrid.h"

#include <algorithm>

#include "price/grid/MemoryRoom.h"

namespace lomerin::grid {

PriceGrid::PriceGrid() { keepLargeBlocksMapped(); }

PriceGrid::~PriceGrid() { stop(); }

void PriceGrid::stop() {
  loader_.stop();
  orders_.stop();
}

void PriceGrid::load(Database& db, bool pharmacy, const QString& groups, int firstRows,
                     std::function<void()> restRead) {
  // The columns are about to change under the thread that sorts them, and
  // a list still being read is not wanted any more.
  stop();
  // The room goes with the rows, before the next list is read beside it;
  // so does that of the rows shown and the views kept, which are built
  // anew for the new list.
  clear();
  std::vector<int>().swap(visible_);
  std::vector<quint8>().swap(marks_);
  recent_.forget();
  try {
    loader_.load(db, pharmacy, groups, firstRows, rows_, std::move(restRead));
  } catch (...) {
    clear();
    throw;
  }
  giveBackFreedMemory();
}

void PriceGrid::takeRest() {
  if (!loader_.restRead()) loader_.wait();
  if (!loader_.loading()) return;
  orders_.stop();
  clear();
  loader_.takeRest(rows_);
  giveBackFreedMemory();
  forgetViews();
  rebuildView();
  prepareSearch();
}

void PriceGrid::clear() {
  rows_.clear();
  orders_.clear();
  search_.clear();
}

void PriceGrid::setOrder(int field, bool descending) {
  orderField_ = field >= 0 && field < kPriceFieldCount ? field : -1;
  descending_ = orderField_ >= 0 && descending;
}

void PriceGrid::prepareOrders(const std::vector<PriceField>& fields) {
  if (loadingRest() || rows_.rows < kPrepareOrdersFrom) return;
  orders_.prepare(fields);
}

void PriceGrid::rebuildView(bool narrowOnly) {
  filter_.build(rows_, [this]() -> const std::vector<int>* {
    return orderField_ < 0 ? nullptr : &orders_.ascending(PriceField(orderField_));
  }, descending_, narrowOnly, visible_, marks_);
}

// The key of the filters and the order the shown rows were built for.
QString PriceGrid::viewKey() const {
  return filter_.key() + QChar(2) + QString::number(orderField_) + QChar(3) + QString::number(int(descending_));
}

void PriceGrid::showView(bool narrowOnly) {
  // Erasing a letter usually goes back to a filter typed a moment ago: its
  // rows are kept for a while and taken again instead of searched anew.
  const QString key = viewKey();
  if (const std::vector<int>* rows = recent_.find(key)) {
    visible_ = *rows;
    return;
  }
  rebuildView(narrowOnly);
  // Only the views that took a search to build: those of at most half the
  // list, and the newest of a single letter whatever its size (a word is
  // erased back to its first letter every time), kept alone as big.
  if (!filter_.active()) return;
  const bool few = visible_.size() <= size_t(rows_.rows) / 2;
  if (few || filter_.name().size() == 1) recent_.remember(key, visible_, !few);
}

int PriceGrid::shownIndexOf(int source) const {
  const auto it = std::find(visible_.begin(), visible_.end(), source);
  return it == visible_.end() ? -1 : int(it - visible_.begin());
}

}  // namespace lomerin::grid
