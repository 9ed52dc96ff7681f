#pragma once
// The price grid's engine, below its Qt model: the rows of table price
// held in memory (PriceRows, read by PriceLoader), their orders
// (ColumnOrders), the filters (RowFilter) and the finding (RowSearch), and
// the rows they leave shown, in order. Runs headless; the model maps its
// columns to fields and tells the view what changed.
#include <QString>
#include <functional>
#include <vector>

#include "price/grid/ColumnOrders.h"
#include "price/grid/PriceLoader.h"
#include "price/grid/PriceRows.h"
#include "price/grid/RowFilter.h"
#include "price/grid/RowSearch.h"

namespace lomerin::grid {

class PriceGrid {
 public:
  // A list of this many rows or more has its orders prepared behind it.
  static constexpr int kPrepareOrdersFrom = 65536;

  PriceGrid();
  ~PriceGrid();
  PriceGrid(const PriceGrid&) = delete;
  PriceGrid& operator=(const PriceGrid&) = delete;

  // --- Loading ------------------------------------------------------------
  // Reads table price anew (see PriceLoader::load); the filters and the
  // order stay, the shown rows are built afresh. On failure (DbError) the
  // grid is left empty and the error thrown on.
  void load(Database& db, bool pharmacy, const QString& groups, int firstRows = 0,
            std::function<void()> restRead = {});
  bool loadingRest() const { return loader_.loading(); }
  bool restRead() const { return loader_.restRead(); }
  int firstRows() const { return loader_.firstRows(); }
  // Waits for the rest of the list; an error text when it could not be
  // read (the rows shown so far are kept, and the rest is dropped).
  QString waitForRest() { return loader_.wait(); }
  // Shows the whole list once waited for.
  void takeRest();
  // Empties the grid and gives its room back.
  void clear();
  // Stops every thread of the grid's: the reading behind and the orders
  // being prepared.
  void stop();

  const PriceRows& rows() const { return rows_; }
  int loadedRows() const { return rows_.rows; }
  const TextColumn& column(PriceField f) const { return rows_.column(f); }

  // --- Order ----------------------------------------------------------------
  // The shown rows by this field (-1: loaded order).
  void setOrder(int field, bool descending);
  int orderField() const { return orderField_; }
  bool descending() const { return descending_; }
  // Prepares the orders of these fields behind the caller (a long list only).
  void prepareOrders(const std::vector<PriceField>& fields);
  void stopPreparingOrders() { orders_.stop(); }
  bool ordersPrepared() const { return !loadingRest() && orders_.prepared(); }
  const std::vector<int>& ascending(PriceField f) { return orders_.ascending(f); }

  // --- Filters ----------------------------------------------------------------
  const RowFilter& filter() const { return filter_; }
  // Each true when the new filter only narrows the old one.
  bool setNameFilter(const QString& text) { return filter_.setName(text); }
  bool setColumnFilter(PriceField f, const QString& text) { return filter_.setColumn(f, text); }
  bool clearColumnFilters() { return filter_.clearColumns(); }

  // --- Shown rows ------------------------------------------------------------
  // Builds the shown rows for the filters and the order now.
  void rebuildView(bool narrowOnly = false);
  // The same, but a view built a moment ago for the same filters is taken
  // again instead.
  void showView(bool narrowOnly);
  void forgetViews() { recent_.forget(); }
  const std::vector<int>& visible() const { return visible_; }
  int shownCount() const { return int(visible_.size()); }
  int sourceRow(int shown) const { return visible_[size_t(shown)]; }
  // Where a loaded row is shown; -1 when it is not.
  int shownIndexOf(int source) const;

  // --- Finding (places among the shown rows) ------------------------------------
  void prepareSearch() { search_.prepare(rows_); }
  int locateName(const QString& text) const { return search_.locateName(rows_, visible_, text); }
  int findText(const QString& text, int from, bool forward, const std::vector<int>& fields) const {
    return RowSearch::findText(rows_, visible_, text, from, forward, fields);
  }
  int locateCode(const QString& code) const { return search_.locateCode(rows_, visible_, code); }

 private:
  QString viewKey() const;

  PriceRows rows_;
  PriceLoader loader_;
  ColumnOrders orders_{rows_};
  RowFilter filter_;
  RecentViews recent_;
  RowSearch search_;
  std::vector<int> visible_;
  std::vector<quint8> marks_;  // the rows a scan of the names found, by row
  int orderField_ = -1;
  bool descending_ = false;
};

}  // namespace lomerin::grid
