#pragma once
// Rows for the grid's engine read as the grid reads them: a table of the
// twenty price fields in an in-memory database, filled from a function of
// (row, field), read by readRows in one go or in stretches and joined.
#include <QString>
#include <functional>
#include <sqlite3.h>
#include <vector>

#include "price/grid/PriceRows.h"

namespace lomerin::test {

using FieldText = std::function<QString(int row, PriceField field)>;

class GridTable {
 public:
  GridTable(int rows, const FieldText& text);
  ~GridTable();
  GridTable(const GridTable&) = delete;
  GridTable& operator=(const GridTable&) = delete;
  // Every row in one read.
  grid::PriceRows readWhole() const;
  // The rows in `stretches` reads of row numbers, joined.
  grid::PriceRows readInStretches(int stretches) const;
  int rows() const { return rows_; }

 private:
  sqlite3* db_ = nullptr;
  int rows_ = 0;
};

// A row's text of a field as the rows hold it.
QString textOf(const grid::PriceRows& rows, int row, PriceField f);

}  // namespace lomerin::test
