#pragma once
// Small price lists for the price tests: products with only the fields a test
// cares about set, written as the supplier's Price.txt and loaded.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "support/TestClient.h"

namespace lomerin::test {

// One product line; unset fields have the supplier's defaults (" " for an
// empty text, "0" for the flags).
struct Product {
  QString code = QStringLiteral("1001");
  QString name = QStringLiteral("Аспирин таб. 500мг №20");
  QString pack = QStringLiteral("уп");
  QString expiration = QStringLiteral("01.12.2027");
  QString producer = QStringLiteral("Байер");
  QString balance = QStringLiteral("15");
  QString price = QStringLiteral("12.5");
  QString prepacking = QStringLiteral("10");
  QString prn = QStringLiteral("0");
  QString jv = QStringLiteral("0");
  QString limit = QStringLiteral("0");
  QString gr = QStringLiteral("1");
  QString dag = QStringLiteral("A1");
  QString dopinfo = QStringLiteral(" ");
  QString stock = QStringLiteral(" ");
  QString ean = QStringLiteral("4600000000017");
  QString cold = QStringLiteral(" ");
  QString mnn = QStringLiteral(" ");
  QString mark = QStringLiteral("0");
  QString deficit = QStringLiteral("0");

  QStringList fields() const;
  QString line() const { return fields().join(u';'); }
};

// Writes Price.txt in Windows-1251 with CR LF line ends.
void writePriceText(TestClient& c, const QStringList& lines);
// Writes the products and imports them; true when the import succeeded.
bool importProducts(TestClient& c, const std::vector<Product>& products);
// Sets the config row's Discount and Pharmacy_margin (a null QVariant for null).
void setPricing(TestClient& c, const QVariant& discount, const QVariant& margin);
// The codes of table price in row order.
QStringList priceCodes(TestClient& c);

}  // namespace lomerin::test
