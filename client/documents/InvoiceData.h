#pragma once
// What the invoice documents read from the database: the invoice header,
// its priced lines (each line with its own retail pricing row; lines
// without one are left out), by goods name, and the values as the
// documents print them.
#include <QList>
#include <QString>
#include <QVariant>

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

struct InvoiceHeader {
  bool found = false;
  QString doc, date, contract, dateContract, dateOfShipment, payTime, producer;
};

struct InvoiceLine {
  QString code, name, manufacturer, serial, expirationDate, country, ean;
  QString quantity, price, summ, nds, priceProducer;
  double quantityValue = 0, priceProducerValue = 0, summValue = 0;
  // The VAT columns chosen by the rate: "10" the 10-percent fields, "0" no
  // VAT and the price without VAT, any other rate the standard-rate fields.
  QString vatAmount, sumWithoutVat;
  double vatAmountValue = 0;
  bool vital = false;  // jnvl
  qint64 tagCount = 0;  // cennik_counts
  // From the retail pricing row.
  QString marginPercent, retailPrice, profit, income;
  double profitValue = 0, incomeValue = 0;
};

InvoiceHeader ReadInvoiceHeader(Database& db, const QString& doc);
QList<InvoiceLine> ReadInvoiceLines(Database& db, const QString& doc);

}  // namespace lomerin::documents
