// The database service on a database of 100,000 invoice lines (about the
// size a pharmacy's base.abs reaches): each operation timed over a few
// rounds, the median printed beside its goal (1 s each). Also the check of
// a signed 64 MiB program and the peak memory of the whole run.
//
//   service_bench [--lines N] [--rounds N]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sodium.h>
#include <sys/resource.h>
#include <vector>

#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/UpdateSignature.h"
#include "database/DbService.h"

using namespace lomerin;

namespace {

// Calls the database service directly in this process, with one ClientContext on a temporary
// folder for all operations. After filling the base main keeps a backup outside the working
// folder; the damage cases start from that copy, while the other operations work on whatever the
// one before left. Each operation is timed over the rounds with its preparation outside the clock.
// The signature check and the peak memory follow at the end, so the memory figure covers
// everything before it.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Fifty lines to an invoice, so 100,000 lines make the documents N0 to N1999. A single transaction
// keeps the fill short.
void fill(Database& db, int lines) {
  Transaction tr(db);
  Statement st = db.prepare(
      "INSERT INTO Bills (producer, doc, data, code, name, manufacturer, price, quantity, summ, ExpirationDate, ean, "
      "serial, certificate, nds, cennik_counts, country) VALUES ('Поставщик', ?1, '2026-12-21', ?2, ?3, 'Завод', "
      "12.5, 3, 37.5, '01.01.2028', '4600000000000', 'S1', 'РОСС RU.0001', 10, 1, 'Россия')");
  for (int i = 0; i < lines; ++i) {
    st.reset();
    st.bindText(1, QStringLiteral("N%1").arg(i / 50)).bindText(2, QString::number(100000 + i));
    st.bindText(3, QStringLiteral("Препарат %1 таблетки 10 мг №20").arg(i));
    st.run();
  }
  tr.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 100000, rounds = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QByteArray(argv[i]) == "--lines") lines = QByteArray(argv[++i]).toInt();
    else if (QByteArray(argv[i]) == "--rounds") rounds = QByteArray(argv[++i]).toInt();
  }
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  ctx.port = &port;
  ctx.workingFolder = dir.filePath("work");
  ctx.programFolder = dir.filePath("program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  OpenSettings(ctx, WindowGeometry{});
  if (!OpenDatabase(ctx)) {
    std::fprintf(stderr, "%s\n", port.messages.join("; ").toUtf8().constData());
    return 1;
  }
  fill(ctx.db, lines);
  // Moves what is still in the write-ahead log into the database file; without it the size printed
  // next would miss those pages.
  ctx.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const double mb = QFileInfo(ctx.db.path()).size() / 1048576.0;
  std::printf("database: %d invoice lines, %.1f MB\n", lines, mb);
  const QString kept = dir.filePath("kept");
  BackupDatabase(ctx);
  // Lies outside the working folder, so the cleaning after each round can't touch it and it stays
  // undamaged for every case.
  QFile::copy(ctx.workPath(backupFileName(QDate::currentDate())), kept);

  // A copy with one damaged page of Bills, for the recovery.
  const QString damaged = dir.filePath("damaged");
  int pageSize = ctx.db.scalar("PRAGMA page_size").toInt();
  // dbstat tells which page of the file holds what: this is the 501st leaf page of Bills, a page
  // of rows well inside the table.
  qint64 page = ctx.db.scalar("SELECT pageno FROM dbstat WHERE name = 'Bills' AND pagetype = 'leaf' "
                              "ORDER BY pageno LIMIT 1 OFFSET 500").toLongLong();

  // before may be empty; if set, it runs ahead of every round and is not timed.
  struct Op {
    const char* name;
    std::function<void()> before;
    std::function<bool()> run;
  };
  // Looked up now, while the database is whole; it also holds for the kept copy, whose pages
  // damageAt overwrites.
  const qint64 root = ctx.db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'Bills'").toLongLong();
  // The kept copy with one page overwritten, opened unless it is the first
  // (which the engine cannot open: the repair reads the file's pages).
  auto damageAt = [&](qint64 at) {
    // The connection has to be closed before its file is replaced, and the old file removed, as
    // QFile::copy does not overwrite.
    ctx.db.close();
    QFile::remove(ctx.db.path());
    QFile::copy(kept, ctx.workPath("base.abs"));
    QFile f(ctx.workPath("base.abs"));
    f.open(QIODevice::ReadWrite);
    // SQLite counts pages from 1, so page 3 of 4,096 bytes begins at 8192.
    f.seek((at - 1) * pageSize);
    f.write(QByteArray(pageSize, char(0xA5)));
    f.close();
    if (at != 1) ctx.db.open(ctx.workPath("base.abs"), false);
  };
  auto damage = [&] { damageAt(page); };
  const Op ops[] = {
      {"backup", {}, [&] { return BackupDatabase(ctx); }},
      {"restore", {}, [&] { return RestoreDatabase(ctx, kept); }},
      {"repair (rebuild)", {}, [&] { return RepairDatabase(ctx); }},
      {"repair (damaged page)", damage, [&] { return RepairDatabase(ctx); }},
      {"repair (root page)", [&] { damageAt(root); }, [&] { return RepairDatabase(ctx); }},
      {"repair (first page)", [&] { damageAt(1); }, [&] { return RepairDatabase(ctx); }},
      {"compaction", {}, [&] { return CompactDatabase(ctx); }},
  };
  (void)damaged;
  for (const Op& op : ops) {
    std::vector<double> ms;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
      // In every round, since the repair of the last one has mended the page.
      if (op.before) op.before();
      port.messages.clear();
      QElapsedTimer t;
      t.start();
      // The call stands first, so a failed round does not keep the later ones from running and
      // being timed.
      ok = op.run() && ok;
      ms.push_back(t.nsecsElapsed() / 1e6);
      // The copies of each round (a backup of the same day keeps the first).
      for (const QString& f : QDir(ctx.workingFolder)
                                  .entryList({"base_before_restore_*", "base_damaged_*",
                                              backupFileName(QDate::currentDate()) + "_*"},
                                             QDir::Files))
        QFile::remove(ctx.workPath(f));
    }
    std::printf("%-24s median %7.1f ms   goal  1000 ms%s\n", op.name, median(ms),
                ok ? "" : "   (FAILED)");
  }

  // The check of a signed 64 MiB program.
  sodium_init();
  // A key pair made for this run only, so the check needs no key from outside.
  QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0'), sk(crypto_sign_SECRETKEYBYTES, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  const QString program = dir.filePath("Client.exe");
  {
    QFile f(program);
    f.open(QIODevice::WriteOnly);
    QByteArray piece(1 << 20, 'x');
    // 64 pieces of 1 MiB; the block then closes the file, so that describeFile finds all of it on
    // disk.
    for (int i = 0; i < 64; ++i) f.write(piece);
  }
  QByteArray statement;
  QString error;
  describeFile(program, "Client.exe", "1.9.95", &statement, &error);
  {
    QFile f(signatureNameFor(program));
    f.open(QIODevice::WriteOnly);
    f.write(signStatement(statement, sk));
  }
  std::vector<double> ms;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    // Each round reads the program and its signature file anew by path; the public key is passed
    // as Base64 text.
    ok = verifyFileSignature(program, signatureNameFor(program), QString::fromLatin1(pk.toBase64()),
                             {"Client.exe", "1.9.94"}, &error) && ok;
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("%-24s median %7.1f ms   goal  1000 ms%s\n", "signature check, 64 MiB", median(ms),
              ok ? "" : "   (FAILED)");
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in kilobytes, so one division makes megabytes. It is the highest value
  // of the whole process, not of a single operation.
  std::printf("peak memory              %7.1f MB\n", u.ru_maxrss / 1024.0);
  return 0;
}
