#include "documents/InvoiceData.h"

#include "core/Database.h"
#include "core/Formats.h"
#include "documents/InvoiceDocuments.h"

#include <cmath>

namespace lomerin::documents {

QString printedNumber(double value) { return formatGeneral(value); }

QString UnpricedLinesMessage(const QString& what, const QStringList& names, const QString& again) {
  constexpr qsizetype kListed = 30;
  QString text = QStringLiteral("Не рассчитана розничная цена, %1 (%2):\n").arg(what).arg(names.size());
  text += QStringList(names.mid(0, kListed)).join(u'\n');
  if (names.size() > kListed) text += QStringLiteral("\n… и ещё %1").arg(names.size() - kListed);
  return text + u'\n' + again;
}

// Money serves here only for its two-decimal form; the value is not an amount.
QString printedPercent(double percent) { return Money::fromDouble(percent).toString(); }

QString printedValue(const QVariant& value, bool isDate) {
  if (value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::Double:
      return formatGeneral(value.toDouble());
    case QMetaType::LongLong:
      return QString::number(value.toLongLong());
    default:
      break;
  }
  QString t = value.toString();
  while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
  // Only texts get this far, so a number in a date column is printed as a number. A text that does
  // not parse as a date is printed as it stands.
  if (isDate) {
    const QDate d = parseStoredDate(t);
    if (d.isValid()) return displayDate(d);
  }
  return t;
}

namespace {

// Text is tried in the local number form first, then with a decimal point. Unreadable text gives 0
// just as NULL does, so callers that must tell NULL from 0 test for it themselves.
double numberOf(const QVariant& v) {
  if (v.isNull()) return 0;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) return v.toDouble();
  const QString t = v.toString().trimmed();
  if (auto n = parseLocalNumber(t)) return *n;
  if (auto n = parsePointNumber(t)) return *n;
  return 0;
}

Money moneyOf(const QVariant& v) { return Money::fromDouble(numberOf(v)); }

// A price the invoice may leave out (NULL or 0).
std::optional<Money> givenPrice(const QVariant& v) {
  // Compared after conversion to kopecks, so 0.001 counts as no price, and so does a negative or
  // unreadable one.
  const Money m = moneyOf(v);
  if (v.isNull() || m.kopecks() <= 0) return std::nullopt;
  return m;
}

bool flagOf(const QVariant& v) {
  if (v.isNull()) return false;
  const QString t = v.toString().trimmed().toLower();
  return t == u"1" || t == u"true";
}

}  // namespace

InvoiceHeader ReadInvoiceHeader(Database& db, const QString& doc) {
  // Values are fetched by their position in the SELECT. Of several invoices with the same number
  // one is taken, in no set order.
  Statement s = db.prepare(QStringLiteral(
      "SELECT doc, data, contract, DateContract, DateOfShipment, PayTime, producer FROM BillList "
      "WHERE doc = ?1 LIMIT 1"));
  s.bindText(1, doc);
  InvoiceHeader h;
  if (!s.next()) return h;
  h.found = true;
  h.doc = printedValue(s.value(0));
  h.date = printedValue(s.value(1), true);
  h.contract = printedValue(s.value(2));
  h.dateContract = printedValue(s.value(3));
  h.dateOfShipment = printedValue(s.value(4));
  h.payTime = printedValue(s.value(5));
  h.producer = printedValue(s.value(6));
  return h;
}

QList<InvoiceLine> ReadInvoiceLines(Database& db, const QString& doc) {
  Statement s = db.prepare(QStringLiteral(
      "SELECT s.code, s.name, s.manufacturer, s.serial, s.ExpirationDate, s.country, s.ean, s.quantity, s.price, "
      "s.summ, s.nds, s.nds10, s.SumWithNDS10, s.nds18, s.SumWithNDS18, s.PriceProducer, s.jnvl, "
      "s.cennik_counts, a.percent, a.price, a.profit, a.income, s.PriceManufacturer, s.gosprice "
      "FROM Bills s INNER JOIN margin a ON a.doc = s.doc AND a.line = s.line "
      "WHERE s.doc = ?1 ORDER BY s.name COLLATE RU ASC, s.line"));
  s.bindText(1, doc);
  QList<InvoiceLine> lines;
  while (s.next()) {
    InvoiceLine l;
    l.code = printedValue(s.value(0));
    l.name = printedValue(s.value(1));
    l.manufacturer = printedValue(s.value(2));
    l.serial = printedValue(s.value(3));
    l.expirationDate = printedValue(s.value(4));
    l.country = printedValue(s.value(5));
    l.ean = printedValue(s.value(6));
    l.quantity = printedValue(s.value(7));
    l.quantityValue = numberOf(s.value(7));
    l.price = moneyOf(s.value(8));
    l.summ = moneyOf(s.value(9));
    l.nds = printedValue(s.value(10)).trimmed();
    l.priceProducer = moneyOf(s.value(15));
    // The VAT amount is the invoice's own for the line's rate; the sum
    // without VAT is the sum with VAT less that amount, whatever the file
    // carries beside them (its "sum with VAT" fields hold the sum with VAT,
    // and some suppliers fill them otherwise), so that on every printed
    // line the sum without VAT and the VAT add up to the sum with VAT.
    if (l.nds == u"10") {
      l.vatAmount = moneyOf(s.value(11));
    } else if (l.nds != u"0") {
      // 18 percent, and whatever the standard rate is today: the invoice
      // file carries the standard rate in its 18-percent fields.
      l.vatAmount = moneyOf(s.value(13));
    }
    l.sumWithoutVat = l.summ - l.vatAmount;
    l.vital = flagOf(s.value(16));
    l.tagCount = s.isNull(17) ? 0 : qint64(numberOf(s.value(17)));
    if (!s.isNull(18)) l.marginPercent = numberOf(s.value(18));
    l.retailPrice = givenPrice(s.value(19));
    l.profit = moneyOf(s.value(20));
    l.income = moneyOf(s.value(21));
    l.manufacturerPrice = givenPrice(s.value(22));
    l.registeredPrice = givenPrice(s.value(23));
    lines.append(l);
  }
  return lines;
}

}  // namespace lomerin::documents
