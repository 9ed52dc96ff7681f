/*
 * Fills a table once in the constructor, then reads it back through one range reader, so a whole
 * read and a split one differ only in where the rowids are cut. Rowids count from 1 in insertion
 * order, so row r of the text function has rowid r + 1. A failed SQLite call fails the test
 * without stopping the constructor.
 */
#include "GridRows.h"

#include <gtest/gtest.h>

namespace lomerin::test {
namespace {

void exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

// Takes rowids from `from` up to but not including `to`, so neighbouring ranges can share a bound.
grid::PriceRows readRange(sqlite3* db, int from, int to) {
  sqlite3_stmt* st = nullptr;
  const char* sql = "SELECT * FROM price WHERE rowid >= ?1 AND rowid < ?2";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_int(st, 1, from);
  sqlite3_bind_int(st, 2, to);
  // Fields map to themselves because the table's columns are created in field order.
  int sqlCol[kPriceFieldCount];
  for (int f = 0; f < kPriceFieldCount; ++f) sqlCol[f] = f;
  grid::PriceRows rows;
  EXPECT_EQ(grid::readRows(st, sqlCol, to - from, rows), SQLITE_DONE);
  sqlite3_finalize(st);
  return rows;
}

}  // namespace

GridTable::GridTable(int rows, const FieldText& text) : rows_(rows) {
  EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  QString create = QStringLiteral("CREATE TABLE price (");
  QString insert = QStringLiteral("INSERT INTO price VALUES (");
  for (int f = 0; f < kPriceFieldCount; ++f) {
    create += QStringLiteral("f%1 text%2").arg(f).arg(f + 1 < kPriceFieldCount ? QStringLiteral(", ") : QString());
    insert += f + 1 < kPriceFieldCount ? QStringLiteral("?, ") : QStringLiteral("?)");
  }
  exec(db_, (create + u')').toUtf8().constData());
  exec(db_, "BEGIN");
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, insert.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
  for (int r = 0; r < rows; ++r) {
    for (int f = 0; f < kPriceFieldCount; ++f) {
      const QByteArray t = text(r, PriceField(f)).toUtf8();
      // SQLite must copy the text: t is gone before the step below runs.
      sqlite3_bind_text(st, f + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db_, "COMMIT");
}

GridTable::~GridTable() { sqlite3_close(db_); }

grid::PriceRows GridTable::readWhole() const {
  // As the grid reads a short list: in one stretch, then joined.
  std::vector<grid::PriceRows> parts;
  parts.push_back(readRange(db_, 1, rows_ + 1));
  grid::PriceRows whole;
  grid::joinStretches(parts, whole);
  return whole;
}

grid::PriceRows GridTable::readInStretches(int stretches) const {
  std::vector<grid::PriceRows> parts;
  // Multiplying before dividing leaves no gap or overlap: 10 rows in 3 stretches are cut at rowids
  // 1, 4, 7 and 11, giving 3, 3 and 4 rows.
  for (int k = 0; k < stretches; ++k)
    parts.push_back(readRange(db_, 1 + rows_ * k / stretches, 1 + rows_ * (k + 1) / stretches));
  grid::PriceRows joined;
  grid::joinStretches(parts, joined);
  return joined;
}

QString textOf(const grid::PriceRows& rows, int row, PriceField f) { return rows.column(f).string(row); }

}  // namespace lomerin::test
