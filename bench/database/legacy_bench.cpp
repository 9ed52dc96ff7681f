// The first start on the earlier client's database b.vt: `Lomerin --batch
// status` as a whole process converts it, at 3,000, 30,000 and 200,000
// invoice lines (a few years of a pharmacy). Beside it the same work done
// by the sqlite3 shell in one script (the tables copied with INSERT ...
// SELECT, the lines numbered with window functions), checked to give the
// same invoice lines, pricing rows and stock records.
//
//   legacy_bench [--lines N,N,...]
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "core/Database.h"

using namespace lomerin;

namespace {

// Times the client's conversion of an old database and checks its result against an independent
// one. For each size convert writes an old base, lets the client convert a copy of it, then has
// the sqlite3 shell run peerScript on the original and compares the digests of the two results.
// The shell can run only second, because its script takes the table definitions from the file the
// client has made. main prints a row for each size and returns 0 only if all the results agreed.
const char* const kBillColumns[] = {"postav", "doc",     "data",   "code",     "name",  "vendor", "price",
                                    "kol",    "summ",    "srokg",  "ean",      "serial", "sert",  "gosprice",
                                    "jnvl",   "proiz",   "proizn", "post",     "nds",   "sumnds10", "sum10",
                                    "sumnds20", "sum20", "summ0",  "gtd"};
// Matched with kBillColumns by position alone: entry n of the old names is copied into entry n
// here, "kol" into "quantity" and "sumnds20" into "nds18". Both lists have 25 names, the count
// passed to joined, so a column must be added or moved in both at the same place.
const char* const kNewBillColumns[] = {
    "producer", "doc", "data", "code", "name", "manufacturer", "price", "quantity", "summ", "ExpirationDate",
    "ean", "serial", "certificate", "gosprice", "jnvl", "PriceManufacturer", "PriceManufacturerNDS",
    "PriceProducer", "nds", "nds10", "SumWithNDS10", "nds18", "SumWithNDS18", "summ0", "gtd"};
// The 40 in the invoice header that writeOldBase inserts is a literal of its own and has to follow
// this.
constexpr int kLinesPerInvoice = 40;

// The prefix goes before every name: postav and doc with "o." give "o.postav,o.doc". The array
// arrives as a bare pointer, so n must not exceed its length.
QString joined(const char* const* names, int n, const char* prefix = "") {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QString::fromLatin1(prefix) + QString::fromLatin1(names[i]);
  return out.join(u',');
}

// b.vt with `lines` invoice lines: invoices of 40 lines, each fifth code
// twice in an invoice (two lots), a pricing row per line and a stock
// record per code, and a year of orders.
void writeOldBase(const QString& path, int lines) {
  Database db;
  db.open(path);
  const QString bills = joined(kBillColumns, 25);
  // Invoice lines and stock have the same 25 columns, since one arg call fills both %1. That is
  // what lets a stock record be copied from a line with a plain SELECT.
  db.exec(QStringLiteral("CREATE TABLE baza (id, OrderDate, OrderTime, quantity, summ, status, message, guid);"
                         "CREATE TABLE bazas (id, Code, Name, Producer, ExpirationDate, Price, quantity, summ, pack, "
                         "balance, prepacking, prn, jv, lim, gr);"
                         "CREATE TABLE Config (regc, pr, region, m50, o50d500, o500, name, filial, kodfilial, skidka, "
                         "datzak, timzak, ver, okr, rceni, prc, autojv, format, jvtype, pname, autoput, autoexp);"
                         "CREATE TABLE Config2 (x);"
                         "CREATE TABLE kontr (id, sname, pname, adr, rs, bk, ks, bik, dir, bux, skl, edit, tip, filial);"
                         "CREATE TABLE nacenka (doc, code, nacenka, procent, cena, pribl, prihod);"
                         "CREATE TABLE nakl (postav, doc, data, kol, summ, dog, ddog, otg, opl, filial);") +
          QStringLiteral("CREATE TABLE nakls (%1); CREATE TABLE prsklad (%1);").arg(bills));
  // All rows go into one transaction; at 200,000 lines a commit per insert would dwarf the
  // conversion being measured.
  Transaction tr(db);
  db.exec(QStringLiteral("INSERT INTO Config (regc, pr, region, name, ver) VALUES ('555', '1', 'Регион', 'Аптека', "
                         "'1.8.2'); INSERT INTO kontr (id, sname) VALUES (1, 'Поставщик')"));
  // The numbered parameters are those that change from line to line. The values stand in the order
  // of kBillColumns, so a change of that list has to be made here too.
  Statement line = db.prepare(QStringLiteral("INSERT INTO nakls (%1) VALUES (?1, ?2, '2024-03-01', ?3, ?4, 'Завод', "
                                             "?5, 3, ?6, '01.01.2027', '4600000000000', ?7, 'РОСС RU.0001', NULL, "
                                             "'0', 10, 11, 12.5, 10, 1.2, 13.2, 0, 0, 0, '')")
                                  .arg(bills));
  Statement stock = db.prepare(QStringLiteral("INSERT INTO prsklad (%1) SELECT %1 FROM nakls WHERE rowid = ?1").arg(bills));
  Statement margin = db.prepare(QStringLiteral("INSERT INTO nacenka VALUES (?1, ?2, 25, 25, ?3, 3, 40)"));
  Statement invoice = db.prepare(QStringLiteral("INSERT INTO nakl VALUES ('Поставщик', ?1, '2024-03-01', 40, 500, "
                                                "'Д-1', '01.01.2024', '01.03.2024', '30', '')"));
  Statement order = db.prepare(QStringLiteral("INSERT INTO baza VALUES (?1, '2024-03-01', '10:00', 3, 90, "
                                              "'Принят!', '', ?2)"));
  for (int i = 0; i < lines; ++i) {
    const QString doc = QStringLiteral("N%1").arg(i / kLinesPerInvoice);
    const int k = i % kLinesPerInvoice;
    // Each fifth line repeats the code of the line before it.
    const int code = 100000 + (i / kLinesPerInvoice) * 13 % 5000 + (k % 5 == 4 ? k - 1 : k);
    line.reset();
    // bindText returns the statement, so the calls chain. The numbers match the parameters of the
    // INSERT above, with the fixed quantity of 3 behind the sum: at k = 4 the price is 14 and the
    // sum 42.
    line.bindText(1, QStringLiteral("Поставщик")).bindText(2, doc).bindText(3, QString::number(code));
    line.bindText(4, QStringLiteral("Препарат %1 таблетки 10 мг №20").arg(code));
    line.bindText(5, QString::number(10 + k)).bindText(6, QString::number(3 * (10 + k)));
    line.bindText(7, QStringLiteral("S%1").arg(i));
    line.run();
    // Positions 4, 9, 14 and so on repeat a code, and stock has one record per code, so a full
    // invoice of 40 lines gives 32 stock records.
    if (k % 5 != 4) {
      stock.reset();
      // Has to be asked right after the line's insert: the stock, margin and header inserts below
      // each change last_insert_rowid.
      stock.bindInt(1, db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong());
      stock.run();
    }
    margin.reset();
    margin.bindText(1, doc).bindText(2, QString::number(code)).bindText(3, QString::number(12.5 + k));
    margin.run();
    // Once per invoice, at its first line, so a last invoice with fewer than 40 lines still gets
    // its header and its order. The orders are numbered from 1.
    if (k == 0) {
      invoice.reset();
      invoice.bindText(1, doc);
      invoice.run();
      order.reset();
      order.bindInt(1, i / kLinesPerInvoice + 1).bindText(2, QStringLiteral("guid-%1").arg(i));
      order.run();
    }
  }
  tr.commit();
}

// The converted invoice tables, in a fixed order, as one digest.
QByteArray digest(const QString& path) {
  Database db;
  db.open(path, false);
  QCryptographicHash h(QCryptographicHash::Sha256);
  // Every query that can return several rows is sorted, with rowid deciding where document and
  // line are equal; otherwise the two files could hold the same rows and still differ in the
  // digest. Columns left out here are not compared.
  for (const char* sql :
       {"SELECT doc, line, code, serial, price, quantity FROM Bills ORDER BY doc, line",
        "SELECT doc, line, code, price, margin FROM margin ORDER BY doc, line, rowid",
        "SELECT doc, line, code, serial FROM storage ORDER BY doc, line, rowid",
        "SELECT doc, producer, summ FROM BillList ORDER BY doc", "SELECT id, status, guid FROM orderlist ORDER BY id",
        "SELECT RegistrationCode, Region, name FROM config"}) {
    Statement st = db.prepare(QString::fromLatin1(sql));
    while (st.next()) {
      // The tab after each field keeps the borders in the digest: "ab", "c" and "a", "bc" would
      // otherwise hash alike.
      for (int c = 0; c < st.columnCount(); ++c) h.addData(st.text(c).toUtf8() + '\t');
      h.addData("\n");
    }
  }
  // The first 16 hex digits, 64 bits, are plenty for telling two results apart.
  return h.result().toHex().left(16);
}

// The same conversion as one script of the sqlite3 shell, into the layout
// the client created (its CREATE statements taken from the converted file).
QString peerScript(const QString& converted, const QString& old) {
  QStringList script;
  {
    Database db;
    db.open(converted, false);
    // Only the tables are taken, not the separate indexes. SQLite's own tables can't be created by
    // hand, and LegacyConversion is not part of the data being compared.
    Statement st = db.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL "
                                             "AND name NOT LIKE 'sqlite%' AND name <> 'LegacyConversion'"));
    while (st.next()) script << st.text(0) + u';';
  }
  const QString bills = joined(kBillColumns, 25, "o.");
  const QString newBills = joined(kNewBillColumns, 25);
  script << QStringLiteral("ATTACH '%1' AS oldbase;").arg(old) << QStringLiteral("BEGIN;")
         << QStringLiteral("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
                           "SELECT * FROM oldbase.baza;")
         << QStringLiteral("INSERT INTO config (RegistrationCode, PriceNumber, Region, name, version) "
                           "SELECT regc, pr, region, name, ver FROM oldbase.Config LIMIT 1;")
         << QStringLiteral("INSERT INTO contractors (id, sname) SELECT id, sname FROM oldbase.kontr;")
         << QStringLiteral("INSERT INTO BillList (producer, doc, data, quantity, summ, contract, DateContract, "
                           "DateOfShipment, PayTime, filial) SELECT * FROM oldbase.nakl;")
         << QStringLiteral("INSERT INTO Bills (%1, line) SELECT %2, row_number() OVER (PARTITION BY o.doc ORDER BY "
                           "o.rowid) FROM oldbase.nakls o;")
                .arg(newBills, bills)
         << QStringLiteral("INSERT INTO margin (doc, code, margin, percent, price, profit, income, line) "
                           "SELECT m.doc, m.code, m.nacenka, m.procent, m.cena, m.pribl, m.prihod, b.line FROM "
                           "(SELECT o.*, o.rowid AS r, row_number() OVER (PARTITION BY doc, code ORDER BY rowid) AS k "
                           "FROM oldbase.nacenka o) m LEFT JOIN "
                           "(SELECT doc, code, line, row_number() OVER (PARTITION BY doc, code ORDER BY line) AS k "
                           "FROM Bills) b ON b.doc = m.doc AND b.code = m.code AND b.k = m.k ORDER BY m.r;")
         << QStringLiteral("INSERT INTO storage (%1, line) SELECT %2, f.line FROM oldbase.prsklad o LEFT JOIN "
                           "(SELECT doc, code, min(line) AS line FROM Bills GROUP BY doc, code) f "
                           "ON f.doc = o.doc AND f.code = o.code ORDER BY o.rowid;")
                .arg(newBills, bills)
         << QStringLiteral("COMMIT;");
  return script.join(u'\n');
}

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// A time of -1 means that this side did not finish, and why then tells the reason. It stays empty
// when the results agree.
struct Run {
  double lomerin = -1, peer = -1;
  bool same = false;
  QString why;
};

Run convert(int lines) {
  Run r;
  QTemporaryDir dir;
  const QString work = dir.filePath(QStringLiteral("profile/Lomerin"));
  QDir().mkpath(work);
  const QString old = dir.filePath(QStringLiteral("b.vt"));
  writeOldBase(old, lines);
  // The client works on a copy, because its b.vt is expected to be gone afterwards, and the
  // sqlite3 shell still needs the original.
  QFile::copy(old, work + QStringLiteral("/b.vt"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("USERPROFILE"), dir.filePath(QStringLiteral("profile")));
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), dir.filePath(QStringLiteral("none.ini")));
  QProcess p;
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral(LOMERIN_BINARY), {QStringLiteral("--batch"), QStringLiteral("status")});
  // The limit is ten minutes. The output is not redirected, so on failure it can be read back and
  // becomes the reason in the table.
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    r.why = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).simplified();
    return r;
  }
  // Taken before the checks, so the time covers only the client's process.
  r.lomerin = seconds(t);
  const QString converted = work + QStringLiteral("/base.abs");
  // An exit code of 0 isn't enough: if b.vt is still in the folder, the client did not take it
  // over, and there is nothing to compare.
  if (QFile::exists(work + QStringLiteral("/b.vt"))) {
    r.why = QStringLiteral("b.vt not converted");
    return r;
  }
  const QString peer = dir.filePath(QStringLiteral("peer.db"));
  const QString script = dir.filePath(QStringLiteral("peer.sql"));
  {
    // The inner block closes the file, so the whole script is on disk before the shell opens it.
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write(peerScript(converted, old).toUtf8());
  }
  QProcess s;
  s.setStandardInputFile(script);
  // Restarted only now, so building and writing the script does not count as the shell's time.
  t.restart();
  s.start(QStringLiteral("sqlite3"), {peer});
  if (!s.waitForFinished(600000) || s.exitCode() != 0) {
    r.why = QStringLiteral("sqlite3: ") + QString::fromUtf8(s.readAllStandardError()).simplified();
    return r;
  }
  r.peer = seconds(t);
  // Both files are read after both times are taken, so the digests cost neither side anything.
  r.same = digest(converted) == digest(peer);
  if (!r.same) r.why = QStringLiteral("the converted tables differ from the shell's");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QList<int> sizes = {3000, 30000, 200000};
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--lines") {
      sizes.clear();
      for (const QByteArray& n : QByteArray(argv[++i]).split(',')) sizes << n.toInt();
    }
  std::printf("%-12s %14s %14s  %s\n", "lines", "Lomerin, s", "sqlite3, s", "same result");
  QHash<int, double> took;
  bool ok = true;
  for (int lines : sizes) {
    const Run r = convert(lines);
    took[lines] = r.lomerin;
    // A difference is remembered, but the remaining sizes still run.
    ok = ok && r.same;
    std::printf("%-12d %14.2f %14.2f  %s%s\n", lines, r.lomerin, r.peer, r.same ? "yes" : "NO ",
                qPrintable(r.why.isEmpty() ? QString() : QStringLiteral(" (") + r.why + u')'));
  }
  // Needs both sizes, which another --lines may leave out, and a positive divisor, as a failed run
  // is stored as -1. With 0.4 s and 4.4 s it prints 11.0; ten times the lines may thus take up to
  // fifteen times as long.
  if (took.contains(3000) && took.contains(30000) && took[3000] > 0)
    std::printf("30,000 lines / 3,000 lines: %.1f ×   goal at most 15 ×\n", took[30000] / took[3000]);
  if (took.contains(200000))
    std::printf("200,000 lines: %.1f s   goal at most 30 s\n", took[200000]);
  // Rests on the equal results alone; the goals for the times are only printed.
  return ok ? 0 : 1;
}
