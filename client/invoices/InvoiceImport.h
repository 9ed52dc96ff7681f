#pragma once
// The supplier's invoice file: one goods line a text line, 31 TAB-separated
// fields, the header values repeated on every line. Stored as one
// `BillList` header (from the last line), one `Bills` row and one empty
// `margin` row per line, both with the line's number (`line`: its place
// among its document's lines in the file, from 1), by which the line is
// found: one product code may stand on several lines (two series). An invoice already stored under the same document
// number is replaced whole, its retail prices included.
#include <QString>
#include <QStringList>
#include <functional>

namespace lomerin {

struct ClientContext;
class ExchangeSession;

inline constexpr int kInvoiceFields = 31;

struct BillImportResult {
  bool ok = false;
  // The document numbers of the stored lines, in file order, each once.
  QStringList docs;
  int lines = 0;
  // Why the file was not stored: names the file and the line.
  QString error;
};

struct BillImportOptions {
  // The exchange connection the file came over; over FTP the import writes
  // its two operation log entries through it. May be null.
  ExchangeSession* connection = nullptr;
  // Rebuilds the current order view afterwards (the order's goods may now
  // be on an invoice).
  std::function<void()> refreshOrderView;
};

// Stores one invoice file in a single transaction: a file that cannot be
// read whole (a line with fewer than 31 fields, a number or date that does
// not read) stores nothing and says which line failed. An empty file stores
// nothing and makes no header, and counts as read.
//
// Values: numbers with a decimal point; fields 19 to 23 holding a single
// space are 0; an empty numeric field (no character at all) stores null;
// the date (field 3) must be a date. Apostrophes are removed from the
// manufacturer. Nothing is shown to the user here.
BillImportResult ImportBillFile(ClientContext& ctx, const QString& path, const BillImportOptions& options = {});

}  // namespace lomerin
