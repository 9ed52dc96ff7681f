#pragma once
// Loading the supplier's price list. The price file (Price.abs) is one zlib
// stream; inflated it gives the price text (Price.txt), one product per
// line, 20 fields separated by ";". Its lines replace the whole content of
// table price, with the client's own price (the supplier's price corrected by
// the client's discount) and, when the pharmacy keeps a margin, its retail
// price computed on the way.
#include <QString>
#include <functional>
#include <optional>

namespace lomerin {

struct ClientContext;
class UserPort;

// The longest price text a price file may inflate to: many times the longest
// real list, and far below what fills the disk or the memory of the import.
inline constexpr qint64 kMaxPriceTextSize = qint64(512) << 20;

// Inflates the zlib stream of `source` into `target`, which is created or
// overwritten. Throws OperationError when the source cannot be read, when
// the stream is damaged or ends before its end mark and checksum, when it
// inflates to more than maxTextSize bytes, or when the target cannot be
// written; the target is removed then, so a short price text is never left
// behind. Bytes after the end of the stream are ignored. Lets the window
// process pending events at the end when a port is given.
void UnpackPriceFile(const QString& source, const QString& target, UserPort* port = nullptr,
                     qint64 maxTextSize = kMaxPriceTextSize);

// A whole value is returned unchanged; any other value goes up to the next
// whole number (12.01 gives 13, 12 stays 12, -12.5 gives -12).
double RoundUpToWhole(double value);

// What the price rules need of the config row.
struct PriceRules {
  double discount = 0;          // Discount, a signed percentage; null counts as 0
  bool discountValid = true;    // false when Discount holds a text that is no number
  std::optional<double> margin; // Pharmacy_margin; empty when it is -1
};
// Reads Discount and Pharmacy_margin from the config row. A missing
// Pharmacy_margin column counts as -1, a null one as 0.
PriceRules ReadPriceRules(ClientContext& ctx);

// Replaces table price with the lines of Price.txt in the working folder.
// The text is read a block at a time on a thread of its own while the lines
// already read are written, so the list is never held in memory; the
// progress bar runs over the file's bytes.
// The whole new list is built in one transaction (the old table dropped and
// created again inside it), so a line that cannot be loaded - fewer than 20
// fields, a price that is no number, a flag or quantity that is no integer -
// rolls everything back and the previous price list stays whole. The failure
// is shown in a message box with the line's code (or, when it has none, its
// line number) and false is returned. Empty lines are skipped; fields after
// the 20th are ignored.
// Success or not, afterwards the progress bar is reset to 0, Price.txt is
// deleted and `afterImport` is called (the main window refreshes the current
// order view there and gives the focus to the price grid).
// A missing or unreadable Price.txt is thrown as OperationError; a read
// that fails half-way through the load is shown like a failing line.
// Once the list is committed, the indexes of table price are built beside
// the window (BuildPriceIndexesBeside).
bool ImportPriceFile(ClientContext& ctx, const std::function<void()>& afterImport = {});

// The same straight from the price file `packed` (Price.abs): its stream is
// inflated as the lines are read, with no price text written on the way.
// A missing or unreadable file is thrown as OperationError before anything
// changes; a damaged stream, or one longer than maxTextSize once inflated,
// is shown and rolls the import back like a failing line. The caller
// deletes the file.
bool ImportPackedPriceFile(ClientContext& ctx, const QString& packed, const std::function<void()>& afterImport = {},
                           qint64 maxTextSize = kMaxPriceTextSize);

// The message for a failing line without a code.
QString priceLineFailureText(int lineNumber);

}  // namespace lomerin
