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

// The numbering of a converted database, as the earlier client stored its
// invoices: two lots of one code, pricing rows and stock records found by
// code, rows of codes the invoice does not have, lines without a document.
TEST(LineNumbering, ConvertedInvoicesAreNumberedByTheirCodes) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec("INSERT INTO Bills (doc, code, serial) VALUES ('N1', 'A', 's1'), ('N1', 'B', 's2'), ('N1', 'A', 's3'), "
          "('N2', 'C', 's4'), (NULL, 'A', 's5'), ('N3', NULL, 's6'), ('N3', 'E', 's7');"
          "INSERT INTO margin (doc, code, price) VALUES ('N1', 'A', 1), ('N1', 'B', 2), ('N1', 'A', 3), ('N1', 'A', 4), "
          "('N2', 'C', 5), ('N2', 'D', 6), ('N3', 'E', 7);"
          "INSERT INTO storage (doc, code, serial) VALUES ('N1', 'A', 'k1'), ('N1', 'B', 'k2'), ('N2', 'Z', 'k3'), "
          "('N3', 'E', 'k4'), (NULL, 'A', 'k5')");
  NumberInvoiceLines(db);
  struct Case {
    const char* table;
    const char* key;  // the column that tells the rows apart
    QStringList lines;  // "key=line", in stored order
  };
  const Case cases[] = {
      {"Bills", "serial", {"s1=1", "s2=2", "s3=3", "s4=1", "s5=1", "s6=1", "s7=2"}},
      // The third pricing row of A has no third line of A: it keeps none.
      {"margin", "price", {"1.0=1", "2.0=2", "3.0=3", "4.0=", "5.0=1", "6.0=", "7.0=2"}},
      // A stock record stands for its code's first line; of a code the
      // invoice lacks, for none.
      {"storage", "serial", {"k1=1", "k2=2", "k3=", "k4=2", "k5="}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.table);
    QStringList got;
    Statement st = db.prepare(QStringLiteral("SELECT %1, line FROM %2 ORDER BY rowid").arg(k.key, k.table));
    while (st.next()) got << st.text(0) + u'=' + st.text(1);
    EXPECT_EQ(got, k.lines);
  }
  // Numbered once: a second run changes nothing.
  const QString before = db.scalar("SELECT group_concat(coalesce(line, '-'), ',') FROM (SELECT line FROM margin "
                                   "UNION ALL SELECT line FROM storage UNION ALL SELECT line FROM Bills)").toString();
  NumberInvoiceLines(db);
  EXPECT_EQ(db.scalar("SELECT group_concat(coalesce(line, '-'), ',') FROM (SELECT line FROM margin "
                      "UNION ALL SELECT line FROM storage UNION ALL SELECT line FROM Bills)").toString(),
            before);
}
