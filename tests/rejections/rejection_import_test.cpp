// Rejection files: the conversion of a line, the import of a file into
// Rejection, and what the tab's two views read back.
#include <QDate>
#include <gtest/gtest.h>

#include "RejectionServer.h"
#include "core/Formats.h"
#include "rejections/Rejections.h"

using namespace lomerin;
using namespace lomerin::test;

// A name is taken only when the text after its last point is the client
// file prefix: "OT2.123" matches client 12's mask but is client 123's.
TEST(RejectionNamesTest, MasksAndOwnership) {
  const QStringList listed{"OT1.12", "OT5.12_3", "OT2.123", "OT7.412", "OT8.12_34", "OT9.12.bak", "OT3.12_3.x"};
  // The head pharmacy takes its branches' files only with "Удалять
  // накладные филиалов"; a branch never takes another's, nor the head's.
  struct Case {
    QVariant branch;
    bool takeBranches;
    QString mask;
    QStringList taken;
  } cases[] = {
      {QVariant(), false, "OT*.12*", {"OT1.12"}},
      {QVariant(), true, "OT*.12*", {"OT1.12", "OT5.12_3", "OT8.12_34"}},
      {QVariant("0"), false, "OT*.12*", {"OT1.12"}},
      {QVariant("0"), true, "OT*.12*", {"OT1.12", "OT5.12_3", "OT8.12_34"}},
      {QVariant(0.0), true, "OT*.12*", {"OT1.12", "OT5.12_3", "OT8.12_34"}},
      {QVariant("3"), false, "OT*.12_3", {"OT5.12_3"}},
      {QVariant("3"), true, "OT*.12_3", {"OT5.12_3"}},
      {QVariant(3.0), true, "OT*.12_3", {"OT5.12_3"}},
  };
  for (const Case& k : cases) {
    const RejectionNames n = rejectionNames("OT", "12", k.branch, k.takeBranches);
    EXPECT_EQ(n.mask, k.mask) << k.branch.toString().toStdString();
    EXPECT_EQ(takenRejectionNames(listed, n), k.taken) << k.branch.toString().toStdString() << k.takeBranches;
  }
}

TEST(RejectionLine, Conversion) {
  const RejectionRow r = parseRejectionLine(rejectionLine("Д-1", "Аспирин", "12.50", "2", "10"));
  EXPECT_EQ(r.doc, "Д-1");
  EXPECT_EQ(r.code, "1001");
  // The file's dd.MM.yyyy becomes ISO order, in which text sorts and compares by date.
  EXPECT_EQ(r.data, "2026-12-21");
  EXPECT_EQ(r.price, 12.5);
  EXPECT_EQ(r.quantityReject, 2);
  EXPECT_EQ(r.quantity, 10);
  // The sums are not in the file; they are price times quantity: 12.50 × 2 = 25 and 12.50 × 10 =
  // 125.
  EXPECT_EQ(r.summReject, 25);
  EXPECT_EQ(r.summ, 125);
  // No field of the line holds this value; the conversion supplies it.
  EXPECT_EQ(r.producer, "ООО Lomerin");

  // Two apostrophes go, every other character stays.
  EXPECT_EQ(parseRejectionLine(rejectionLine("1", "x", "1", "1", "1", "01.12.2026", "O'Brien's «Фарм» & Co"))
                .manufacturer,
            "OBriens «Фарм» & Co");
  // Decimal products as the program writes them: 0,1 × 3 is 0,3.
  EXPECT_EQ(parseRejectionLine(rejectionLine("1", "x", "0.1", "3", "7")).summReject, 0.3);
  // A comma is accepted as the decimal sign as well as a point.
  EXPECT_EQ(parseRejectionLine(rejectionLine("1", "x", "7,30", "1", "1")).price, 7.3);
  // Fields after the ninth are ignored.
  EXPECT_EQ(parseRejectionLine(rejectionLine("1", "x") + "\tлишнее\tещё").quantity, 10);
}

TEST(RejectionLine, Errors) {
  const QString cases[] = {
      QStringList{"1", "1001", "21.12.2026", "x", "m", "s", "12.5", "2"}.join('\t'),  // eight fields
      rejectionLine("1", "x", "12.5.0"),
      rejectionLine("1", "x", "abc"),
      rejectionLine("1", "x", "12.5", "два"),
      rejectionLine("1", "x", "12.5", "2", ""),
      QString(),
  };
  // Both quantities must be numbers, and an empty one is an error, not zero. An empty line fails
  // too.
  for (const QString& line : cases) EXPECT_THROW(parseRejectionLine(line), OperationError) << line.toStdString();
}

// The same file twice (its server copy could not be deleted) is stored once;
// a file that differs in a byte is another file.
TEST(RejectionImport, TwiceStoresOnceAndEmptyCreatesTable) {
  TestClient c;
  // Without the table, the import of the empty file has to create it.
  c.ctx.db.exec("DROP TABLE IF EXISTS Rejection");
  writeFile(c.work("empty"), "");
  int refreshed = 0;
  RejectionHooks hooks;
  hooks.refreshOrderView = [&] { ++refreshed; };
  EXPECT_EQ(ImportRejectionFile(c.ctx, c.work("empty"), hooks), 0);
  EXPECT_TRUE(c.ctx.db.tableExists("Rejection"));

  writeFile(c.work("OT1.12"), rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("1", "Бинт")}));
  EXPECT_EQ(ImportRejectionFile(c.ctx, c.work("OT1.12"), hooks), 2);
  EXPECT_EQ(c.port.progressMax, 1);
  EXPECT_EQ(c.port.progress, 0);
  // The lower-case function returns the full result with its repeated flag. The capitalised one
  // reports only the number of rows, 0 for a repeat, and takes the hooks.
  EXPECT_TRUE(importRejectionFile(c.ctx.db, c.work("OT1.12")).repeated);
  EXPECT_EQ(ImportRejectionFile(c.ctx, c.work("OT1.12"), hooks), 0);
  EXPECT_EQ(c.ctx.db.scalar("SELECT count(*) FROM Rejection WHERE name = 'Аспирин'").toInt(), 1);
  // The hook was passed to three calls, and one of them must not have used it.
  EXPECT_EQ(refreshed, 2);
  // Only the second document number changes, from 1 to 2, under the same file name. A repeat is
  // therefore known by content, and for the file as a whole: the unchanged first line is stored
  // again.
  writeFile(c.work("OT1.12"), rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("2", "Бинт")}));
  const RejectionImport other = importRejectionFile(c.ctx.db, c.work("OT1.12"));
  EXPECT_FALSE(other.repeated);
  EXPECT_EQ(other.rows, 2);
  // Any row will do, since every line here uses the default price and quantity: 12.50 × 10 = 125.
  // The type check makes sure the sum is kept as a number, not as text.
  const QVariant stored = c.ctx.db.scalar("SELECT summ FROM Rejection LIMIT 1");
  EXPECT_EQ(stored.typeId(), QMetaType::Double);
  EXPECT_EQ(stored.toDouble(), 125);
}

TEST(RejectionImport, BadLineStoresNothingOfTheFile) {
  TestClient c;
  writeFile(c.work("OT1.12"), rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("1", "Бинт", "x")}));
  try {
    ImportRejectionFile(c.ctx, c.work("OT1.12"));
    FAIL() << "no error";
  } catch (const OperationError& e) {
    EXPECT_TRUE(e.text().startsWith("Строка 2: ")) << e.text().toStdString();
  }
  // The first line was valid, so zero rows shows that the import is all or nothing. The table
  // itself exists even after the failure.
  EXPECT_EQ(c.ctx.db.scalar("SELECT count(*) FROM Rejection").toInt(), 0);
  // A transaction left open would catch the next import on this connection.
  EXPECT_FALSE(c.ctx.db.inTransaction());
  EXPECT_EQ(c.port.progress, 0);
  EXPECT_THROW(ImportRejectionFile(c.ctx, c.work("missing")), OperationError);
}

TEST(RejectionView, DocumentsAndLines) {
  TestClient c;
  const QDate today = QDate::currentDate();
  const QDate first(today.year(), today.month(), 1);
  const QString d = [](const QDate& x) { return x.toString("dd.MM.yyyy"); }(first);
  // Two files with the same document and date, the same document on
  // another date, a document of tomorrow.
  writeFile(c.work("a"), rejectionFile({rejectionLine("7", "Цитрамон", "1", "1", "1", d),
                                        rejectionLine("7", "Анальгин", "1", "1", "1", d)}));
  writeFile(c.work("b"), rejectionFile({rejectionLine("7", "Бинт", "1", "1", "1", d),
                                        rejectionLine("7", "Йод", "1", "1", "1", today.toString("dd.MM.yyyy")),
                                        rejectionLine("9", "Вата", "1", "1", "1",
                                                      today.addDays(1).toString("dd.MM.yyyy"))}));
  ImportRejectionFile(c.ctx, c.work("a"));
  ImportRejectionFile(c.ctx, c.work("b"));
  const QList<RejectionDocument> docs = RejectionDocuments(c.ctx.db, first, today);
  // On the first day of a month both dates are the same, so all lines of document 7 fall into one
  // entry. On other days the list has an entry per document and date, earliest first.
  if (first == today) {
    ASSERT_EQ(docs.size(), 1);
  } else {
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[1].data, isoDate(today));
  }
  EXPECT_EQ(docs[0].doc, "7");
  EXPECT_EQ(docs[0].data, isoDate(first));
  EXPECT_EQ(docs[0].producer, "ООО Lomerin");
  EXPECT_EQ(rejectionDateText(docs[0].data), d);
  // Both ends of the period count: a period of one day finds document 9.
  EXPECT_EQ(RejectionDocuments(c.ctx.db, today.addDays(1), today.addDays(1)).size(), 1);

  QStringList names;
  // The lines are picked by document number alone, so both files and both dates come together,
  // sorted by name.
  for (const RejectionRow& r : RejectionDocumentLines(c.ctx.db, "7")) names << r.name;
  EXPECT_EQ(names, (QStringList{"Анальгин", "Бинт", "Йод", "Цитрамон"}));
}
