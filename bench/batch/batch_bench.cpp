// Batch exchanges as whole processes, each beside the standard tools doing
// the same transfer and storing, against the local FTP test server, in
// alternating rounds (medians):
//  - `--batch send-order` of a 1,000-line order beside `curl -T` uploading
//    the very file our run put on the server;
//  - `--batch get-invoices` of one 1,000-line invoice beside `curl` (with
//    the file's DELE) | iconv | tr | sqlite3 .import into a table of the
//    invoice's fields, in one transaction;
//  - `--batch load-order` of a 5,000-line order file against 100,000
//    prices beside the sqlite3 shell reading the same file and looking
//    every line up by code, barcode and name through the same indexes;
//  - and `--batch status`, the floor of any run.
//
//   batch_bench [--rounds N] [--order N] [--invoice N] [--lines N] [--prices N] [--detail] [--hold]
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Database.h"
#include "core/Text.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Plays the client and the standard tools against the same FTP server, as child processes, and
// prints the median times and their ratio. main first writes the server's files and a temporary
// profile, registers and fills the prices; the blocks after it each prepare their own data, time
// both sides within a round and give the collected times to report. They share one Bench, so the
// server's folder and the database carry over from block to block, and the order of the blocks and
// of the steps in a round matters. In the paired blocks a failed run, or a file that is not where
// it should be, ends the program with code 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // The vector came by value, so sorting leaves the caller's rounds in their order. An even count
  // takes the upper of the two middle values: of 1, 2, 3, 4 it gives v[2] = 3. An empty vector
  // gives 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

// What all the runs share. The temporary folder holds the profile, the scripts and the peer's
// database, and is declared first so that it is destroyed last. The helpers take the Bench as
// const; only main changes it, before the first run.
struct Bench {
  QTemporaryDir dir;
  FtpServer ftp;
  // Starts from the caller's environment, so PATH is kept and curl, iconv and sqlite3 are found;
  // main then adds the client's variables.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Must agree with the USERPROFILE that main sets to "profile" in the same folder: the fillers
  // and the sqlite3 shell open this path directly, while the client finds its database by itself.
  QString base() const { return dir.filePath(QStringLiteral("profile/Lomerin/base.abs")); }
  // An empty name gives the root folder with its closing slash. The invoice script relies on that
  // twice: for the listing, and as the prefix it puts before each name found.
  QString url(const QString& name) const {
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4").arg(ftp.user(), ftp.password()).arg(ftp.port()).arg(name);
  }
};

// A program run to its end: the whole process's time in ms, -1 when it failed.
double timed(const Bench& b, const QString& program, const QStringList& args, const QString& input = {}) {
  QProcess p;
  p.setProcessEnvironment(b.env);
  // Output is thrown away, so a child can't stall on a full pipe and no reading of its output gets
  // into the time.
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  // The sqlite3 shell reads its script this way. Without an input file the child's standard input
  // is left as QProcess makes it.
  if (!input.isEmpty()) p.setStandardInputFile(input);
  QElapsedTimer t;
  // Started before the process, so that creating it and loading the program count as well.
  t.start();
  p.start(program, args);
  // The limit is five minutes. A program that could not be started makes waitForFinished return
  // false too, so a missing tool also ends in -1.
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  // Nanoseconds to milliseconds with the fraction kept: 12,500,000 ns gives 12.5.
  return double(t.nsecsElapsed()) / 1e6;
}

// LOMERIN_BINARY has to be a string literal defined by the build, as QStringLiteral takes nothing
// else.
double ours(const Bench& b, const QStringList& args) {
  return timed(b, QStringLiteral(LOMERIN_BINARY), QStringList{QStringLiteral("--batch")} + args);
}
// The exit code is that of the script's last command, so an earlier failure goes unseen here. The
// callers make up for it by looking at the files on the server, or by ending the script with a
// test.
double shell(const Bench& b, const QString& script) { return timed(b, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}); }

// Creates the folders above the file first, so callers may name a path in a folder that does not
// exist yet, as main does with the profile's Config.ini. An existing file is replaced, and a short
// write counts as a failure.
bool writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Two fixed digits and the number padded to eleven make 13 characters: 17 gives 4600000000017. The
// last digit belongs to the counter and is not a computed check digit, so each number has its own
// barcode.
QString ean(int i) { return QStringLiteral("46%1").arg(i, 11, 10, QLatin1Char('0')); }

// Replaces the whole table. Row i has the code C<i>, the name ending in i and the barcode ean(i),
// so one number gives all three keys; orderFileLines builds its lines on that and must follow any
// change here.
void fillPrices(const Bench& b, int rows) {
  Database db;
  db.open(b.base(), false);
  // One transaction for the deletion and all the rows: a commit for each of 100,000 inserts would
  // take far longer.
  Transaction tr(db);
  db.exec(QStringLiteral("DELETE FROM price"));
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance, prepacking, \"limit\", gr, jv, pricebs, "
      "EAN, Cold, mark, deficit) VALUES (?, ?, 'Производитель', '12,30', '01.01.2028', '10', '1', 0, 1, 0, 11.2, ?, "
      "' ', 0, 0)"));
  for (int i = 0; i < rows; ++i) {
    // A statement that has been run has to be reset before it takes new values.
    st.reset();
    st.bindText(1, QStringLiteral("C%1").arg(i)).bindText(2, QStringLiteral("Товар номер %1").arg(i)).bindText(3, ean(i));
    st.run();
  }
  tr.commit();
  // The indexes come after the rows, so the first fill does not have to update three of them at
  // every insert. IF NOT EXISTS matters because main calls this a second time, before the order
  // loading.
  for (const char* index : {"CREATE INDEX IF NOT EXISTS price_code ON price (code)", "CREATE INDEX IF NOT EXISTS price_ean ON price (EAN)",
                            "CREATE INDEX IF NOT EXISTS price_name ON price (name)"})
    db.exec(QString::fromLatin1(index));
}

// Replaces the current order with the codes C0 to C<lines-1>, three of each; 36.9 is three times
// the 12,30 that fillPrices gives every row. The price table needs at least as many rows for each
// code to be found there.
void putOrder(const Bench& b, int lines) {
  Database db;
  db.open(b.base(), false);
  Transaction tr(db);
  db.exec(QStringLiteral("DELETE FROM ordernow"));
  Statement st = db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, 3, 36.9)"));
  for (int i = 0; i < lines; ++i) {
    st.reset();
    st.bindText(1, QStringLiteral("C%1").arg(i));
    st.run();
  }
  tr.commit();
}

// The order files on the server, wherever the sending put them.
QStringList orderFiles(const Bench& b) {
  QStringList out;
  for (QDirIterator it(b.ftp.root(), {QStringLiteral("*.zak")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    out << it.next();
  return out;
}

// One document's lines: 31 fields separated by tabs, in code page 1251. The bills table of the
// peer has 31 columns for this reason, so a field added here needs a column there.
QByteArray invoiceText(const QString& doc, int lines) {
  QStringList out;
  for (int i = 0; i < lines; ++i) {
    const double psn = 10 + (i * 37) % 9000 + 0.37;
    const double ps0 = psn / 1.1;
    QStringList f = {doc, QString::number(100000 + i), "15.12.2026", QStringLiteral("Товар номер %1 таб. N20").arg(i),
                     "Фарм'Завод", QString::number(psn, 'f', 2), QString::number(1 + i % 7),
                     QString::number(psn * (1 + i % 7), 'f', 2), "01.01.2029", "4600000000017", "SER" + QString::number(i),
                     "РОСС RU.001", QString::number(psn * 0.9, 'f', 2), i % 5 == 0 ? "1" : "0",
                     QString::number(psn * 0.9, 'f', 2), QString::number(ps0 * 0.9, 'f', 2), QString::number(ps0, 'f', 2),
                     "10", "1.00", "11.00", " ", " ", " ", "10130000/01", "Д-15", "01.01.2026", "16.12.2026", "30 дней",
                     "ФармОпт", "Филиал Север", "Германия"};
    out << f.join(u'\t');
  }
  // join puts line ends only between the lines, so the last one gets its own here.
  return encode1251(out.join("\r\n") + "\r\n");
}

// Lines of every kind: known codes, barcodes, names only, and lines found nowhere.
QStringList orderFileLines(int lines, int prices) {
  QStringList out;
  for (int i = 0; i < lines; ++i) {
    const int p = int((qint64(i) * 7919) % prices);
    // The columns are code, name, barcode, quantity. In turn a line can be found by its code
    // alone, by its barcode alone, by its name alone, or not at all, so each way of looking up
    // gets a quarter of the file.
    switch (i % 4) {
      case 0: out << QStringLiteral("C%1;Товар;;%2").arg(p).arg(i % 9 + 1); break;
      case 1: out << QStringLiteral("X%1;Чужое;%2;3").arg(i).arg(ean(p)); break;
      case 2: out << QStringLiteral("X%1;Товар номер %2;;4").arg(i).arg(p); break;
      default: out << QStringLiteral("X%1;Нет такого %1;%2;5").arg(i).arg(ean(prices + i)); break;
    }
  }
  return out;
}

void report(const char* what, const std::vector<double>& mine, const std::vector<double>& theirs, const char* peer,
            double goal) {
  const double a = median(mine), b = median(theirs);
  std::printf("%s\n  ours %7.1f ms, %s %7.1f ms: %.2f x   (goal <= %.1f x)\n", what, a, peer, b, a / b, goal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 7, order = 1000, invoice = 1000, lines = 5000, prices = 100000;
  const QStringList args = app.arguments();
  const bool detail = args.contains(QStringLiteral("--detail"));  // the server's commands, one a line
  for (int i = 1; i + 1 < args.size(); ++i) {
    // The value is the argument after the name. Text that is no number reads as 0 and is raised to
    // 1, so "--rounds x" means one round, and the medians have at least one value.
    const int v = args[i + 1].toInt();
    if (args[i] == u"--rounds") rounds = std::max(1, v);
    else if (args[i] == u"--order") order = std::max(1, v);
    else if (args[i] == u"--invoice") invoice = std::max(1, v);
    else if (args[i] == u"--lines") lines = std::max(1, v);
    else if (args[i] == u"--prices") prices = std::max(1, v);
  }
  Bench b;
  if (!b.ftp.start()) {
    std::fprintf(stderr, "FTP server: %s\n", qPrintable(b.ftp.error()));
    return 1;
  }
  // The curl commands below create no folders on the server, so the log folder has to be there
  // before they append to a file in it.
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(b.ftp.root()).mkpath(QString::fromLatin1(sub));
  writeBytes(b.ftp.path(QStringLiteral("Contractors.abf")),
             encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n")));
  // 68501 ties several places together: it names this settings file, is the number given to
  // register, ends the invoices' names and names the log on the server. Change it in all of them
  // or in none.
  writeBytes(b.ftp.path(QStringLiteral("68501.ini")),
             encode1251(QStringLiteral("68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;0;ООО Аптека;;;;;;25;25\r\n")));
  // Can be written only once the server runs, as it carries the port, user and password the server
  // reports.
  writeBytes(b.dir.filePath(QStringLiteral("Supplier.ini")),
             encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\nOwnServerPassword=%3\r\n")
                            .arg(b.ftp.port())
                            .arg(b.ftp.user(), b.ftp.password())));
  writeBytes(b.dir.filePath(QStringLiteral("profile/Lomerin/Config.ini")), "[Connection]\r\nSFTP=0\r\n");
  // From here on each child gets these paths within the temporary folder in place of the user's
  // own profile. They have to be set before the first call of ours.
  b.env.insert(QStringLiteral("USERPROFILE"), b.dir.filePath(QStringLiteral("profile")));
  b.env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), b.dir.filePath(QStringLiteral("Supplier.ini")));
  b.env.insert(QStringLiteral("LOMERIN_KEY_DIR"), b.dir.filePath(QStringLiteral("keys")));
  // Qt's offscreen platform needs no display, so the runs also work on a machine without one.
  b.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Comes before the fills: fillPrices and putOrder begin with a DELETE and create no tables
  // themselves, so the tables must exist by then.
  if (ours(b, {QStringLiteral("register"), QStringLiteral("68501")}) < 0) {
    std::fprintf(stderr, "register failed\n");
    return 1;
  }
  // Enough rows for every code of the order as well: with --prices 10 and --order 1000 it writes
  // 1,000. The order loading later fills the table again with exactly the number asked for.
  fillPrices(b, std::max(prices, order));
  if (args.contains(QStringLiteral("--hold"))) {
    // For a look by hand (a profiler, strace): the server and the profile
    // stay until standard input ends.
    b.dir.setAutoRemove(false);
    std::printf("export USERPROFILE=%s LOMERIN_SUPPLIER_INI=%s LOMERIN_KEY_DIR=%s QT_QPA_PLATFORM=offscreen  # server root %s\n",
                qPrintable(b.env.value(QStringLiteral("USERPROFILE"))), qPrintable(b.env.value(QStringLiteral("LOMERIN_SUPPLIER_INI"))),
                qPrintable(b.env.value(QStringLiteral("LOMERIN_KEY_DIR"))), qPrintable(b.ftp.root()));
    // The next loop blocks, and text going to a pipe would stay in the buffer until the program
    // ends.
    std::fflush(stdout);
    char c;
    // Throws away what is typed and leaves at the end of input. Returning earlier would destroy
    // the Bench and its server.
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    return 0;
  }
  const QString logLine = b.dir.filePath(QStringLiteral("log.txt"));
  writeBytes(logLine, encode1251(QStringLiteral("04.01.2027 10:00:00 Отправка заказа: 1000 позиций\r\n")));
  std::printf("median of %d alternating rounds, whole processes against the local FTP test server\n", rounds);

  // The floor: a run that opens the working folder and its database.
  {
    std::vector<double> mine;
    for (int r = 0; r < rounds; ++r) mine.push_back(ours(b, {QStringLiteral("status")}));
    std::printf("--batch status\n  ours %7.1f ms (the floor of every run)\n", median(mine));
  }

  // Sending: ours, then curl uploading the file ours sent.
  {
    std::vector<double> mine, theirs, same;
    QStringList sendCommands;
    const QString copy = b.dir.filePath(QStringLiteral("order.zak"));
    for (int r = 0; r < rounds; ++r) {
      // Clears what an earlier round left, so that the one file expected after the send can only
      // be the one just sent.
      for (const QString& f : orderFiles(b)) QFile::remove(f);
      // Written anew in each round, so that every send starts from the same order whatever the
      // last one did to the table.
      putOrder(b, order);
      // The server's list of commands keeps growing; the count taken before the run lets mid cut
      // out just the commands of this run.
      const qsizetype before = b.ftp.commands().size();
      const double a = ours(b, {QStringLiteral("send-order"), QStringLiteral("--yes")});
      if (r == 0) sendCommands = b.ftp.commands().mid(before);
      const QStringList sent = orderFiles(b);
      if (a < 0 || sent.size() != 1) {
        std::fprintf(stderr, "send-order failed (%d files on the server)\n", int(sent.size()));
        return 1;
      }
      // Copied in the first round only, as QFile::copy does not overwrite. All later rounds upload
      // these same bytes with curl.
      if (r == 0) QFile::copy(sent.front(), copy);
      QFile::remove(sent.front());
      const double c = shell(b, QStringLiteral("curl -s -S -T '%1' '%2'").arg(copy, b.url(QStringLiteral("peer.zak"))));
      if (c < 0 || !QFile::exists(b.ftp.path(QStringLiteral("peer.zak")))) {
        std::fprintf(stderr, "curl's upload failed\n");
        return 1;
      }
      QFile::remove(b.ftp.path(QStringLiteral("peer.zak")));
      // The same work in one curl process on one connection: the
      // client's settings and counterparties fetched, the announcement
      // asked for, the order put under a temporary name and renamed, a line
      // appended to the pharmacy's log on the server.
      const double w = shell(b, QStringLiteral("curl -s '%1' -o /dev/null --next '%2' -o /dev/null --next -I '%3' -o /dev/null "
                                               "--next -T '%4' '%5' -Q '-RNFR .peer.zak.part' -Q '-RNTO peer.zak' "
                                               "--next -T '%6' --append '%7'; test -f '%8'")
                                    .arg(b.url(QStringLiteral("Contractors.abf")), b.url(QStringLiteral("68501.ini")),
                                         b.url(QStringLiteral("announcement/68501")), copy, b.url(QStringLiteral(".peer.zak.part")),
                                         logLine, b.url(QStringLiteral("log/68501")), b.ftp.path(QStringLiteral("peer.zak"))));
      if (w < 0) {
        std::fprintf(stderr, "curl's same-work send failed\n");
        return 1;
      }
      QFile::remove(b.ftp.path(QStringLiteral("peer.zak")));
      mine.push_back(a);
      theirs.push_back(c);
      same.push_back(w);
    }
    report(qPrintable(QStringLiteral("--batch send-order of %1 lines (%2 bytes)").arg(order).arg(QFileInfo(copy).size())), mine, theirs,
           "curl -T", 2.0);
    std::printf("  the same work in one curl process (settings, counterparties, announcement, upload and rename, log): %.1f ms: "
                "ours %.2f x\n", median(same), median(mine) / median(same));
    std::printf("  the server's commands of our send: %lld\n", static_cast<long long>(sendCommands.size()));
    if (detail) std::printf("    %s\n", qPrintable(sendCommands.join(QStringLiteral("\n    "))));
  }

  // Invoices: a fresh document each round, so that each is stored anew.
  {
    std::vector<double> mine, theirs, same;
    QStringList invoiceCommands;
    // One database for both pipelines and all rounds, so the bills table keeps growing; the count
    // after the loop depends on it.
    const QString peerDb = b.dir.filePath(QStringLiteral("peer.db"));
    QStringList fields;
    for (int i = 0; i < 31; ++i) fields << QStringLiteral("f%1").arg(i);
    // The same work: settings, counterparties and the announcement, the
    // listing of the pharmacy's invoices, then each one fetched, deleted,
    // stored, and a line appended to the log on the server.
    writeBytes(b.dir.filePath(QStringLiteral("same.sh")),
               QStringLiteral("curl -s '%1' -o /dev/null --next '%2' -o /dev/null --next -I '%3' -o /dev/null --next -l '%4' -o '%5'\n"
                              "for name in $(grep '\\.68501' '%5'); do\n"
                              "  curl -s -S \"%4$name\" -Q \"-DELE $name\" | iconv -f CP1251 -t UTF-8 | tr -d '\\r' > '%6'\n"
                              "  sqlite3 -batch '%7' 'PRAGMA journal_mode=WAL' 'PRAGMA synchronous=NORMAL' 'BEGIN' '.mode ascii' "
                              "'.separator \"\\t\" \"\\n\"' \".import '%6' bills\" 'COMMIT' > /dev/null || exit 1\n"
                              "done\n"
                              "curl -s -T '%8' --append '%9'\n")
                   .arg(b.url(QStringLiteral("Contractors.abf")), b.url(QStringLiteral("68501.ini")),
                        b.url(QStringLiteral("announcement/68501")), b.url(QString()), b.dir.filePath(QStringLiteral("list.txt")),
                        b.dir.filePath(QStringLiteral("bill.txt")), peerDb, logLine, b.url(QStringLiteral("log/68501")))
                   .toUtf8());
    // Read by the sqlite3 shell from standard input. This script creates the table, so it has to
    // run before same.sh, which only imports: .import into a missing table would take the first
    // line as column names. Rows end at the line feed alone, so tr removes the carriage return
    // that would stay in the last field.
    writeBytes(b.dir.filePath(QStringLiteral("bills.sql")),
               QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nCREATE TABLE IF NOT EXISTS bills(%1);\nBEGIN;\n"
                              ".mode ascii\n.separator \"\\t\" \"\\n\"\n.import '|curl -s -S %2 -Q \"-DELE peer.68501\" | iconv -f CP1251 -t UTF-8 | tr -d \"\\r\"' bills\n"
                              "COMMIT;\n")
                   .arg(fields.join(QStringLiteral(", ")), b.url(QStringLiteral("peer.68501")))
                   .toUtf8());
    for (int r = 0; r < rounds; ++r) {
      const QByteArray text = invoiceText(QStringLiteral("БН-%1").arg(r + 1), invoice);
      // Round 0 gives N000001.68501. The ending marks the invoice as this pharmacy's, and same.sh
      // picks names from the listing by it.
      const QString name = QStringLiteral("N%1.68501").arg(r + 1, 6, 10, QLatin1Char('0'));
      writeBytes(b.ftp.path(name), text);
      const qsizetype before = b.ftp.commands().size();
      const double a = ours(b, {QStringLiteral("get-invoices")});
      if (r == 0) invoiceCommands = b.ftp.commands().mid(before);
      // A command that returns success but leaves the file on the server has not done the whole
      // transfer, so both are checked.
      if (a < 0 || QFile::exists(b.ftp.path(name))) {
        std::fprintf(stderr, "get-invoices failed\n");
        return 1;
      }
      writeBytes(b.ftp.path(QStringLiteral("peer.68501")), text);
      const double c = timed(b, QStringLiteral("sqlite3"), {QStringLiteral("-batch"), peerDb}, b.dir.filePath(QStringLiteral("bills.sql")));
      if (c < 0 || QFile::exists(b.ftp.path(QStringLiteral("peer.68501")))) {
        std::fprintf(stderr, "the invoice pipeline failed\n");
        return 1;
      }
      // The first pipeline deleted the file, so the same bytes go back for the second one.
      writeBytes(b.ftp.path(QStringLiteral("peer.68501")), text);
      // The listing should give this script one name only: our own invoice was deleted above, and
      // 68501.ini has no dot before the number, so grep passes it by.
      const double w = timed(b, QStringLiteral("/bin/sh"), {b.dir.filePath(QStringLiteral("same.sh"))});
      if (w < 0 || QFile::exists(b.ftp.path(QStringLiteral("peer.68501")))) {
        std::fprintf(stderr, "the same-work invoice pipeline failed\n");
        return 1;
      }
      mine.push_back(a);
      theirs.push_back(c);
      same.push_back(w);
    }
    {
      Database db;
      db.open(peerDb, false);
      const qint64 n = db.scalar(QStringLiteral("SELECT count(*) FROM bills")).toLongLong();
      // Each round stores the invoice twice, once per pipeline: 7 rounds of 1,000 lines make
      // 14,000. A different count is only printed and does not stop the run.
      if (n != 2 * qint64(invoice) * rounds) std::printf("  (the pipeline stored %lld lines)\n", static_cast<long long>(n));
    }
    report(qPrintable(QStringLiteral("--batch get-invoices of one %1-line invoice").arg(invoice)), mine, theirs,
           "curl | iconv | tr | sqlite3", 1.5);
    std::printf("  the same work (settings, counterparties, announcement, listing, fetch and delete, store, log): %.1f ms: "
                "ours %.2f x\n", median(same), median(mine) / median(same));
    std::printf("  the server's commands of our fetch: %lld\n", static_cast<long long>(invoiceCommands.size()));
    if (detail) std::printf("    %s\n", qPrintable(invoiceCommands.join(QStringLiteral("\n    "))));
  }

  // Order loading: the same file matched by the program and by indexed look-ups.
  {
    // Exactly this many rows: orderFileLines counts on numbers from prices upwards being unknown,
    // and the fill at the start may have written more for the order.
    fillPrices(b, prices);
    const QString file = b.dir.filePath(QStringLiteral("zakaz.txt"));
    writeText1251(file, orderFileLines(lines, prices));
    const QString lookups = b.dir.filePath(QStringLiteral("lookups.sql"));
    // coalesce takes the first look-up that finds something: code, then barcode, then name.
    // count(code) skips the lines without a match, so 5,000 lines against 100,000 prices give 3750
    // and 1250. The tables are temporary and go with the connection, so each round starts again on
    // an unchanged database.
    writeBytes(lookups, QStringLiteral(
                            "CREATE TEMP TABLE o(code, name, ean, quantity);\n.mode ascii\n.separator \";\" \"\\n\"\n"
                            ".import '|iconv -f CP1251 -t UTF-8 %1 | tr -d \"\\r\"' o\n"
                            "CREATE TEMP TABLE found AS SELECT o.rowid AS line, coalesce(\n"
                            "  (SELECT p.code FROM price p WHERE p.code = o.code),\n"
                            "  (SELECT p.code FROM price p WHERE o.ean <> '' AND p.EAN = o.ean),\n"
                            "  (SELECT p.code FROM price p WHERE p.name = o.name)) AS code FROM o;\n"
                            "SELECT count(code), count(*) - count(code) FROM found;\n")
                            .arg(file)
                            .toUtf8());
    std::vector<double> mine, theirs;
    for (int r = 0; r < rounds; ++r) {
      const double a = ours(b, {QStringLiteral("load-order"), file});
      const double c = timed(b, QStringLiteral("sqlite3"), {QStringLiteral("-batch"), b.base()}, lookups);
      if (a < 0 || c < 0) {
        std::fprintf(stderr, "a load failed (ours %.0f, look-ups %.0f)\n", a, c);
        return 1;
      }
      mine.push_back(a);
      theirs.push_back(c);
    }
    report(qPrintable(QStringLiteral("--batch load-order of %1 lines against %2 prices").arg(lines).arg(prices)), mine, theirs,
           "sqlite3's indexed look-ups", 1.5);
  }
  return 0;
}
