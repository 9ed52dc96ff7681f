// The repair of a file whose pages the engine cannot read: databases made
// by the program, filled as a pharmacy fills them, with pages overwritten
// on the disk (a table's root, interior pages, the first page, runs of
// leaves); every row on a page that can still be read comes back, under its
// row id and unchanged, and the rows lost are those of the damaged pages.
// Then files no engine made, read without a crash.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "core/Database.h"
#include "database/ConfigRow.h"
#include "database/DbService.h"
#include "database/InvoiceIndexes.h"
#include "database/PageRecovery.h"
#include "database/PriceIndexes.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

constexpr int kPrices = 100000;
constexpr int kBillLines = 6000;
constexpr int kOrders = 2000;

// The tables whose rows the tests count, the pharmacy's own among them.
const QStringList kTables = {"Price", "Bills", "BillList", "margin", "orderlist", "orders", "contractors", "config"};

void fill(Database& db, int prices = kPrices) {
  Transaction tr(db);
  Statement price = db.prepare(
      "INSERT INTO Price (code, name, producer, price, ExpirationDate, pack, balance, prepacking, prn, jv, \"limit\", "
      "gr, pricebs, price_in_pharmacy, dag, dopinfo, stock, EAN, Cold, mnn, mark, deficit) VALUES "
      "(?1, ?2, ?3, ?4, '01.12.2028', '1', ?5, '10', '', ?6, ?7, '12', ?8, ?9, '', ?10, '', ?11, ?12, ?13, ?14, ?15)");
  for (int i = 1; i <= prices; ++i) {
    price.bindText(1, QString::number(100000 + i))
        .bindText(2, QStringLiteral("Парацетамол таб. %1 мг №%2").arg(i % 1000).arg(i % 50))
        .bindText(3, QStringLiteral("Фармстандарт-Лексредства ОАО Россия %1").arg(i % 300))
        .bindText(4, QStringLiteral("%1,%2").arg(i % 2000).arg(i % 100, 2, 10, QChar(u'0')))
        .bindText(5, QString::number(i % 500))
        .bindInt(6, i % 7 == 0)
        .bindInt(7, i % 13)
        .bindDouble(8, i * 0.37)
        .bindText(9, QString::number(i % 900))
        .bindText(10, i % 11 == 0 ? QStringLiteral("Хранить при температуре от 2 до 8 градусов") : QString())
        .bindText(11, QStringLiteral("46%1").arg(i, 11, 10, QChar(u'0')))
        .bindText(12, i % 17 == 0 ? QStringLiteral("холод") : QString())
        .bindText(13, QStringLiteral("Парацетамол"))
        .bindInt(14, i % 3)
        .bindInt(15, i % 29 == 0);
    price.run();
  }
  Statement bill = db.prepare(
      "INSERT INTO Bills (producer, doc, data, code, name, manufacturer, price, quantity, summ, ExpirationDate, ean, "
      "serial, certificate, gosprice, jnvl, PriceManufacturer, PriceManufacturerNDS, PriceProducer, nds, nds10, "
      "SumWithNDS10, nds18, SumWithNDS18, summ0, gtd, cennik_counts, country, line) VALUES "
      "('Поставщик', ?1, '2026-12-21', ?2, ?3, 'Завод', ?4, ?5, ?6, '01.01.2029', ?7, ?8, 'РОСС RU.ФМ08.Д12345', "
      "?9, ?10, ?11, ?12, ?13, 10, ?14, ?15, 0, 0, 0, '', 1, 'Россия', ?16)");
  for (int i = 1; i <= kBillLines; ++i) {
    bill.bindText(1, QStringLiteral("РН-%1").arg(i / 60))
        .bindText(2, QString::number(100000 + i * 7))
        .bindText(3, QStringLiteral("Ибупрофен таб. п/о %1 мг").arg(i % 400))
        .bindDouble(4, 10.5 + i % 300)
        .bindInt(5, 1 + i % 9)
        .bindDouble(6, (10.5 + i % 300) * (1 + i % 9))
        .bindText(7, QStringLiteral("4601234%1").arg(i, 6, 10, QChar(u'0')))
        .bindText(8, QStringLiteral("%1").arg(200000 + i))
        .bindDouble(9, i % 5 == 0 ? 99.99 : 0.0)
        .bindInt(10, i % 5 == 0)
        .bindDouble(11, 9.1 + i % 300)
        .bindDouble(12, 10.01 + i % 300)
        .bindDouble(13, 9.5 + i % 300)
        .bindDouble(14, 1.05 * (i % 300))
        .bindDouble(15, 11.55 * (1 + i % 9))
        .bindInt(16, 1 + i % 60);
    bill.run();
  }
  db.exec("INSERT INTO BillList (producer, doc, data, quantity, summ) "
          "SELECT 'Поставщик', doc, '2026-12-21', count(*), sum(summ) FROM Bills GROUP BY doc");
  db.exec("INSERT INTO margin (doc, code, margin, percent, price, profit, income, line) "
          "SELECT doc, code, 20, 20.5, price * 1.2, price * 0.2, price * 1.2 * quantity, line FROM Bills");
  Statement order = db.prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?1, '2026-12-21', '10:00:00', ?2, ?3, 'Принят!', '', ?4)");
  for (int i = 1; i <= kOrders; ++i) {
    order.bindInt(1, i).bindInt(2, i % 30).bindDouble(3, i * 12.34).bindText(4, QStringLiteral("{%1-guid}").arg(i));
    order.run();
  }
  db.exec("INSERT INTO orders (id, Code, Name, Producer, Price, quantity, summ) "
          "SELECT id, '10' || id, 'Аспирин', 'Байер', '12,30', quantity, summ FROM orderlist");
  db.exec("INSERT INTO contractors (id, sname, pname, address) VALUES "
          "(1, 'Поставщик', 'ООО \"Поставщик\"', 'г. Пермь'), (2, 'Аптека', 'ООО \"Аптека\"', 'г. Кунгур')");
  tr.commit();
  setConfigValue(db, "RegistrationCode", "68501");
  EnsurePriceIndexes(db);
  EnsureInvoiceIndexes(db);
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// One page of a table's tree as the engine lays it out, with the row ids
// of the rows on it (a leaf's rows are the next ncell rows in row id order).
struct TreePage {
  qint64 page = 0;
  QString type;  // "leaf", "internal"
  QString path;
  QList<qint64> rowids;
};

std::vector<TreePage> treeOf(Database& db, const QString& table) {
  std::vector<TreePage> out;
  QList<qint64> all;
  {
    const QString name = table.startsWith(QLatin1String("sqlite_")) ? QStringLiteral("sqlite_master") : table;
    Statement rows = db.prepare(QStringLiteral("SELECT rowid FROM \"%1\" ORDER BY rowid").arg(name));
    while (rows.next()) all << rows.integer(0);
  }
  Statement st = db.prepare("SELECT pageno, pagetype, path, ncell FROM dbstat WHERE name = ?1 ORDER BY path");
  st.bindText(1, table);
  qint64 before = 0;
  while (st.next()) {
    TreePage p{st.integer(0), st.text(1), st.text(2), {}};
    if (p.type == u"leaf") {
      p.rowids = all.mid(before, st.integer(3));
      before += st.integer(3);
    }
    out.push_back(p);
  }
  return out;
}

void overwritePages(const QString& file, const QList<qint64>& pages, int pageSize, quint32 seed) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QRandomGenerator random(seed);
  for (qint64 page : pages) {
    QByteArray garbage(pageSize, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(garbage.data()), pageSize / 4);
    ASSERT_TRUE(f.seek((page - 1) * pageSize));
    ASSERT_EQ(f.write(garbage), pageSize);
  }
}

// A damaged database as the program made it, with an intact copy to
// compare with.
struct Damaged {
  TestClient c;
  QString original;
  int pageSize = 0;
  std::map<QString, std::vector<TreePage>> trees;
  std::map<QString, qint64> counts;
  qint64 priceEntry = 0;  // the row of Price in the table list

  Damaged() {
    fill(c.ctx.db);
    pageSize = c.ctx.db.scalar("PRAGMA page_size").toInt();
    priceEntry = c.ctx.db.scalar("SELECT rowid FROM sqlite_master WHERE name = 'Price'").toLongLong();
    for (const QString& t : kTables + QStringList{"sqlite_schema", "sqlite_master"}) {
      trees[t] = treeOf(c.ctx.db, t);
      if (kTables.contains(t)) counts[t] = c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toLongLong();
    }
    c.ctx.db.close();
    original = c.root() + "/original.abs";
    QFile::copy(c.work("base.abs"), original);
  }
  QList<qint64> pagesOf(const QString& table, const QString& type) const {
    QList<qint64> out;
    for (const TreePage& p : trees.at(table))
      if (p.type == type) out << p.page;
    return out;
  }
  qint64 root(const QString& table) const { return trees.at(table).front().page; }
  // Row ids on the given pages.
  std::map<QString, std::set<qint64>> rowsOn(const QList<qint64>& pages) const {
    std::map<QString, std::set<qint64>> out;
    for (const QString& t : kTables)
      for (const TreePage& p : trees.at(t))
        if (pages.contains(p.page)) out[t].insert(p.rowids.begin(), p.rowids.end());
    return out;
  }
};

// Every row of the repaired database is the original's row of that row id,
// and the original's rows missing from it are exactly `lost`.
void expectRows(Database& db, const QString& original, const std::map<QString, std::set<qint64>>& lost) {
  Statement attach = db.prepare("ATTACH ?1 AS orig");
  attach.bindText(1, original);
  attach.run();
  for (const QString& t : kTables) {
    SCOPED_TRACE(t.toStdString());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT rowid, * FROM main.\"%1\" "
                                       "EXCEPT SELECT rowid, * FROM orig.\"%1\")").arg(t)).toLongLong(), 0);
    std::set<qint64> missing;
    Statement st = db.prepare(
        QStringLiteral("SELECT rowid FROM orig.\"%1\" WHERE rowid NOT IN (SELECT rowid FROM main.\"%1\")").arg(t));
    while (st.next()) missing.insert(st.integer(0));
    const auto it = lost.find(t);
    EXPECT_EQ(missing, it == lost.end() ? std::set<qint64>{} : it->second);
  }
  db.exec("DETACH orig");
}

}  // namespace

// Pages of the trees' upper levels overwritten: the engine's own reading
// reaches none of the leaves beneath them, the pages are all still there.
// Then runs of leaves: only the rows on the damaged leaves are lost, and
// the message names them per table.
TEST(PageRecovery, RepairBringsBackEveryRowOnAReadablePage) {
  struct Case {
    const char* what;
    std::function<QList<qint64>(const Damaged&)> pages;
    const char* lastLeafOf = nullptr;  // a table whose last leaf is damaged too
  };
  auto leafRuns = [](const Damaged& d, const QString& table, int runs, quint32 seed) {
    QRandomGenerator random(seed);
    const QList<qint64> leaves = d.pagesOf(table, "leaf");
    QList<qint64> out;
    for (int r = 0; r < runs; ++r) {
      // Not the last leaf: the rows past the last one read cannot be
      // counted from the row ids around them.
      const int length = 1 + int(random.bounded(6));
      const int from = int(random.bounded(leaves.size() - length - 1));
      for (int i = from; i < from + length; ++i) out << leaves[i];
    }
    return out;
  };
  const Case cases[] = {
      {"root page of Price", [](const Damaged& d) { return QList<qint64>{d.root("Price")}; }},
      {"two interior pages of Price",
       [](const Damaged& d) {
         const QList<qint64> inner = d.pagesOf("Price", "internal");
         return QList<qint64>{inner[1], inner[inner.size() / 2]};
       }},
      {"roots of the invoices and the orders",
       [](const Damaged& d) { return QList<qint64>{d.root("Bills"), d.root("orderlist"), d.root("margin")}; }},
      {"runs of leaves, seed 1",
       [&](const Damaged& d) { return leafRuns(d, "Price", 3, 1) + leafRuns(d, "Bills", 2, 2) + leafRuns(d, "orderlist", 1, 3); }},
      {"runs of leaves, seed 7",
       [&](const Damaged& d) { return leafRuns(d, "Price", 4, 7) + leafRuns(d, "margin", 2, 8) + leafRuns(d, "orders", 1, 9); }},
      {"runs of leaves beside a damaged interior page",
       [&](const Damaged& d) { return leafRuns(d, "Price", 2, 11) + QList<qint64>{d.pagesOf("Price", "internal")[2]}; }},
      {"the last leaf of the orders",
       [&](const Damaged& d) { return leafRuns(d, "orderlist", 1, 12) + QList<qint64>{d.pagesOf("orderlist", "leaf").last()}; },
       "orderlist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Damaged d;
    Database& db = d.c.ctx.db;
    const QList<qint64> pages = k.pages(d);
    overwritePages(d.c.work("base.abs"), pages, d.pageSize, 42);
    const QByteArray damagedBytes = readFile(d.c.work("base.abs"));
    db.open(d.c.work("base.abs"), false);
    ASSERT_NE(db.scalar("PRAGMA integrity_check").toString(), "ok");
    d.c.port.messages.clear();
    ASSERT_TRUE(RepairDatabase(d.c.ctx)) << d.c.port.messages.join('\n').toStdString();
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    const auto lost = d.rowsOn(pages);
    expectRows(db, d.original, lost);
    const qint64 prices = db.scalar("SELECT count(*) FROM Price").toLongLong();
    EXPECT_GE(prices * 100, d.counts["Price"] * 98);
    // The message: per table the rows read and, where rows were lost, how
    // many.
    ASSERT_EQ(d.c.port.messages.size(), 1);
    const QString& text = d.c.port.messages[0];
    for (const QString& t : kTables) {
      const qint64 gone = lost.count(t) ? qint64(lost.at(t).size()) : 0;
      QString part = QStringLiteral("%1 — %2").arg(t).arg(d.counts[t] - gone);
      if (k.lastLeafOf && t == k.lastLeafOf) {
        // The rows past the last one read are told as lost, not counted.
        const qint64 last = d.trees.at(t).back().rowids.size();
        part += QStringLiteral(" (потеряно около %1 и последние строки)").arg(gone - last);
      } else if (gone) {
        part += QStringLiteral(" (потеряно около %1)").arg(gone);
      }
      EXPECT_TRUE(text.contains(part + u',') || text.contains(part + u'.')) << part.toStdString() << "\n"
                                                                            << text.toStdString();
    }
    // The indexes are made again; the damaged file is kept as it was.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Price'").toInt(), 3);
    const QStringList kept = QDir(d.c.ctx.workingFolder).entryList({"base_damaged_*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(d.c.work(kept[0])), damagedBytes);
    EXPECT_TRUE(QDir(d.c.ctx.workingFolder).entryList({"*.partial*"}, QDir::Files).isEmpty());
  }
}

// The first page overwritten: the program cannot open the file, offers the
// repair, and `--batch repair` brings back the rows (the table list's
// other pages give the tables' roots). With the whole table list gone the
// rows are given to tables by their columns: the price list goes to Price,
// not to the export's work table of the same columns.
TEST(PageRecovery, FirstPageDamaged) {
  enum Damage { FirstPage, WholeTableList, PriceEntry };
  struct Case {
    const char* what;
    Damage damage;
    bool atStart;  // repaired by the start's question instead of the batch
  };
  const Case cases[] = {
      {"first page", FirstPage, false},
      {"first page and the whole table list", WholeTableList, false},
      {"the table list's leaf that names Price", PriceEntry, false},
      {"first page, repaired when the start asks", FirstPage, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Damaged d;
    QList<qint64> pages;
    if (k.damage != PriceEntry) pages << 1;
    for (const char* list : {"sqlite_schema", "sqlite_master"})
      for (const TreePage& p : d.trees[list])
        if (p.type == u"leaf" && (k.damage == WholeTableList || (k.damage == PriceEntry && p.rowids.contains(d.priceEntry))))
          pages << p.page;
    ASSERT_EQ(pages.isEmpty(), false);
    overwritePages(d.c.work("base.abs"), pages, d.pageSize, 5);
    const QByteArray damagedBytes = readFile(d.c.work("base.abs"));

    // The start offers the repair; answered No, the file stays untouched.
    d.c.port.messages.clear();
    d.c.port.answers = {false};
    d.c.open();
    ASSERT_FALSE(d.c.ctx.db.isOpen());
    ASSERT_EQ(d.c.port.questions.size(), 1);
    EXPECT_TRUE(d.c.port.questions[0].contains("Восстановить базу данных сейчас?")) << d.c.port.questions[0].toStdString();
    EXPECT_EQ(readFile(d.c.work("base.abs")), damagedBytes);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("USERPROFILE", d.c.root() + "/profile");
    env.insert("LOMERIN_SUPPLIER_INI", d.c.root() + "/none.ini");
    QProcess p;
    p.setProcessEnvironment(env);
    Database& db = d.c.ctx.db;
    if (k.atStart) {
      // Answered Yes, the start repairs the file and opens the new one.
      d.c.port.messages.clear();
      d.c.port.answers = {true};
      d.c.open();
      ASSERT_TRUE(db.isOpen()) << d.c.port.messages.join('\n').toStdString();
      // What is wrong with the file, then what the repair read.
      ASSERT_EQ(d.c.port.messages.size(), 2);
      EXPECT_TRUE(d.c.port.messages[0].contains("повреждён")) << d.c.port.messages[0].toStdString();
      EXPECT_TRUE(d.c.port.messages[1].contains(QStringLiteral("Price — %1,").arg(kPrices)))
          << d.c.port.messages[1].toStdString();
    } else {
      p.start(LOMERIN_BINARY, {"--batch", "repair"});
      p.closeWriteChannel();
      ASSERT_TRUE(p.waitForFinished(300000));
      const QString out = QString::fromUtf8(p.readAllStandardOutput());
      ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
      EXPECT_TRUE(out.contains(QStringLiteral("Price — %1,").arg(kPrices))) << out.toStdString();
      EXPECT_EQ(out.contains("по их столбцам"), k.damage == WholeTableList) << out.toStdString();
      db.open(d.c.work("base.abs"), false);
    }
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    expectRows(db, d.original, {});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Price_export").toInt(), 0);
    EXPECT_EQ(configText(db, "RegistrationCode"), "68501");
    const QStringList kept = QDir(d.c.ctx.workingFolder).entryList({"base_damaged_*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(d.c.work(kept[0])), damagedBytes);
    db.close();
    // The program opens the repaired file as its own.
    p.start(LOMERIN_BINARY, {"--batch", "status"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }
}

// Rows changed since the last checkpoint lie in the write-ahead log left
// by a program that was killed: the repair reads the newest version of
// each page from it.
TEST(PageRecovery, RepairReadsTheLogOfAKilledRun) {
  Damaged d;
  // A run that changed rows and was killed before the log reached the
  // file: its files as the disk holds them.
  const QString base = d.c.work("base.abs");
  Database live;
  live.open(base, false);
  live.exec("PRAGMA wal_autocheckpoint = 0");
  live.exec("UPDATE orderlist SET status = 'Отказ' WHERE id <= 300");
  live.exec("INSERT INTO orderlist (id, status) VALUES (5001, 'Отправлено!')");
  const QString killed = d.c.root() + "/killed";
  QDir().mkpath(killed);
  ASSERT_TRUE(QFile::copy(base, killed + "/base.abs"));
  ASSERT_TRUE(QFile::copy(base + "-wal", killed + "/base.abs-wal"));
  live.close();
  QFile::remove(base);
  QFile::remove(base + "-wal");
  ASSERT_TRUE(QFile::copy(killed + "/base.abs", base));
  ASSERT_TRUE(QFile::copy(killed + "/base.abs-wal", base + "-wal"));
  ASSERT_GT(QFileInfo(base + "-wal").size(), 0);
  // The first page as the file holds it overwritten: the file does not
  // open (the log holds no first page of its own).
  overwritePages(base, {1}, d.pageSize, 8);
  const QByteArray damagedFile = readFile(base), damagedLog = readFile(base + "-wal");
  auto expectChanges = [](Database& db) {
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE status = 'Отказ'").toInt(), 300);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist").toInt(), kOrders + 1);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Price").toInt(), kPrices);
  };
  {
    // Read as the disk holds the two files.
    SCOPED_TRACE("the file and its log");
    const QString target = d.c.root() + "/recovered.abs";
    recoverDatabaseFile(base, target);
    EXPECT_EQ(readFile(base), damagedFile);
    EXPECT_EQ(readFile(base + "-wal"), damagedLog);
    Database db;
    db.open(target, false);
    expectChanges(db);
  }
  {
    // The program's start, which tries the file first, then the repair.
    SCOPED_TRACE("the start, then the repair");
    d.c.port.answers = {false};
    d.c.open();
    ASSERT_FALSE(d.c.ctx.db.isOpen());
    d.c.port.messages.clear();
    ASSERT_TRUE(RepairDatabase(d.c.ctx)) << d.c.port.messages.join('\n').toStdString();
    expectChanges(d.c.ctx.db);
    EXPECT_EQ(QDir(d.c.ctx.workingFolder).entryList({"base_damaged_*"}, QDir::Files).size() > 0, true);
  }
}

// Rows deleted before the damage lie on pages of the free list: they do
// not come back.
TEST(PageRecovery, DeletedRowsStayDeleted) {
  TestClient c;
  Database& db = c.ctx.db;
  fill(db, 20000);
  // Freed pages keep what they held, as a build without secure deletion
  // leaves them.
  db.exec("PRAGMA secure_delete = OFF");
  db.exec("DELETE FROM orderlist WHERE id > 500");
  db.exec("DELETE FROM Price WHERE rowid % 2 = 0");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_GT(db.scalar("PRAGMA freelist_count").toInt(), 10);
  const qint64 root = db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'Price'").toLongLong();
  const int pageSize = db.scalar("PRAGMA page_size").toInt();
  db.close();
  overwritePages(c.work("base.abs"), {root}, pageSize, 3);
  db.open(c.work("base.abs"), false);
  ASSERT_TRUE(RepairDatabase(c.ctx)) << c.port.messages.join('\n').toStdString();
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist").toInt(), 500);
  EXPECT_EQ(db.scalar("SELECT max(id) FROM orderlist").toInt(), 500);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Price").toInt(), 10000);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Price WHERE rowid % 2 = 0").toInt(), 0);
}

namespace {

void putBe(QByteArray& b, int at, quint32 v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + i] = char(v & 0xff);
}

}  // namespace

// Files no engine wrote, or wrote and something then cut or bent: each is
// read to an end (rows or a refusal), never past a page, never round a
// loop.
TEST(PageRecovery, HostileFiles) {
  QTemporaryDir dir;
  // A small database: one table of short rows, one row long enough to
  // need overflow pages, and a tree of a few levels.
  const QString base = dir.path() + "/base.abs";
  {
    Database db;
    db.open(base);
    db.exec("PRAGMA page_size = 1024; PRAGMA journal_mode = DELETE; VACUUM;");
    db.exec("CREATE TABLE orderlist (id integer, OrderDate date, OrderTime time, quantity integer, summ FLOAT, "
            "status char(50), message char(254), guid char(50))");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO orderlist (id, status, message) SELECT i, 'Отправлено!', printf('%.40c', 'x') FROM n");
    db.exec("CREATE TABLE Rejection (doc CHAR(20), code CHAR(20), data DATE, name CHAR(250))");
    db.exec("INSERT INTO Rejection (doc, name) VALUES ('R1', printf('%.6000c', 'y'))");
    db.exec("INSERT INTO Rejection (doc, name) VALUES ('R2', printf('%.6000c', 'w'))");
    db.close();
  }
  const QByteArray good = readFile(base);
  const int ps = 1024;
  // The leaves of the two long rows (one cell each) and where each cell
  // keeps its first overflow page: after the payload size (2 bytes), the
  // row id (1) and the 908 bytes of a 6,008-byte payload that stay on a
  // page of 1,024.
  auto overflowPointer = [&](const char* doc) {
    for (int p = 1; p < good.size() / ps; ++p)
      if (good[p * ps] == 0x0D && good.mid(p * ps, ps).contains(doc))
        return p * ps + (static_cast<int>(static_cast<uchar>(good[p * ps + 8])) << 8 | static_cast<uchar>(good[p * ps + 9])) + 3 + 908;
    return -1;
  };
  ASSERT_GT(overflowPointer("R1"), 0);
  ASSERT_GT(overflowPointer("R2"), 0);

  struct Case {
    const char* what;
    std::function<QByteArray()> bytes;
    bool refused;  // no rows at all: a refusal rather than a new file
  };
  const Case cases[] = {
      {"empty file", [] { return QByteArray(); }, true},
      {"shorter than a page", [&] { return good.left(300); }, true},
      {"random bytes", [] {
         QByteArray b(64 * 1024, Qt::Uninitialized);
         QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(b.data()), b.size() / 4);
         return b;
       }, true},
      {"page size 0", [&] { QByteArray b = good; putBe(b, 16, 0, 2); return b; }, false},
      {"page size odd", [&] { QByteArray b = good; putBe(b, 16, 1000, 2); return b; }, false},
      {"cut in the middle of a page", [&] { return good.left(good.size() - ps / 2 - 7); }, false},
      {"cell pointers out of the page",
       [&] {
         QByteArray b = good;
         for (int p = 1; p < b.size() / ps; ++p)
           if (b[p * ps] == 0x0D) {
             putBe(b, p * ps + 3, 400, 2);  // more cells than the page holds
             putBe(b, p * ps + 8, 0xFFF0, 2);
           }
         return b;
       }, false},
      {"overflow chain round a loop",
       [&] {
         QByteArray b = good;
         // Every overflow page of the long row points back to itself.
         for (int p = 1; p < b.size() / ps; ++p)
           if (b[p * ps] == 0 && b.mid(p * ps + 4, 16) == QByteArray(16, 'y')) putBe(b, p * ps, quint32(p + 1), 4);
         return b;
       }, false},
      {"two rows' overflow chains made one",
       [&] {
         QByteArray b = good;
         const int r1 = overflowPointer("R1");
         b.replace(overflowPointer("R2"), 4, b.mid(r1, 4));
         return b;
       }, false},
      {"interior pages pointing to themselves",
       [&] {
         QByteArray b = good;
         for (int p = 1; p < b.size() / ps; ++p)
           if (b[p * ps] == 0x05) putBe(b, p * ps + 8, quint32(p + 1), 4);
         return b;
       }, false},
      {"every varint all high bits",
       [&] {
         QByteArray b = good;
         for (int p = 1; p < b.size() / ps; ++p)
           if (b[p * ps] == 0x0D)
             for (int i = p * ps + 600; i < (p + 1) * ps; ++i) b[i] = char(0xff);
         return b;
       }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QString source = dir.path() + "/hostile.abs";
    const QString target = dir.path() + "/recovered.abs";
    writeFile(source, k.bytes());
    QFile::remove(target);
    bool threw = false;
    try {
      const RecoveryResult r = recoverDatabaseFile(source, target);
      Database db;
      db.open(target, false);
      EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
      // What was read is the file's own: no row beyond those written.
      EXPECT_LE(db.scalar("SELECT count(*) FROM orderlist").toInt(), 400);
      EXPECT_LE(db.scalar("SELECT count(*) FROM Rejection").toInt(), 2);
      if (QByteArray(k.what).startsWith("overflow")) {
        EXPECT_EQ(db.scalar("SELECT group_concat(doc) FROM Rejection").toString(), "R2");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist").toInt(), 400);
      }
      if (QByteArray(k.what).startsWith("two rows")) {
        // The chain is the first row's: the second, read through it,
        // would come back with the first one's text.
        EXPECT_EQ(db.scalar("SELECT group_concat(doc) FROM Rejection").toString(), "R1");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM Rejection WHERE name = printf('%.6000c', 'y')").toInt(), 1);
      }
      if (QByteArray(k.what).startsWith("page size") || QByteArray(k.what).startsWith("cut")) {
        // The page size is found from the pages; the rows are all there
        // but those of a cut page.
        EXPECT_GE(db.scalar("SELECT count(*) FROM orderlist").toInt(), 380);
      }
      Q_UNUSED(r);
    } catch (const DbError&) {
      threw = true;
    }
    EXPECT_EQ(threw, k.refused);
    EXPECT_EQ(readFile(source), k.bytes());
  }
  // The same file bent at random, a few bytes to a few hundred, most of
  // them where the pages keep their headers, cell pointers and varints:
  // every run ends with a whole new file or a refusal.
  QRandomGenerator random(2027);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    QByteArray b = good;
    const int bends = 1 + int(random.bounded(300));
    for (int i = 0; i < bends; ++i) {
      const int page = int(random.bounded(b.size() / ps));
      const int at = page * ps + (random.bounded(4) ? int(random.bounded(40)) : int(random.bounded(ps)));
      b[at] = char(random.bounded(4) ? random.bounded(256) : (random.bounded(2) ? 0xff : 0x0d));
    }
    const QString source = dir.path() + "/bent.abs";
    const QString target = dir.path() + "/bent-recovered.abs";
    writeFile(source, b);
    QFile::remove(target);
    try {
      recoverDatabaseFile(source, target);
      Database db;
      db.open(target, false);
      ASSERT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
      EXPECT_LE(db.scalar("SELECT count(*) FROM orderlist").toInt(), 400);
    } catch (const DbError&) {
    }
  }
}
