/*
 * Carries Product records into the client's price table: importProducts joins each one into a
 * line, writePriceText encodes the lines into Price.txt in the client's work folder, and
 * ImportPriceFile loads that file. priceCodes then reads the result back.
 */
#include "PriceFixture.h"

#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "price/PriceImport.h"
#include "core/Text.h"

namespace lomerin::test {

// The order here is that of the text line, not of the declarations: name comes before code. A
// value containing ';' would shift the fields after it.
QStringList Product::fields() const {
  return {name, code,  pack, expiration, producer, balance, price, prepacking, prn,  jv,
          limit, gr, dag, dopinfo, stock, ean, cold, mnn, mark, deficit};
}

void writePriceText(TestClient& c, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& l : lines) bytes += encode1251(l) + "\r\n";
  writeFile(c.work(QStringLiteral("Price.txt")), bytes);
}

bool importProducts(TestClient& c, const std::vector<Product>& products) {
  QStringList lines;
  for (const Product& p : products) lines << p.line();
  writePriceText(c, lines);
  return ImportPriceFile(c.ctx);
}

void setPricing(TestClient& c, const QVariant& discount, const QVariant& margin) {
  setConfigValue(c.ctx.db, QStringLiteral("Discount"), discount);
  setConfigValue(c.ctx.db, QStringLiteral("Pharmacy_margin"), margin);
}

QStringList priceCodes(TestClient& c) {
  QStringList codes;
  Statement st = c.ctx.db.prepare(QStringLiteral("SELECT code FROM price ORDER BY rowid"));
  while (st.next()) codes << st.text(0);
  return codes;
}

}  // namespace lomerin::test
