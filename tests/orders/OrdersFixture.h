#pragma once
// A client with a small price list written straight into table price, for
// the order tests: only the columns the orders read are set.
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <vector>

#include "core/Database.h"
#include "database/ConfigRow.h"
#include "support/TestClient.h"

namespace lomerin::test {

struct Item {
  QString code;
  QString name;
  QString price = QStringLiteral("10,50");
  int limit = 0;
  int gr = 1;
  QString ean;
  QString dag;
  QString cold = QStringLiteral(" ");
  int deficit = 0;
  double pricebs = 9.5;
};

inline void addProducts(Database& db, const std::vector<Item>& items) {
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance, prepacking, \"limit\", gr, jv, "
      "pricebs, dag, EAN, Cold, mark, deficit) VALUES (?, ?, 'Озон', ?, '01.01.2028', '12', '10', ?, ?, 0, ?, ?, ?, "
      "?, 0, ?)"));
  for (const Item& i : items) {
    st.reset();
    st.bindText(1, i.code).bindText(2, i.name).bindText(3, i.price).bindInt(4, i.limit);
    st.bindText(5, QString::number(i.gr)).bindDouble(6, i.pricebs).bindText(7, i.dag).bindText(8, i.ean);
    st.bindText(9, i.cold).bindInt(10, i.deficit);
    st.run();
  }
}

// An ordernow row; a null quantity or summ for std::nullopt.
inline void addOrderLine(Database& db, const QString& code, const QVariant& quantity, const QVariant& summ = {}) {
  Statement st = db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, ?, ?)"));
  st.bind(1, code).bind(2, quantity).bind(3, summ);
  st.run();
}

inline int count(Database& db, const char* sql) { return db.scalar(QString::fromUtf8(sql)).toInt(); }

}  // namespace lomerin::test
