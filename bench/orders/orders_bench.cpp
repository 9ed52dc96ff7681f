// Figures of the orders:
//  - matching an order file of 5,000 lines against a price list of 100,000
//    rows (read, resolve, and the whole "Загрузить из файла");
//  - a 1,000-line order: building its file alone, then the whole send to
//    the local FTP and SFTP test servers (opening, upload, size check,
//    recording).
//   orders_bench [--lines N] [--prices N] [--order N]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderLoading.h"
#include "orders/OrderSending.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Client {
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  Client() {
    ctx.port = &port;
    ctx.workingFolder = dir.path() + QStringLiteral("/work");
    ctx.programFolder = dir.path() + QStringLiteral("/program");
    QDir().mkpath(ctx.workingFolder);
    QDir().mkpath(ctx.programFolder);
    OpenSettings(ctx, WindowGeometry{});
    OpenDatabase(ctx);
  }
};

QString ean(int i) { return QStringLiteral("46%1").arg(i, 11, 10, QLatin1Char('0')); }

void fillPrices(Database& db, int rows) {
  Transaction tr(db);
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance, prepacking, \"limit\", gr, jv, pricebs, "
      "EAN, Cold, mark, deficit) VALUES (?, ?, 'Производитель', '12,30', '01.01.2028', '10', '1', 0, 1, 0, 11.2, ?, "
      "' ', 0, 0)"));
  for (int i = 0; i < rows; ++i) {
    st.reset();
    // Every hundredth barcode is shared by two products.
    st.bindText(1, QStringLiteral("C%1").arg(i)).bindText(2, QStringLiteral("Товар номер %1").arg(i));
    st.bindText(3, ean(i % 100 == 1 ? i - 1 : i));
    st.run();
  }
  tr.commit();
}

// Lines of every kind: known codes, barcodes of one or two products, "~"
// lists, names only, and lines found nowhere.
QStringList orderFile(int lines, int prices) {
  QStringList out;
  for (int i = 0; i < lines; ++i) {
    const int p = int((qint64(i) * 7919) % prices);
    switch (i % 6) {
      case 0: out << QStringLiteral("C%1;Товар;;%2").arg(p).arg(i % 9 + 1); break;
      case 1: out << QStringLiteral("X%1;Чужое;%2;3").arg(i).arg(ean(p)); break;
      case 2: out << QStringLiteral("X%1;Чужое;%2;2").arg(i).arg(ean((p / 100) * 100)); break;
      case 3: out << QStringLiteral("X%1;Чужое;%2~%3;1").arg(i).arg(ean(prices + i)).arg(ean(p)); break;
      case 4: out << QStringLiteral("X%1;Товар номер %2;;4").arg(i).arg(p); break;
      default: out << QStringLiteral("X%1;Нет такого %1;%2;5").arg(i).arg(ean(prices + i)); break;
    }
  }
  return out;
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

void benchMatching(int lines, int prices) {
  Client c;
  fillPrices(c.ctx.db, prices);
  const QString path = c.ctx.workPath(QStringLiteral("zakaz.txt"));
  writeText1251(path, orderFile(lines, prices));

  QElapsedTimer t;
  t.start();
  PriceLookup lookup;
  lookup.load(c.ctx.db);
  const double lookupMs = ms(t);
  t.restart();
  {
    Transaction tr(c.ctx.db);
    RecreateLoadTables(c.ctx.db);
    ReadOrderFile(c.ctx.db, lookup, path);
    const double readMs = ms(t);
    t.restart();
    ResolveOrderLines(c.ctx.db, lookup);
    const double resolveMs = ms(t);
    tr.commit();
    std::printf("matching %d lines against %d prices:\n", lines, prices);
    std::printf("  price indexes made     %8.1f ms   (first load after a new list only)\n", lookupMs);
    std::printf("  file read and matched  %8.1f ms\n", readMs);
    std::printf("  lines resolved         %8.1f ms\n", resolveMs);
  }
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    t.restart();
    LoadOrderFromFile(c.ctx.db, path);
    best = std::min(best, ms(t));
  }
  const LoadCounts n = loadCounts(c.ctx.db);
  std::printf("  whole load (best of 3) %8.1f ms   (indexes in place; limit 500 ms)\n", best);
  std::printf("  lists: load %d, choose %d, candidates %d, rejects %d, no barcode %d\n", n.toLoad, n.toChoose,
              n.candidates, n.rejects, n.noEan);
}

void layOut(const QString& root) {
  QDir(root).mkpath(QStringLiteral("log"));
  QDir(root).mkpath(QStringLiteral("announcement"));
  writeText1251(root + QStringLiteral("/Contractors.abf"), {QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИ\tП\tС")});
  writeText1251(root + QStringLiteral("/68501.ini"),
                {QStringLiteral("68501;0;Московская область;25;20;15;Аптека;0; ;0;ООО Аптека;;;;;;25;25")});
}

void benchSending(int lines, bool overSftp) {
  FtpServer ftp;
  SftpServer sftp;
  Client c;
  SupplierSettings& s = c.ctx.supplier;
  QString root;
  if (overSftp) {
    if (!sftp.start()) {
      std::printf("  SFTP server: %s\n", qPrintable(sftp.error()));
      return;
    }
    s.ownServerSftpAddress = QStringLiteral("127.0.0.1:%1").arg(sftp.port());
    s.ownServerAccount = sftp.user();
    s.ownServerPassword = sftp.password();
    s.ownServerHostKey = sftp.fingerprint();
    root = sftp.root();
  } else {
    if (!ftp.start()) {
      std::printf("  FTP server: %s\n", qPrintable(ftp.error()));
      return;
    }
    s.ownServerFtpHost = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    s.ownServerAccount = ftp.user();
    s.ownServerPassword = ftp.password();
    root = ftp.root();
  }
  c.ctx.sftpChecked = overSftp;
  layOut(root);
  setConfigValue(c.ctx.db, QStringLiteral("RegistrationCode"), QStringLiteral("68501"));
  fillPrices(c.ctx.db, lines);
  {
    Transaction tr(c.ctx.db);
    Statement st = c.ctx.db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, 3, 36.9)"));
    for (int i = 0; i < lines; ++i) {
      st.reset();
      st.bindText(1, QStringLiteral("C%1").arg(i));
      st.run();
    }
    tr.commit();
  }
  CurrentOrderView view;
  QElapsedTimer t;
  t.start();
  view.refresh(c.ctx.db, {});
  const QDateTime when = QDateTime::currentDateTime();
  const QString guid = newOrderGuid();
  QStringList fileLines;
  for (const OrderLine& l : view.lines()) fileLines << orderFileLine(l, when, QStringLiteral("примечание"), guid).text();
  const QByteArray bytes = orderFileBytes(fileLines);
  const double buildMs = ms(t);

  c.port.defaultAnswer = true;
  t.restart();
  const SendOrderResult r = SendOrder(c.ctx, view, QStringLiteral("примечание"));
  const double sendMs = ms(t);
  std::printf("%d-line order over %s (%lld bytes):\n", lines, overSftp ? "SFTP" : "FTP", qint64(bytes.size()));
  std::printf("  view read and file built %8.1f ms\n", buildMs);
  std::printf("  whole send               %8.1f ms   %s\n", sendMs,
              r.sent ? qPrintable(r.fileName) : qPrintable(c.port.messages.join(QStringLiteral(" | "))));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 5000, prices = 100000, order = 1000;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == u"--lines") lines = args[i + 1].toInt();
    if (args[i] == u"--prices") prices = args[i + 1].toInt();
    if (args[i] == u"--order") order = args[i + 1].toInt();
  }
  benchMatching(lines, prices);
  benchSending(order, false);
  benchSending(order, true);
  return 0;
}
