// The earlier client's database b.vt: every table into its new table, an
// old Config without rows, and a conversion that fails at a row and is
// tried again at the next start; a conversion never runs into a database
// that was used, nor twice.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/Database.h"
#include "database/LegacyConversion.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct OldTable {
  const char* oldName;
  const char* newName;
  // "old=new" pairs, or a single name kept.
  QStringList columns;
};

QStringList billPairs() {
  return {"postav=producer", "doc", "data", "code", "name", "vendor=manufacturer", "price", "kol=quantity", "summ",
          "srokg=ExpirationDate", "ean", "serial", "sert=certificate", "gosprice", "jnvl",
          "proiz=PriceManufacturer", "proizn=PriceManufacturerNDS", "post=PriceProducer", "nds",
          "sumnds10=nds10", "sum10=SumWithNDS10", "sumnds20=nds18", "sum20=SumWithNDS18", "summ0", "gtd"};
}

const QList<OldTable>& oldTables() {
  static const QList<OldTable> t = {
      {"baza", "orderlist", {"id", "OrderDate", "OrderTime", "quantity", "summ", "status", "message", "guid"}},
      {"bazas", "orders",
       {"id", "Code", "Name", "Producer", "ExpirationDate", "Price", "quantity", "summ", "pack", "balance",
        "prepacking", "prn", "jv", "lim", "gr"}},
      {"Config", "config",
       {"regc=RegistrationCode", "pr=PriceNumber", "region=Region", "m50", "o50d500", "o500", "name", "filial",
        "kodfilial=CodFilial", "skidka=Discount", "datzak=DateOfOrder", "timzak=TimeOfOrder", "ver=version",
        "okr=rounding", "rceni=rprice", "prc=percent", "autojv", "format", "jvtype", "pname", "autoprice",
        "autoimp", "autoput", "autoexp"}},
      {"prsklad", "storage", billPairs()},
      {"kontr", "contractors",
       {"id", "sname", "pname", "adr=address", "rs=CurrentAccount", "bk=bank", "ks=CorrespondentAccounts",
        "bik=BIK", "dir=Director", "bux=BookKeeper", "skl=StorageManager", "edit=Edit", "tip=Type",
        "filial=Filial"}},
      {"nacenka", "margin",
       {"doc", "code", "nacenka=margin", "procent=percent", "cena=price", "pribl=profit", "prihod=income"}},
      {"nakl", "BillList",
       {"postav=producer", "doc", "data", "kol=quantity", "summ", "dog=contract", "ddog=DateContract",
        "otg=DateOfShipment", "opl=PayTime", "filial"}},
      {"nakls", "Bills", billPairs()},
  };
  return t;
}

QString oldOf(const QString& pair) { return pair.section('=', 0, 0); }
QString newOf(const QString& pair) { return pair.contains('=') ? pair.section('=', 1, 1) : pair; }

// The value row `row` of the old table carries in a column.
QString valueFor(const OldTable& t, const QString& column, int row) {
  return QStringLiteral("%1.%2.%3").arg(QString::fromLatin1(t.oldName), column).arg(row);
}

// Writes b.vt with `rows` rows in each old table (Config: configRows).
void writeOldBase(const QString& path, int rows, int configRows) {
  Database db;
  db.open(path);
  for (const OldTable& t : oldTables()) {
    QStringList cols;
    for (const QString& p : t.columns) cols << '"' + oldOf(p) + '"';
    db.exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(t.oldName, cols.join(',')));
    const int n = QString(t.oldName) == "Config" ? configRows : rows;
    for (int r = 1; r <= n; ++r) {
      QStringList params;
      for (int i = 1; i <= cols.size(); ++i) params << QStringLiteral("?%1").arg(i);
      Statement st = db.prepare(
          QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(t.oldName, params.join(',')));
      for (int i = 0; i < t.columns.size(); ++i) st.bindText(i + 1, valueFor(t, oldOf(t.columns[i]), r));
      st.run();
    }
  }
  db.exec("CREATE TABLE Config2 (x)");
}

int rows(Database& db, const char* table) {
  return db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt();
}

}  // namespace

TEST(LegacyConversion, EveryTableIntoItsNewTable) {
  TestClient c(false);
  writeOldBase(c.work("b.vt"), 2, 2);
  c.open();
  ASSERT_TRUE(c.port.messages.contains("База данных будет сконвертированна"));
  EXPECT_EQ(c.port.messages.size(), 1) << c.port.messages.join("\n").toStdString();
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  for (const OldTable& t : oldTables()) {
    SCOPED_TRACE(t.oldName);
    const bool config = QString(t.newName) == "config";
    ASSERT_EQ(rows(c.ctx.db, t.newName), config ? 1 : 2);
    for (int r = 1; r <= (config ? 1 : 2); ++r) {
      for (const QString& p : t.columns) {
        Statement st = c.ctx.db.prepare(
            QStringLiteral("SELECT \"%1\" FROM \"%2\" LIMIT 1 OFFSET %3").arg(newOf(p), t.newName).arg(r - 1));
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.text(0), valueFor(t, oldOf(p), r)) << p.toStdString();
      }
    }
  }
  EXPECT_TRUE(c.ctx.db.scalar("SELECT cennik_counts FROM Bills LIMIT 1").isNull());
  EXPECT_TRUE(c.ctx.db.scalar("SELECT country FROM Bills LIMIT 1").isNull());
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, -1), 0);
}

TEST(LegacyConversion, EmptyOldConfigLeavesTheDefaultRow) {
  TestClient c(false);
  writeOldBase(c.work("b.vt"), 1, 0);
  c.open();
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);
  EXPECT_EQ(c.ctx.db.scalar("SELECT jvtype FROM config").toInt(), 3);
  EXPECT_TRUE(c.ctx.db.scalar("SELECT RegistrationCode FROM config").isNull());
  EXPECT_EQ(rows(c.ctx.db, "orders"), 1);
}

TEST(LegacyConversion, FailingRowLeavesNothingAndIsTriedAgain) {
  TestClient c(false);
  c.open();  // a database made before the old file was found
  c.ctx.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON contractors WHEN NEW.sname = 'kontr.sname.2' "
                "BEGIN SELECT RAISE(ABORT, 'строка не принята'); END");
  writeOldBase(c.work("b.vt"), 3, 1);
  // What the start-up records when it finds b.vt beside an existing database.
  c.ctx.settings.writeInteger("DataBase", kLegacyConversionPendingKey, 1);
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  ASSERT_EQ(c.port.messages.size(), 2) << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(c.port.messages[0], "База данных будет сконвертированна");
  EXPECT_TRUE(c.port.messages[1].contains("строка не принята")) << c.port.messages[1].toStdString();
  EXPECT_TRUE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, 0), 1);
  // Nothing of the old data, also from the tables converted before the row.
  for (const char* t : {"orderlist", "orders", "storage", "contractors", "margin", "BillList", "Bills"})
    EXPECT_EQ(rows(c.ctx.db, t), 0) << t;
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);
  EXPECT_TRUE(c.ctx.db.scalar("SELECT RegistrationCode FROM config").isNull());

  // The next start converts it.
  c.ctx.db.exec("DROP TRIGGER refuse");
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  EXPECT_EQ(c.port.messages, QStringList{"База данных будет сконвертированна"});
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, -1), 0);
  EXPECT_EQ(rows(c.ctx.db, "contractors"), 3);
  EXPECT_EQ(rows(c.ctx.db, "Bills"), 3);
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);
  EXPECT_EQ(c.ctx.db.scalar("SELECT RegistrationCode FROM config").toString(), "Config.regc.1");
  // The start-up still fills what the old row left empty... and a start
  // without a pending mark leaves everything alone.
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  EXPECT_TRUE(c.port.messages.isEmpty());
  EXPECT_EQ(rows(c.ctx.db, "contractors"), 3);
}

// A conversion that fails while the new database is being created is
// recorded as pending and done at the next start.
TEST(LegacyConversion, FailureAtCreationIsTriedAgain) {
  TestClient c(false);
  writeOldBase(c.work("b.vt"), 2, 1);
  {
    Database old;
    old.open(c.work("b.vt"), false);
    old.exec("ALTER TABLE nakls DROP COLUMN gtd");
  }
  c.open();
  ASSERT_EQ(c.port.messages.size(), 2) << c.port.messages.join("\n").toStdString();
  EXPECT_TRUE(c.port.messages[1].contains("gtd")) << c.port.messages[1].toStdString();
  EXPECT_TRUE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, 0), 1);
  EXPECT_EQ(rows(c.ctx.db, "orderlist"), 0);
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);

  {
    Database old;
    old.open(c.work("b.vt"), false);
    old.exec("ALTER TABLE nakls ADD COLUMN gtd");
  }
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  EXPECT_EQ(c.port.messages, QStringList{"База данных будет сконвертированна"});
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(rows(c.ctx.db, "orderlist"), 2);
  EXPECT_EQ(rows(c.ctx.db, "Bills"), 2);
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);
}

// The first b.vt was damaged; the pharmacy then worked with the new
// database; a good b.vt appearing later is not converted into it: nothing
// of the pharmacy's is replaced or doubled, the file stays, and the user is
// told once what to do.
TEST(LegacyConversion, NothingIsConvertedIntoADatabaseThatWasUsed) {
  struct Case {
    const char* what;
    const char* work;
  };
  const Case cases[] = {
      {"registered", "UPDATE config SET RegistrationCode = '555'"},
      {"an order sent", "INSERT INTO orderlist (id, status) VALUES (1, 'Отправлено!'); "
                        "INSERT INTO orders (id, Code) VALUES (1, '7')"},
      {"a price list", "INSERT INTO Price (code, name) VALUES ('7', 'Аспирин')"},
      {"counterparties", "INSERT INTO contractors (id, sname) VALUES (1, 'Поставщик')"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c(false);
    writeFile(c.work("b.vt"), "это не база данных");
    c.open();
    ASSERT_EQ(c.port.messages.size(), 2) << c.port.messages.join("\n").toStdString();
    // Where the file is and what to do with it.
    EXPECT_TRUE(c.port.messages[1].contains(c.work("b.vt"))) << c.port.messages[1].toStdString();
    EXPECT_TRUE(c.port.messages[1].contains("удалите")) << c.port.messages[1].toStdString();
    EXPECT_TRUE(c.port.messages[1].contains("замените")) << c.port.messages[1].toStdString();
    // The engine's words only on the support line.
    EXPECT_TRUE(c.port.messages[1].startsWith("Ошибка конвертации базы данных: это не файл базы данных"))
        << c.port.messages[1].toStdString();
    EXPECT_TRUE(c.port.messages[1].endsWith("\nДля службы поддержки: file is not a database"))
        << c.port.messages[1].toStdString();

    c.ctx.db.exec(k.work);
    const QStringList before = {QString::number(rows(c.ctx.db, "orderlist")), QString::number(rows(c.ctx.db, "orders")),
                                QString::number(rows(c.ctx.db, "contractors")), QString::number(rows(c.ctx.db, "Price")),
                                c.ctx.db.scalar("SELECT RegistrationCode FROM config").toString()};
    QFile::remove(c.work("b.vt"));
    writeOldBase(c.work("b.vt"), 2, 1);
    const QByteArray old = readFile(c.work("b.vt"));
    c.ctx.db.close();
    c.port.messages.clear();
    c.open();
    ASSERT_EQ(c.port.messages.size(), 1) << c.port.messages.join("\n").toStdString();
    EXPECT_TRUE(c.port.messages[0].contains(c.work("b.vt"))) << c.port.messages[0].toStdString();
    EXPECT_TRUE(c.port.messages[0].contains("не перенесены")) << c.port.messages[0].toStdString();
    const QStringList after = {QString::number(rows(c.ctx.db, "orderlist")), QString::number(rows(c.ctx.db, "orders")),
                               QString::number(rows(c.ctx.db, "contractors")), QString::number(rows(c.ctx.db, "Price")),
                               c.ctx.db.scalar("SELECT RegistrationCode FROM config").toString()};
    EXPECT_EQ(after, before);
    EXPECT_EQ(rows(c.ctx.db, "config"), 1);
    EXPECT_EQ(readFile(c.work("b.vt")), old);
    // Told once.
    c.ctx.db.close();
    c.port.messages.clear();
    c.open();
    EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("\n").toStdString();
    EXPECT_EQ(rows(c.ctx.db, "orderlist"), before[0].toInt());
  }
}

// The program ends after the conversion's commit, before b.vt is deleted:
// the next start finds the conversion recorded with the rows and only
// deletes the file.
TEST(LegacyConversion, EndedBeforeTheOldFileWasDeletedConvertsNothingTwice) {
  TestClient c(false);
  writeOldBase(c.work("b.vt"), 3, 1);
  const QByteArray old = readFile(c.work("b.vt"));
  c.open();
  ASSERT_FALSE(QFile::exists(c.work("b.vt")));
  ASSERT_EQ(rows(c.ctx.db, "Bills"), 3);
  // The state such an end leaves: the rows committed, b.vt and the pending
  // mark still there.
  writeFile(c.work("b.vt"), old);
  c.ctx.settings.writeInteger("DataBase", kLegacyConversionPendingKey, 1);
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("\n").toStdString();
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, -1), 0);
  for (const char* t : {"orderlist", "orders", "storage", "contractors", "margin", "BillList", "Bills"})
    EXPECT_EQ(rows(c.ctx.db, t), 3) << t;
  EXPECT_EQ(rows(c.ctx.db, "config"), 1);
}

// kill -9 of the first start at random moments of a large conversion: the
// next start always ends with every old row converted exactly once.
TEST(LegacyConversion, KilledFirstStartConvertsEveryRowOnce) {
  constexpr int kRows = 2000;
  TestClient c(false);
  const QString old = c.root() + "/b.vt";
  writeOldBase(old, kRows, 1);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  auto start = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.start(LOMERIN_BINARY, {"--batch", "status"});
    return p.waitForStarted(10000);
  };
  auto fresh = [&] {
    for (const QString& f : QDir(c.ctx.workingFolder).entryList(QDir::Files)) QFile::remove(c.work(f));
    ASSERT_TRUE(QFile::copy(old, c.work("b.vt")));
  };
  QDir().mkpath(c.ctx.workingFolder);
  fresh();
  QElapsedTimer timer;
  timer.start();
  {
    QProcess p;
    ASSERT_TRUE(start(p));
    ASSERT_TRUE(p.waitForFinished(60000));
  }
  const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);
  for (int i = 0; i < 3; ++i) {
    fresh();
    const qint64 delay = QRandomGenerator::global()->bounded(runMs + 1);
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i).arg(delay).toStdString());
    {
      QProcess p;
      ASSERT_TRUE(start(p));
      p.waitForFinished(int(delay));
      if (p.state() != QProcess::NotRunning) ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished(10000);
    }
    QProcess again;
    ASSERT_TRUE(start(again));
    ASSERT_TRUE(again.waitForFinished(60000));
    Database db;
    db.open(c.work("base.abs"), false);
    EXPECT_EQ(rows(db, "Bills"), kRows);
    EXPECT_EQ(rows(db, "orderlist"), kRows);
    EXPECT_EQ(rows(db, "config"), 1);
    EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  }
}

// A b.vt put into the working folder of a pharmacy that works with its own
// database (no conversion waits for it): kept, and told once with its
// path; a different file put there later is told again.
TEST(LegacyConversion, AnOldFileBesideWorkIsToldOnce) {
  TestClient c;
  c.ctx.db.exec("UPDATE config SET RegistrationCode = '555'");
  writeOldBase(c.work("b.vt"), 2, 1);
  ASSERT_EQ(c.ctx.settings.readInteger("DataBase", kLegacyConversionPendingKey, 0), 0);
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    if (start == 3) {  // another file
      QFile::remove(c.work("b.vt"));
      writeOldBase(c.work("b.vt"), 5, 1);
    }
    c.ctx.db.close();
    c.port.messages.clear();
    c.open();
    if (start == 2) {
      EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("\n").toStdString();
      continue;
    }
    ASSERT_EQ(c.port.messages.size(), 1) << c.port.messages.join("\n").toStdString();
    EXPECT_TRUE(c.port.messages[0].contains(c.work("b.vt"))) << c.port.messages[0].toStdString();
    EXPECT_TRUE(c.port.messages[0].contains("не перенесены")) << c.port.messages[0].toStdString();
    EXPECT_TRUE(QFile::exists(c.work("b.vt")));
    EXPECT_EQ(rows(c.ctx.db, "Bills"), 0);
  }
}

// The first start in the batch: the conversion's progress is printed, and
// a conversion that fails makes the start fail, until it succeeds.
TEST(LegacyConversion, BatchStartShowsProgressAndFailsWithTheConversion) {
  TestClient c(false);
  QDir().mkpath(c.ctx.workingFolder);
  writeOldBase(c.work("b.vt"), 50000 / 8, 1);
  {
    Database old;
    old.open(c.work("b.vt"), false);
    old.exec("ALTER TABLE nakls DROP COLUMN gtd");
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  auto status = [&](QString* out) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(LOMERIN_BINARY, {"--batch", "status"});
    p.waitForFinished(60000);
    *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
  };
  QString out;
  EXPECT_EQ(status(&out), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("gtd")) << out.toStdString();
  EXPECT_EQ(status(&out), 1) << out.toStdString();
  {
    Database old;
    old.open(c.work("b.vt"), false);
    old.exec("ALTER TABLE nakls ADD COLUMN gtd");
  }
  EXPECT_EQ(status(&out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Конвертация базы данных: перенесено строк 20000 из ")) << out.toStdString();
  EXPECT_FALSE(QFile::exists(c.work("b.vt")));
  EXPECT_EQ(status(&out), 0) << out.toStdString();
  EXPECT_FALSE(out.contains("Конвертация")) << out.toStdString();
}
