#pragma once
// The current order: table ordernow (code, quantity, summ), one row per
// product, shown joined with the price list and restricted to the goods
// groups checked on the price tab. This is what the current order window
// shows and what "Отправить заказ" sends.
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace lomerin {

class Database;

// One line of the current order view, in the order of the view's columns.
struct OrderLine {
  qint64 rowId = 0;  // the ordernow row (the table has no key of its own)
  QString code;
  QString name;
  QString producer;
  QString expiration;
  QString balance;
  QString price;  // the client's price as the price list holds it ("11,25")
  std::optional<qint64> quantity;
  std::optional<double> summ;
  QString limit;  // minimum order quantity, "0" when none
  QString prepacking;
  QString cold;
  double pricebs = 0;
  int mark = 0;
  int deficit = 0;
};

// Row colours of the current order grid (0xAARRGGBB; 0 for none).
inline constexpr quint32 kOrderColorCold = 0xFF00BFFF;      // "Требует холода"
inline constexpr quint32 kOrderColorBelowLimit = 0xFFED760E; // "Количество меньше лимита"
inline constexpr quint32 kOrderColorNoQuantity = 0xFFFF0000; // "Не указно количество"
// Later rules win: cold, then below the limit, then no quantity.
quint32 orderLineColor(const OrderLine& line);

// The goods-group condition of the price tab ("WHERE gr=1 or jv=1", or
// empty) as the join with ordernow needs it: " AND (gr=1 or jv=1)".
// Only the texts of BuildGroupFilter are accepted; anything else throws.
QString orderGroupCondition(const QString& groupFilter);

// The view behind the current order grid. A view never built holds no
// lines, whatever ordernow holds.
class CurrentOrderView {
 public:
  // RefreshOrderView's query: ordernow joined with price on the code,
  // restricted by the goods groups, ordered by name, then code.
  void refresh(Database& db, const QString& groupFilter);
  // The same, but only when the view may differ from what the query gives
  // now: never built, built with other groups, or a row changed in the
  // database since (on this connection, or a commit on any other).
  void refreshIfChanged(Database& db, const QString& groupFilter);
  void clear() {
    lines_.clear();
    typedFrom_.clear();
    stamp_ = {};
  }
  bool built() const { return built_; }
  QString groupFilter() const { return groupFilter_; }
  const std::vector<OrderLine>& lines() const { return lines_; }
  // The quantity each line had when typing on it first began in this run,
  // when it had one; the send compares the quantities with it.
  std::map<qint64, qint64>& typedFrom() { return typedFrom_; }
  const std::map<qint64, qint64>& typedFrom() const { return typedFrom_; }
  bool isEmpty() const { return lines_.empty(); }
  // The first row whose code equals code; -1 when none.
  int rowOfCode(const QString& code) const;
  // Footer sums of Колво and Сумма.
  qint64 totalQuantity() const;
  double totalSumm() const;

 private:
  // What the database had seen when the view was built.
  struct Stamp {
    const void* connection = nullptr;
    qint64 changes = -1;
    qint64 dataVersion = -1;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(Database& db);
  bool built_ = false;
  Stamp stamp_;
  QString groupFilter_;
  std::vector<OrderLine> lines_;
  std::map<qint64, qint64> typedFrom_;
};

// AddToCurrentOrder's insert: a row with the code and quantity 0 unless
// ordernow already holds the code. True when a row was added.
bool addProductToOrder(Database& db, const QString& code);

// Digits typed in quick succession on one line build one number: a key
// within 3000 ms of the previous handled key on the same line continues
// the text; a key after a longer pause, or on another line, starts a new
// one, so the first digit on a line replaces its quantity. Moving to
// another row or cell ends the running number (stop). Times are
// milliseconds of any steady clock.
class QuantityTyping {
 public:
  static constexpr qint64 kPauseMs = 3000;
  // Starts the timer again for the line `rowId`; returns the text to
  // continue from: `current` while the timer ran for this line, else empty.
  QString startKey(qint64 nowMs, qint64 rowId, const QString& current);
  // The same for a grid that tells no line apart: the caller stops the
  // timer when its current row changes.
  QString startKey(qint64 nowMs, const QString& current) { return startKey(nowMs, 0, current); }
  void stop() { running_ = false; }
  bool running() const { return running_; }

 private:
  bool running_ = false;
  qint64 last_ = 0;
  qint64 rowId_ = 0;
};

// A quantity as the grid types it: the digits as a number. Throws
// OperationError when the text is no integer a quantity can hold.
qint64 quantityFromText(const QString& text);
// A price text of the price list as a number ("11,25" or "11.25"). Throws
// OperationError when it is none.
double priceValue(const QString& text);

// The row's quantity becomes the typed number and its summ price x quantity.
void setLineQuantity(Database& db, qint64 rowId, const QString& quantityText, const QString& priceText);
// Delete/Backspace: a row with a quantity other than 0 keeps the row with
// quantity 0 and no summ; a row without one is removed. True when removed.
bool clearOrRemoveLine(Database& db, qint64 rowId);
// "Очистить все": every row of ordernow.
void clearCurrentOrder(Database& db);

// A line whose quantity looks mistyped: more than the supplier has in
// stock, or ten times or more the quantity it had when typing on it began
// (a digit run on into the next number). One entry per line, ready to list:
// "Бинт — 103 шт.: больше остатка 12; было 10".
struct DoubtfulQuantity {
  qint64 rowId = 0;
  QString code, name;
  qint64 quantity = 0;
  QString text;
};
// `before` maps ordernow rows to the quantity they had before this run's
// typing (rows typed on since they were added with 0 have none). The stock
// is the price list's `balance`; a balance that is no whole number (">100")
// is not compared.
std::vector<DoubtfulQuantity> doubtfulQuantities(Database& db, const std::map<qint64, qint64>& before);

// Lines of ordernow with a quantity other than 0.
int orderLinesWithQuantity(Database& db);

}  // namespace lomerin
