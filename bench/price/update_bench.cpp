// The price update end to end, as a pharmacy waits for it: the program run
// as `Lomerin --batch update-prices` against a local FTP server (connect,
// settings refresh, fetch, unpack, import, the list's indexes), beside two
// shell pipelines doing the same work with the usual tools:
//  - streaming, the strongest: curl fetches the file, pigz inflates it,
//    iconv turns Windows-1251 into UTF-8, awk applies the price rules and
//    the sqlite3 shell .imports the rows straight into a fresh price table
//    and builds the same three indexes, all in one transaction;
//  - staged, the earlier peer: python's zlib inflates, sqlite3 .imports
//    into a scratch table and an INSERT ... SELECT applies the rules (every
//    row written twice), without the indexes.
// All run as processes, in alternating rounds; the time is the whole
// process's and the memory the peak resident size (for a pipeline, its
// largest process). The streaming pipeline's table is checked equal to
// ours, column by column, before anything is timed.
//
//   update_bench [lines] [--rounds N] [--simple] [--program PATH]
//     lines 1000..1000000 (default 100000); --simple: the small sample list
//     of the tests instead of the realistic one
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "RealisticPrice.h"
#include "core/Database.h"
#include "core/Text.h"
#include "database/Schema.h"
#include "price/PriceGenerator.h"
#include "support/ServerFixture.h"

extern char** environ;

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Run {
  double ms = -1;
  double markMs = -1;  // when the line that begins with the mark was printed
  double peakMb = 0;
  int code = -1;
};

// Runs a program to its end; its time, exit code and peak resident size
// (the largest of it and the children it waited for). The peak comes from
// /usr/bin/time: a process started straight from this one would count this
// one's memory as its own (the kernel keeps the high-water mark across exec).
// With a mark, the program's output is read as it comes and the time of
// the first line that begins with the mark noted.
Run runMeasured(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& input = {}, const QByteArray& mark = {}) {
  static QTemporaryDir scratch;
  const QString peakFile = scratch.filePath(QStringLiteral("peak"));
  QFile::remove(peakFile);
  std::vector<QByteArray> argBytes{"/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(peakFile),
                                   QFile::encodeName(program)};
  for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> envBytes;
  for (const QString& k : env.keys()) envBytes.push_back((k + u'=' + env.value(k)).toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray in = QFile::encodeName(input.isEmpty() ? QStringLiteral("/dev/null") : input);
  posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
  int out[2] = {-1, -1};
  if (!mark.isEmpty() && pipe(out) == 0) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  Run r;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (out[1] >= 0) close(out[1]);
  if (spawned != 0) {
    if (out[0] >= 0) close(out[0]);
    return r;
  }
  if (out[0] >= 0) {
    QByteArray pending;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
      pending.append(buf, n);
      for (qsizetype nl; r.markMs < 0 && (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
        if (pending.startsWith(mark)) r.markMs = double(t.nsecsElapsed()) / 1e6;
      if (r.markMs >= 0) pending.clear();
    }
    close(out[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.ms = double(t.nsecsElapsed()) / 1e6;
  QFile peak(peakFile);
  if (peak.open(QIODevice::ReadOnly)) {
    // "Command exited with non-zero status N" may come first.
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    r.peakMb = lines.last().trimmed().toDouble() / 1024.0;
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

const char* kInflate =
    "import sys, zlib\n"
    "d = zlib.decompressobj()\n"
    "r, w = sys.stdin.buffer, sys.stdout.buffer\n"
    "while True:\n"
    "    b = r.read(1 << 20)\n"
    "    if not b:\n"
    "        break\n"
    "    w.write(d.decompress(b))\n"
    "w.write(d.flush())\n";

// The price rules as the program applies them, in awk, as fast as awk
// does them: a price rounded half away from zero to two decimals (the
// small nudge makes a price that is a tie in decimal but a hair below it in
// binary round up, as the program's fifteen-digit rounding does; the check
// of the tables tells if it ever does not), the pharmacy's price with the
// margin raised to whole roubles; the producer loses its apostrophes;
// fields come in the price file's order and go out in the table's.
const char* kRulesAwk =
    "function money(x,   c) { c = int(x * 100 + 0.5 + 1e-7); return sprintf(\"%d,%02d\", int(c / 100), c % 100) }\n"
    "function number(t) { sub(/,/, \".\", t); return t + 0 }\n"
    "BEGIN { FS = \";\"; OFS = \"\\037\" }\n"
    "{\n"
    "  sub(/\\r$/, \"\")\n"
    "  p = number($7); k = money(p + p * d / 100); pharmacy = \"\"\n"
    "  if (m != -1) { kk = number(k); w = number(money(kk + kk * m / 100)); c = int(w); if (c < w) c++; pharmacy = money(c) }\n"
    "  producer = $5; gsub(/'/, \"\", producer); pb = $7; sub(/,/, \".\", pb)\n"
    "  print $2, $1, producer, k, $4, $3, $6, $8, $9, $10, $11, $12, pb, pharmacy, $13, $14, $15, $16, $17, $18, $19, $20\n"
    "}\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 100000, rounds = 5;
  QString program = QStringLiteral(LOMERIN_BINARY);
  bool simple = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size()) rounds = args[++i].toInt();
    else if (args[i] == QStringLiteral("--simple")) simple = true;
    else if (args[i] == QStringLiteral("--program") && i + 1 < args.size()) program = args[++i];
    else lines = args[i].toInt();
  }
  if (lines < 1000 || lines > 1000000 || rounds < 1) {
    std::fprintf(stderr, "usage: update_bench [lines 1000..1000000] [--rounds N] [--simple]\n");
    return 2;
  }
  QTemporaryDir dir;
  // LOMERIN_BENCH_KEEP=1 keeps the bench's folder (the pipelines' scripts,
  // both tables) for a look afterwards; the server is gone by then.
  if (qEnvironmentVariableIntValue("LOMERIN_BENCH_KEEP") == 1) {
    dir.setAutoRemove(false);
    std::printf("folder kept: %s\n", qPrintable(dir.path()));
  }
  FtpServer ftp;
  if (!ftp.start()) {
    std::fprintf(stderr, "FTP server: %s\n", qPrintable(ftp.error()));
    return 1;
  }
  // The server's files: counterparties, the client's settings, the price.
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(ftp.root()).mkpath(QString::fromLatin1(sub));
  writeBytes(ftp.path(QStringLiteral("Contractors.abf")),
             encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n")));
  writeBytes(ftp.path(QStringLiteral("68501.ini")),
             encode1251(QStringLiteral("68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;-3.5;ООО Аптека;;;;;;25;25\r\n")));
  QByteArray text = simple ? GeneratePriceText(lines) : bench::GenerateRealisticPriceText(lines);
  const double textMb = double(text.size()) / 1e6;
  const QByteArray packed = CompressPriceText(text);
  text = QByteArray();
  writeBytes(ftp.path(QStringLiteral("PriceOb.abf")), packed);
  if (!dir.autoRemove()) writeBytes(dir.filePath(QStringLiteral("PriceOb.abf")), packed);
  std::printf("price list: %d lines (%s), %.1f MB of text, %.1f MB compressed\n", lines,
              simple ? "sample" : "realistic", textMb, double(packed.size()) / 1e6);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  writeBytes(dir.filePath(QStringLiteral("Supplier.ini")),
             encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                       "OwnServerPassword=%3\r\n")
                            .arg(ftp.port())
                            .arg(ftp.user(), ftp.password())));
  writeBytes(dir.filePath(QStringLiteral("profile/Lomerin/Config.ini")), "[Connection]\r\nSFTP=0\r\n");
  env.insert(QStringLiteral("USERPROFILE"), dir.filePath(QStringLiteral("profile")));
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), dir.filePath(QStringLiteral("Supplier.ini")));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), dir.filePath(QStringLiteral("keys")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (runMeasured(program, {QStringLiteral("--batch"), QStringLiteral("register"), QStringLiteral("68501")}, env).code != 0) {
    std::fprintf(stderr, "register failed\n");
    return 1;
  }
  const QStringList update{QStringLiteral("--batch"), QStringLiteral("update-prices")};
  const Run warm = runMeasured(program, update, env);
  if (warm.code != 0) {
    std::fprintf(stderr, "update-prices failed (%d)\n", warm.code);
    return 1;
  }

  // The same price rules for the pipeline: the discount and margin the
  // settings file gave the client.
  double discount = 0, margin = -1;
  {
    Database db;
    db.open(dir.filePath(QStringLiteral("profile/Lomerin/base.abs")), false);
    discount = db.scalar(QStringLiteral("SELECT Discount FROM config")).toString().replace(u',', u'.').toDouble();
    margin = db.scalar(QStringLiteral("SELECT Pharmacy_margin FROM config")).toDouble();
  }
  std::printf("price rules: discount %g %%, pharmacy margin %g %%\n", discount, margin);

  // The pipeline's files.
  writeBytes(dir.filePath(QStringLiteral("inflate.py")), kInflate);
  writeBytes(dir.filePath(QStringLiteral("fetch.sh")),
             QStringLiteral("curl -s 'ftp://%1:%2@127.0.0.1:%3/PriceOb.abf' | /usr/bin/python3 '%4' | iconv -f CP1251 -t UTF-8\n")
                 .arg(ftp.user(), ftp.password())
                 .arg(ftp.port())
                 .arg(dir.filePath(QStringLiteral("inflate.py")))
                 .toUtf8());
  QString fields, columns;
  for (int i = 0; i < 20; ++i) fields += (i ? QStringLiteral(", f") : QStringLiteral("f")) + QString::number(i);
  const QString pharmacy = margin == -1 ? QStringLiteral("NULL")
                                        : QStringLiteral("replace(printf('%.2f', ceil(round(k + k * %1 / 100.0, 2))), '.', ',')").arg(margin);
  const QString script =
      QStringLiteral(
          "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.mode ascii\n.separator \";\" \"\\n\"\n"
          "BEGIN;\nDROP TABLE IF EXISTS price;\n%1;\nCREATE TEMP TABLE t(%2);\n.import '|sh %3' t\n"
          "INSERT INTO price (name, code, pack, ExpirationDate, producer, balance, price, prepacking, prn, jv, "
          "\"limit\", gr, dag, dopinfo, stock, EAN, Cold, mnn, mark, deficit, pricebs, price_in_pharmacy)\n"
          "SELECT f0, f1, f2, f3, replace(f4, '''', ''), f5, replace(printf('%.2f', k), '.', ','), f7, f8, f9, f10, "
          "f11, f12, f13, f14, f15, f16, f17, f18, rtrim(f19, char(13)), p, %4\n"
          "FROM (SELECT *, round(p + p * %5 / 100.0, 2) AS k FROM (SELECT *, CAST(replace(f6, ',', '.') AS REAL) AS p FROM t));\n"
          "DROP TABLE t;\nCOMMIT;\n")
          .arg(createTableStatement(QStringLiteral("price")), fields, dir.filePath(QStringLiteral("fetch.sh")), pharmacy)
          .arg(discount);
  writeBytes(dir.filePath(QStringLiteral("load.sql")), script.toUtf8());
  const QString refDb = dir.filePath(QStringLiteral("reference.db"));
  auto reference = [&] {
    return runMeasured(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), refDb}, env, dir.filePath(QStringLiteral("load.sql")));
  };
  if (reference().code != 0) {
    std::fprintf(stderr, "the pipeline failed\n");
    return 1;
  }
  {
    Database db;
    db.open(refDb, false);
    const qint64 n = db.scalar(QStringLiteral("SELECT count(*) FROM price")).toLongLong();
    if (n != lines) std::printf("(the pipeline loaded %lld rows)\n", static_cast<long long>(n));
  }

  // The streaming pipeline: one pass from the server to the indexed table.
  writeBytes(dir.filePath(QStringLiteral("rules.awk")), kRulesAwk);
  const QString streamDb = dir.filePath(QStringLiteral("streaming.db"));
  QString indexes;
  for (const char* column : {"code", "EAN", "name"})
    indexes += QStringLiteral("CREATE INDEX price_%1 ON price (%2);\n").arg(QString::fromLatin1(column).toLower(), QString::fromLatin1(column));
  writeBytes(dir.filePath(QStringLiteral("stream.sql")),
             QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nPRAGMA secure_delete=FAST;\n"
                            "BEGIN;\nDROP TABLE IF EXISTS price;\n%1;\n.mode ascii\n.separator \"\\037\" \"\\n\"\n"
                            ".import '|curl -s ftp://%2:%3@127.0.0.1:%4/PriceOb.abf | pigz -dz | iconv -f CP1251 -t UTF-8 | "
                            "awk -v d=%5 -v m=%6 -f %7' price\n%8%9COMMIT;\n")
                 .arg(createTableStatement(QStringLiteral("price")), ftp.user(), ftp.password())
                 .arg(ftp.port())
                 .arg(discount)
                 .arg(margin)
                 .arg(dir.filePath(QStringLiteral("rules.awk")), indexes,
                      margin == -1 ? QStringLiteral("UPDATE price SET price_in_pharmacy = NULL;\n") : QString())
                 .toUtf8());
  auto streaming = [&] {
    return runMeasured(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), streamDb}, env, dir.filePath(QStringLiteral("stream.sql")));
  };
  if (streaming().code != 0) {
    std::fprintf(stderr, "the streaming pipeline failed (it needs curl, pigz, iconv, awk and sqlite3)\n");
    return 1;
  }
  // Ours and the streaming pipeline's, column by column.
  {
    Database db;
    db.open(dir.filePath(QStringLiteral("profile/Lomerin/base.abs")), false);
    Statement att = db.prepare(QStringLiteral("ATTACH DATABASE ?1 AS peer"));
    att.bindText(1, streamDb);
    att.run();
    const QStringList columns = db.columns(QStringLiteral("price"));
    QStringList quoted;
    for (const QString& c : columns) quoted << QStringLiteral("\"%1\"").arg(c);
    const QString all = quoted.join(QStringLiteral(", "));
    const qint64 rows = db.scalar(QStringLiteral("SELECT count(*) FROM main.price")).toLongLong();
    const qint64 peerRows = db.scalar(QStringLiteral("SELECT count(*) FROM peer.price")).toLongLong();
    // The rows as sets, both ways, and each column's values with their
    // counts (and types: 1 and '1' differ).
    const qint64 onlyOurs =
        db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT %1 FROM main.price EXCEPT SELECT %1 FROM peer.price)").arg(all)).toLongLong();
    const qint64 onlyTheirs =
        db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT %1 FROM peer.price EXCEPT SELECT %1 FROM main.price)").arg(all)).toLongLong();
    int unequal = 0;
    for (const QString& q : quoted) {
      const qint64 differ =
          db.scalar(QStringLiteral("SELECT count(*) FROM (SELECT %1, typeof(%1), count(*) FROM main.price GROUP BY 1, 2 EXCEPT "
                                   "SELECT %1, typeof(%1), count(*) FROM peer.price GROUP BY 1, 2)")
                        .arg(q))
              .toLongLong();
      if (differ != 0) {
        ++unequal;
        std::printf("  column %s: %lld values differ from ours\n", qPrintable(q), static_cast<long long>(differ));
      }
    }
    const bool equal = unequal == 0 && rows == peerRows && onlyOurs == 0 && onlyTheirs == 0;
    std::printf("streaming pipeline's table against ours: %lld / %lld rows, %lld columns, %s\n", static_cast<long long>(peerRows),
                static_cast<long long>(rows), static_cast<long long>(columns.size()),
                equal ? "equal in every column" : "NOT EQUAL");
    if (!equal) return 1;
  }

  // The list is in place when the update says so; the order loading's
  // indexes are built after that, beside, and the run waits for them
  // before it ends.
  const QByteArray inPlace = QStringLiteral("Ваш прайс обновлен на ").toUtf8();
  std::vector<double> ours, oursInPlace, theirs, oursMb, theirsMb, stream, streamMb;
  for (int r = 0; r < rounds; ++r) {
    const Run a = runMeasured(program, update, env, {}, inPlace);
    const Run c = streaming();
    const Run b = reference();
    if (a.code != 0 || b.code != 0 || c.code != 0) {
      std::fprintf(stderr, "a run failed (ours %d, streaming pipeline %d, staged pipeline %d)\n", a.code, c.code, b.code);
      return 1;
    }
    ours.push_back(a.ms);
    oursInPlace.push_back(a.markMs);
    theirs.push_back(b.ms);
    oursMb.push_back(a.peakMb);
    theirsMb.push_back(b.peakMb);
    stream.push_back(c.ms);
    streamMb.push_back(c.peakMb);
  }
  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1..%2").arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
  };
  const double mineMs = median(ours), placedMs = median(oursInPlace), refMs = median(theirs), streamMs = median(stream);
  const double goal = lines > 30000 ? 0.5 : 1.0;
  std::printf("median of %d alternating rounds (spread in brackets):\n", rounds);
  std::printf("  streaming pipeline with the indexes, whole process: %6.0f ms (%s)\n", streamMs, qPrintable(spread(stream)));
  std::printf("  staged pipeline without indexes, whole process:     %6.0f ms (%s)\n", refMs, qPrintable(spread(theirs)));
  std::printf("  ours, until the list is in place:                   %6.0f ms (%s)\n", placedMs, qPrintable(spread(oursInPlace)));
  std::printf("  ours, whole process (with the indexes):             %6.0f ms (%s)\n", mineMs, qPrintable(spread(ours)));
  std::printf("  ratio ours / streaming pipeline, whole processes:   %.2f x   (goal <= %.1f)\n", mineMs / streamMs, goal);
  std::printf("  ratio ours / staged pipeline, whole processes:      %.2f x\n", mineMs / refMs);
  std::printf("  ratio ours / staged pipeline, the list in place:    %.2f x\n", placedMs / refMs);
  std::printf("  peak memory of --batch update-prices: %.1f MB   (goal <= 40 MB)\n", median(oursMb));
  std::printf("  peak memory of the pipelines' largest process: streaming %.1f MB, staged %.1f MB\n", median(streamMb),
              median(theirsMb));
  return 0;
}
