#pragma once
// What the invoice documents read from the database: the invoice header,
// its priced lines (each line with its own retail pricing row; lines
// without one are left out), by goods name, and the values as the
// documents print them.
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "core/Money.h"

namespace lomerin {
class Database;
class Statement;
}

namespace lomerin::documents {

// A column's value as the documents print it: numbers in the program's
// number form (decimal comma, no fixed decimals), texts without trailing
// blanks, stored dates as day.month.year, NULL as an empty text.
QString printedValue(const QVariant& value, bool isDate = false);
QString printedNumber(double value);

// The invoice's header; `found` is false when no invoice has the number.
struct InvoiceHeader {
  bool found = false;
  QString doc, date, contract, dateContract, dateOfShipment, payTime, producer;
};

// One priced line. Amounts are held to the kopeck as the stored numbers
// stand for them; the documents print them with two decimals.
struct InvoiceLine {
  QString code, name, manufacturer, serial, expirationDate, country, ean;
  QString quantity, nds;
  double quantityValue = 0;
  Money price, summ, priceProducer;
  // The VAT amount by the rate ("10" the 10-percent field, "0" none, any
  // other rate the standard-rate field) and the sum without VAT, which is
  // the sum with VAT less that amount.
  Money vatAmount, sumWithoutVat;
  // The manufacturer's price without VAT and the registered maximum price
  // of a vital drug (gosprice); none when the invoice does not give it.
  std::optional<Money> manufacturerPrice, registeredPrice;
  bool vital = false;  // jnvl
  qint64 tagCount = 0;  // cennik_counts
  // From the retail pricing row; no retail price while the line is not
  // priced (NULL or not above 0).
  std::optional<double> marginPercent;
  std::optional<Money> retailPrice;
  Money profit, income;
};

// A percent with two decimals ("27,45").
QString printedPercent(double percent);

InvoiceHeader ReadInvoiceHeader(Database& db, const QString& doc);
QList<InvoiceLine> ReadInvoiceLines(Database& db, const QString& doc);

}  // namespace lomerin::documents
