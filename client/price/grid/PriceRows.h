#pragma once
// The rows of table price as the price grid holds them: a TextColumn per
// field, and beside each row the first letter of its name, the letters it
// holds and the flags
// its colours and icons come from. Read from a statement in one go, or in
// stretches at once that are then joined in order.
#include <array>
#include <atomic>
#include <vector>

#include "price/grid/PriceFields.h"
#include "price/grid/TextColumn.h"

struct sqlite3_stmt;

namespace lomerin::grid {

enum RowFlag : quint8 {
  HasDopinfo = 1,
  HasCold = 2,
  HasStock = 4,
  IsMark = 8,
  IsDeficit = 16,
  IsJv = 32,
};

struct PriceRows {
  std::array<TextColumn, kPriceFieldCount> columns;
  std::vector<char16_t> firstLower;  // the first letter of each name in lower case, 0 for none
  std::vector<quint8> flags;         // RowFlag by row
  std::vector<quint32> letters;      // the letters of each name, as letterMask gives them
  int rows = 0;

  const TextColumn& column(PriceField f) const { return columns[size_t(f)]; }
  // Everything, and the room it took.
  void clear();
};

// Reads the rows the statement gives into `out`; sqlCol[field] is the
// field's column in the statement (-1: none, the field stays empty). The
// last step's result code (SQLITE_INTERRUPT when `cancel` was set on the
// way). `expected` rows are room made for beforehand.
int readRows(sqlite3_stmt* st, const int* sqlCol, qint64 expected, PriceRows& out,
             const std::atomic<bool>* cancel = nullptr);

// The stretches' rows one after another, in order, into `into` (cleared
// first); each stretch's room goes back once copied. The letters of the
// names are noted once the stretches have gone.
void joinStretches(std::vector<PriceRows>& parts, PriceRows& into);

// Notes the letters each row's name holds (PriceRows::letters), a few
// parts of the list at once.
void noteLetters(PriceRows& rows);

}  // namespace lomerin::grid
