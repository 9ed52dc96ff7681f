// Invoice lines numbered in a database made before lines had numbers: the
// file in data/ was written by the client of that time (an invoice Н-100
// with product 1001 on two lines, SER1 at 110 and SER2 at 121, and 1002
// between them, priced "Все - ПОСТсНДС*НАЦ" at 20 %, when both lines of
// 1001 took one price; 3 price tags on 1002; an unpriced invoice Н-200).
#include <QFile>
#include <gtest/gtest.h>

#include "core/Database.h"
#include "database/ConfigRow.h"
#include "database/Schema.h"
#include "invoices/InvoiceKit.h"
#include "invoices/InvoiceViews.h"
#include "pricing/RetailPricing.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class LineNumbers : public ::testing::Test {
 protected:
  TestClient c{false};
  void SetUp() override {
    writeFile(c.work("base.abs"), readFile(sourceDir() + "/tests/database/data/unnumbered-lines.abs"));
    c.open();
    ASSERT_TRUE(db().isOpen());
  }
  Database& db() { return c.ctx.db; }
  // "line code" of each row of a table for a document, in stored order.
  QStringList rows(const QString& table, const QString& doc, const QString& extra = QString()) {
    Statement st = db().prepare(QStringLiteral("SELECT line, code%1 FROM %2 WHERE doc = ?1 ORDER BY rowid")
                                    .arg(extra.isEmpty() ? QString() : ", " + extra, table));
    st.bindText(1, doc);
    QStringList out;
    while (st.next()) {
      QStringList cells;
      for (int i = 0; i < st.columnCount(); ++i) cells << st.text(i);
      out << cells.join(u' ');
    }
    return out;
  }
};

}  // namespace

TEST_F(LineNumbers, OpeningNumbersEveryLineAndKeepsWhatWasStored) {
  EXPECT_EQ(rows("Bills", "Н-100", "serial, cennik_counts"),
            (QStringList{"1 1001 SER1 1", "2 1002 B7 3", "3 1001 SER2 1"}));
  EXPECT_EQ(rows("Bills", "Н-200"), QStringList{"1 1003"});
  // Each pricing row goes to a line of its code; the prices stay as stored.
  EXPECT_EQ(rows("margin", "Н-100", "price"), (QStringList{"1 1001 145.2", "2 1002 60.0", "3 1001 145.2"}));
  EXPECT_EQ(rows("margin", "Н-200", "price"), QStringList{"1 1003 "});
  EXPECT_EQ(rows("storage", "Н-100"), (QStringList{"1 1001", "2 1002"}));
  EXPECT_TRUE(configText(db(), "dbversion").isEmpty());

  // The lines view shows each line once.
  InvoiceTable view;
  loadInvoiceLines(view, db(), "Н-100");
  ASSERT_EQ(view.rowCount(), 3);
  EXPECT_EQ(view.footer(view.column("Колво")).toDouble(), 6);

  // Priced again, each lot from its own cost, and the second lot gets its
  // own stock record.
  PricingSettings s = LoadPricingSettings(db(), c.ctx.settings);
  s.priceType = 4;
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-100", s).done);
  EXPECT_EQ(rows("margin", "Н-100", "price"), (QStringList{"1 1001 132.0", "2 1002 60.0", "3 1001 145.2"}));
  EXPECT_EQ(rows("storage", "Н-100"), (QStringList{"1 1001", "2 1002", "3 1001"}));

  // Opened again: nothing is numbered twice.
  c.ctx.db.close();
  c.open();
  EXPECT_EQ(rows("Bills", "Н-100", "serial, cennik_counts"),
            (QStringList{"1 1001 SER1 1", "2 1002 B7 3", "3 1001 SER2 1"}));
  EXPECT_EQ(rows("margin", "Н-100", "price"), (QStringList{"1 1001 132.0", "2 1002 60.0", "3 1001 145.2"}));
}

// A pricing row whose line has gone keeps no number (the line is not
// shown, as before), and a document's lines are numbered on from the
// largest number it has.
TEST(LineNumbering, PricingRowsGoToLinesOfTheirCode) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec("INSERT INTO Bills (doc, code) VALUES ('A', '1'), ('A', '2'), ('A', '1'), ('B', '1');"
          "INSERT INTO margin (doc, code, price) VALUES ('A', '2', 20), ('A', '1', 11), ('A', '1', 12), "
          "('A', '1', 13), ('B', '1', 30);"
          "INSERT INTO Bills (doc, code, line) VALUES ('C', '5', 4); INSERT INTO Bills (doc, code) VALUES ('C', '6');");
  NumberInvoiceLines(db);
  QStringList got;
  Statement st = db.prepare("SELECT doc, line, price FROM margin ORDER BY rowid");
  while (st.next()) got << st.text(0) + st.text(1) + u'=' + st.text(2);
  EXPECT_EQ(got, (QStringList{"A2=20.0", "A1=11.0", "A3=12.0", "A=13.0", "B1=30.0"}));
  EXPECT_EQ(db.scalar("SELECT line FROM Bills WHERE doc = 'C' AND code = '6'").toInt(), 5);
}
