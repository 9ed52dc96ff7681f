/*
 * Checks the database layer: how versions compare, how SQL names and bound texts behave, what a
 * rolled back transaction leaves, how an old layout is upgraded, and how the client's file prefix
 * is built. Tests that need the program's tables take the database of a TestClient. The two on
 * stored texts open one in memory with a bare table of their own, and the upgrade tests build an
 * old layout by hand in the work folder before ApplyLayoutUpgrades runs. A Statement is prepared,
 * bound, then either run or stepped with next(). No test relies on rows left by another.
 */
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "database/Schema.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::TestClient;

TEST(CompareVersions, Table) {
  struct Case { const char* a; const char* b; int want; };
  // The sign tells which is newer, and -2 sets apart a first version that runs out of parts while
  // equal so far ("1.9" against "1.9.36") from one that is lower in a part (-1). Parts are
  // numbers: "1.10" is above "1.9", "09" equals "9", and a part that is no number counts as 0.
  const Case cases[] = {
      {"1.9.94", "1.9.23", 1}, {"1.9", "1.9.36", -2}, {"1.9.23", "1.9.36", -1}, {"", "", 0},
      {"", "1.9.36", -2},      {"1.09", "1.9", 0},    {"1.x.5", "1.0.5", 0},   {" 1.9.4 ", "1.9.4", 0},
      {"1.10", "1.9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Database, NamesMatchWithoutRegardToCase) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec("INSERT INTO announcement (id, Message) VALUES (1, 'x')");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Announcement").toInt(), 1);
  EXPECT_EQ(db.scalar("SELECT MESSAGE FROM ANNOUNCEMENT").toString(), "x");
  EXPECT_TRUE(db.hasColumn("Bills", "PRICEMANUFACTURERNDS"));
}

TEST(Database, ParametersAreBoundNotPasted) {
  TestClient c;
  Database& db = c.ctx.db;
  Statement ins = db.prepare("INSERT INTO contractors (id, sname) VALUES (:id, :sname)");
  // Pasted into the SQL, the quote after the O would end the literal early; bound, the whole text
  // must come back as one value.
  ins.bind(":id", 1).bind(":sname", QStringLiteral("O'Brien's Lab'); DROP TABLE price; --"));
  ins.run();
  EXPECT_TRUE(db.tableExists("price"));
  EXPECT_EQ(db.scalar("SELECT sname FROM contractors").toString(), "O'Brien's Lab'); DROP TABLE price; --");
}

// Texts are stored as the engine's UTF-8, byte for byte what Qt encodes:
// short and long, one-, two- and three-byte letters, surrogate pairs, a
// lone surrogate, the empty and the null text.
TEST(Database, BoundTextsAreStoredByteForByte) {
  Database db;
  db.open(":memory:");
  // The column has no declared type, so SQLite converts nothing on the way in and typeof() shows
  // what was really bound.
  db.exec("CREATE TABLE t (v)");
  const QString lone = QString(QChar(0xD800)) + u'x';
  const QString cases[] = {
      QString(), QStringLiteral(""), QStringLiteral("C12345"), QStringLiteral("Товар номер 7 таб. N20"),
      QStringLiteral("€ ‰ № ￿"), QString::fromUtf16(u"\U0001F48A капсула"), lone, QString(QChar(0x7FF)),
      QString(QChar(0x800)), QString(127, u'я'), QString(128, u'я'), QString(129, u'я'), QString(128, QChar(0x20AC)),
      QString(127, u'a') + QString::fromUtf16(u"\U0001F48A"), QString(5000, u'Ж')};
  for (const QString& text : cases) {
    db.exec("DELETE FROM t");
    Statement ins = db.prepare("INSERT INTO t (v) VALUES (?1)");
    ins.bindText(1, text);
    ins.run();
    Statement viaVariant = db.prepare("INSERT INTO t (v) VALUES (?1)");
    viaVariant.bind(1, QVariant(text));
    viaVariant.run();
    // Two rows in order of insertion: the first from bindText, the second from bind with a
    // QVariant. The cast to BLOB gives the stored bytes themselves, and a null QString must be an
    // empty text here, not an SQL NULL.
    Statement st = db.prepare("SELECT typeof(v), CAST(v AS BLOB) FROM t ORDER BY rowid");
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(st.next());
      EXPECT_EQ(st.text(0), "text") << text.size();
      EXPECT_EQ(st.value(1).toByteArray(), text.toUtf8()) << text.size();
    }
    EXPECT_FALSE(st.next());
  }
}

// One statement run for row after row, its parameters bound again with
// longer and shorter texts, and moved between runs: each row keeps its own
// texts.
TEST(Database, TextsBoundAgainKeepEachRowsOwn) {
  Database db;
  db.open(":memory:");
  db.exec("CREATE TABLE t (a, b)");
  const QStringList texts = {QStringLiteral("короткий"), QString(300, u'ж'), QStringLiteral("x"), QString(),
                             QString(5000, u'q'), QString::fromUtf16(u"\U0001F48A"), QStringLiteral("C1")};
  Statement ins = db.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)");
  for (qsizetype i = 0; i < texts.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
    // comes before bindText.
    ins.reset();
    // Column b takes the list from its end, so lengths change in both parameters at once: row 4
    // binds 5000 letters to a and "x" to b, and row 3 binds the null text to both.
    ins.bindText(1, texts[i]).bindText(2, texts[texts.size() - 1 - i]);
    ins.run();
    // Out and back again, so the next row runs on an object that has been both the source and the
    // target of a move.
    Statement moved = std::move(ins);
    ins = std::move(moved);
  }
  Statement st = db.prepare("SELECT a, b FROM t ORDER BY rowid");
  for (qsizetype i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), texts[i].isNull() ? QString("") : texts[i]) << i;
    EXPECT_EQ(st.text(1), texts[texts.size() - 1 - i].isNull() ? QString("") : texts[texts.size() - 1 - i]) << i;
  }
  EXPECT_FALSE(st.next());
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
  TestClient c;
  Database& db = c.ctx.db;
  try {
    // Lives inside the try block: the exception destroys it before the handler runs, and that
    // undoes the insert and the dropped table alike, as SQLite's schema changes belong to the
    // transaction.
    Transaction tr(db);
    db.exec("INSERT INTO ordernow (code, quantity) VALUES ('1', 2)");
    db.exec("DROP TABLE price");
    throw DbError("stop");
  } catch (const DbError&) {
  }
  EXPECT_EQ(db.scalar("SELECT count(*) FROM ordernow").toInt(), 0);
  EXPECT_TRUE(db.tableExists("price"));
}

TEST(LayoutUpgrades, OldLayoutGetsItsColumns) {
  TestClient c(false);
  Database& db = c.ctx.db;
  db.open(c.work("old.abs"));
  db.exec("CREATE TABLE config (RegistrationCode char(10), version char(10)); "
          "INSERT INTO config (RegistrationCode, version) VALUES ('1', '1.9.3'); "
          "CREATE TABLE price (code char(20)); CREATE TABLE bills (doc char(20));");
  ApplyLayoutUpgrades(db);
  EXPECT_TRUE(db.hasColumn("config", "Maneger"));
  EXPECT_TRUE(db.hasColumn("price", "stock"));
  EXPECT_TRUE(db.hasColumn("bills", "country"));
  EXPECT_TRUE(db.hasColumn("price", "deficit"));
  // Compared as plain text "1.9.3" would come after "1.9.23"; by parts, 3 is below 23.
  EXPECT_FALSE(db.hasColumn("bills", "cennik_counts"));  // version 1.9.3 is not above 1.9.23
  EXPECT_EQ(configText(db, "dbversion"), "1.9.78");
  ApplyLayoutUpgrades(db);  // a second run changes nothing and does not fail
  EXPECT_EQ(configText(db, "dbversion"), "1.9.78");
}

TEST(LayoutUpgrades, InvoiceTagCountsAfter1923) {
  TestClient c(false);
  Database& db = c.ctx.db;
  db.open(c.work("old.abs"));
  db.exec("CREATE TABLE config (version char(10), dbversion char(10)); "
          "INSERT INTO config VALUES ('1.9.50', '1.9.78'); CREATE TABLE bills (doc char(20)); "
          "INSERT INTO bills VALUES ('N1'); CREATE TABLE price (code char(20), deficit integer);");
  ApplyLayoutUpgrades(db);
  // The row was there before the column, so the upgrade must also fill it: a NULL would read as 0
  // here.
  EXPECT_EQ(db.scalar("SELECT cennik_counts FROM bills").toInt(), 1);
  EXPECT_FALSE(db.hasColumn("bills", "country"));  // dbversion already past 1.9.36
}

TEST(ConfigRow, ClientFilePrefix) {
  struct Case { QVariant code; QVariant branch; const char* want; };
  // An unset, zero or empty branch leaves the code alone, whether it is given as a number or a
  // text; branch 7 gives "123_7".
  const Case cases[] = {
      {"123", QVariant(), "123"}, {"123", 0, "123"}, {"123", "0", "123"}, {"123", 7, "123_7"}, {"123", "", "123"},
  };
  for (const auto& cs : cases) {
    TestClient c;
    setConfigValue(c.ctx.db, "RegistrationCode", cs.code);
    setConfigValue(c.ctx.db, "CodFilial", cs.branch);
    EXPECT_EQ(clientFilePrefix(c.ctx.db), QString::fromUtf8(cs.want));
  }
}
