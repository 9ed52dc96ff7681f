// Figures of the orders:
//  - matching an order file of 5,000 lines against a price list of 100,000
//    rows: the index build after a new list, `--batch load-order` as a
//    whole process, and in the window's process the whole "Загрузить из
//    файла", its parts and the five lists it shows, medians of the rounds;
//  - a 1,000-line order: building its file alone, then the whole send to
//    the local FTP and SFTP test servers (opening, upload, size check,
//    recording).
//   orders_bench [--lines N] [--prices N] [--order N] [--rounds N]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchClient.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderLoading.h"
#include "orders/OrderSending.h"
#include "price/PriceImport.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

using Client = BenchClient;

// "46" and the number padded to 11 digits make 13 characters: 7919 becomes 4600000007919.
QString ean(int i) { return QStringLiteral("46%1").arg(i, 11, 10, QLatin1Char('0')); }

// Every hundredth barcode is shared by two products.
QString eanOfProduct(int i) { return ean(i % 100 == 1 ? i - 1 : i); }

// Fills the price table directly, without an import, for the sending figures. Codes run from C0 to
// C(rows - 1), and benchSending relies on that when it orders the same codes.
void fillPrices(Database& db, int rows) {
  Transaction tr(db);
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance, prepacking, \"limit\", gr, jv, pricebs, "
      "EAN, Cold, mark, deficit) VALUES (?, ?, 'Производитель', '12,30', '01.01.2028', '10', '1', 0, 1, 0, 11.2, ?, "
      "' ', 0, 0)"));
  for (int i = 0; i < rows; ++i) {
    st.reset();
    st.bindText(1, QStringLiteral("C%1").arg(i)).bindText(2, QStringLiteral("Товар номер %1").arg(i));
    st.bindText(3, eanOfProduct(i));
    st.run();
  }
  tr.commit();
}

// The same products as a supplier's price text, for the import.
QByteArray priceText(int rows) {
  // The reserve of 120 characters a row keeps the text from being reallocated again and again
  // while it grows. In the pattern, %1 stands twice and a single arg fills both places.
  QString text;
  text.reserve(qsizetype(rows) * 120);
  for (int i = 0; i < rows; ++i)
    text += QStringLiteral("Товар номер %1;C%1;уп;01.01.2028;Производитель;10;11.2;1;1;0;0;1;;;;%2; ; ;0;0\r\n")
                .arg(i)
                .arg(eanOfProduct(i));
  return encode1251(text);
}

// Lines of every kind: known codes, barcodes of one or two products, "~"
// lists, names only, and lines found nowhere.
QStringList orderFile(int lines, int prices) {
  QStringList out;
  for (int i = 0; i < lines; ++i) {
    const int p = int((qint64(i) * 7919) % prices);
    switch (i % 6) {
      case 0: out << QStringLiteral("C%1;Товар;;%2").arg(p).arg(i % 9 + 1); break;
      // ean(p) follows the sharing rule of eanOfProduct: when p ends in 00 both p and p + 1 carry
      // it, and when p ends in 01 no product does. So a few of these lines turn out ambiguous or
      // unmatched.
      case 1: out << QStringLiteral("X%1;Чужое;%2;3").arg(i).arg(ean(p)); break;
      // Rounding p down to a hundred picks a shared barcode: p = 15,838 gives ean(15800), carried
      // by products 15800 and 15801.
      case 2: out << QStringLiteral("X%1;Чужое;%2;2").arg(i).arg(ean((p / 100) * 100)); break;
      // Products are numbered below `prices`, so ean(prices + i) belongs to none of them, and a
      // match can come only from the second barcode of the list.
      case 3: out << QStringLiteral("X%1;Чужое;%2~%3;1").arg(i).arg(ean(prices + i)).arg(ean(p)); break;
      case 4: out << QStringLiteral("X%1;Товар номер %2;;4").arg(i).arg(p); break;
      default: out << QStringLiteral("X%1;Нет такого %1;%2;5").arg(i).arg(ean(prices + i)); break;
    }
  }
  return out;
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Takes its own copy to sort, so the caller's order is kept. With an even count the upper of the
// two middle values is returned, and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// `Lomerin --batch load-order FILE` as a whole process; -1 when it failed.
double batchLoad(const Client& c, const QString& file) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("USERPROFILE"), c.profile());
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), c.dir.path() + QStringLiteral("/Supplier.ini"));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), c.dir.path() + QStringLiteral("/keys"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral(LOMERIN_BINARY), {QStringLiteral("--batch"), QStringLiteral("load-order"), file});
  // A run longer than two minutes, or one ending with a non-zero code, gives -1 instead of a time.
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
  return ms(t);
}

void benchMatching(int lines, int prices, int rounds) {
  const int goal = prices > 300000 ? 1500 : 500;
  Client c;
  const QString file = c.ctx.workPath(QStringLiteral("zakaz.txt"));
  writeText1251(file, orderFile(lines, prices));
  // batchLoad names this file to the child through LOMERIN_SUPPLIER_INI, so it must exist before
  // the first batch run. It holds just an empty section.
  QFile ini(c.dir.path() + QStringLiteral("/Supplier.ini"));
  ini.open(QIODevice::WriteOnly);
  ini.write("[Supplier]\r\n");
  ini.close();

  // A new list as the update brings it: the import, and the indexes built
  // beside the window once it has committed.
  {
    QFile f(c.ctx.workPath(QStringLiteral("Price.txt")));
    f.open(QIODevice::WriteOnly);
    f.write(priceText(prices));
  }
  QElapsedTimer t;
  t.start();
  if (!ImportPriceFile(c.ctx)) {
    std::printf("import failed: %s\n", qPrintable(c.port.messages.join(QStringLiteral(" | "))));
    return;
  }
  const double importMs = ms(t);
  t.restart();
  // Blocks until the work beside the window has finished. The clock was restarted after the import
  // returned, so only the remaining wait is counted, not any indexing that overlapped the import.
  c.ctx.db.waitBeside();
  const double indexMs = ms(t);
  std::printf("matching %d lines against %d prices:\n", lines, prices);
  std::printf("  new list imported          %8.1f ms\n", importMs);
  std::printf("  its indexes built beside   %8.1f ms   (after the import, while the list is shown)\n", indexMs);

  // The batch run right after the new list, then again.
  c.ctx.db.close();
  // The batch processes run while this process has its database closed; it is opened again once
  // they are done. The first run is kept apart from the median because it directly follows the new
  // list.
  const double first = batchLoad(c, file);
  std::vector<double> again;
  for (int r = 0; r < rounds; ++r) again.push_back(batchLoad(c, file));
  std::printf("  --batch load-order, whole process: first after the new list %.0f ms, then median %.0f ms of %d"
              "   (goal <= %d ms)\n",
              first, median(again), rounds, goal);
  OpenDatabase(c.ctx);

  // In the window's process: the whole "Загрузить из файла", its parts,
  // and the five lists it shows afterwards.
  std::vector<double> whole, lookup, read, resolve, lists;
  for (int r = 0; r < rounds; ++r) {
    t.restart();
    LoadOrderFromFile(c.ctx.db, file);
    whole.push_back(ms(t));
    t.restart();
    // Inside the loop this name hides the int parameter `prices`. The lookup is loaded before the
    // parts below, because both reading and resolving take it.
    PriceLookup prices;
    prices.load(c.ctx.db);
    lookup.push_back(ms(t));
    {
      // Reading and resolving share one transaction, and the tables are recreated first because
      // the whole load above has just used them. The commit comes after the last clock reading, so
      // neither part includes it.
      Transaction tr(c.ctx.db);
      t.restart();
      RecreateLoadTables(c.ctx.db);
      ReadOrderFile(c.ctx.db, prices, file);
      read.push_back(ms(t));
      t.restart();
      ResolveOrderLines(c.ctx.db, prices);
      resolve.push_back(ms(t));
      tr.commit();
    }
    t.restart();
    // Only the time of these calls matters, so their results are dropped, except that the first
    // choice supplies the code and name for the candidate list. With no choices, that list is
    // skipped.
    const auto choices = choiceList(c.ctx.db);
    loadList(c.ctx.db);
    if (!choices.empty()) candidateList(c.ctx.db, choices.front().code, choices.front().name);
    rejectList(c.ctx.db);
    noEanList(c.ctx.db);
    lists.push_back(ms(t));
  }
  const LoadCounts n = loadCounts(c.ctx.db);
  std::printf("  in the window, medians of %d runs:\n", rounds);
  std::printf("    whole \"Загрузить из файла\" %8.1f ms\n", median(whole));
  std::printf("    price lookups prepared   %8.1f ms\n", median(lookup));
  std::printf("    file read and matched    %8.1f ms\n", median(read));
  std::printf("    lines resolved           %8.1f ms\n", median(resolve));
  std::printf("    the five lists shown     %8.1f ms   (each refresh of the window)\n", median(lists));
  std::printf("  lists: load %d, choose %d, candidates %d, rejects %d, no barcode %d\n", n.toLoad, n.toChoose,
              n.candidates, n.rejects, n.noEan);
}

// Lays out the server's directory before anything is sent. The name 68501.ini corresponds to the
// RegistrationCode that benchSending stores in the client's database.
void layOut(const QString& root) {
  QDir(root).mkpath(QStringLiteral("log"));
  QDir(root).mkpath(QStringLiteral("announcement"));
  writeText1251(root + QStringLiteral("/Contractors.abf"), {QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИ\tП\tС")});
  writeText1251(root + QStringLiteral("/68501.ini"),
                {QStringLiteral("68501;0;Московская область;25;20;15;Аптека;0; ;0;ООО Аптека;;;;;;25;25")});
}

void benchSending(int lines, bool overSftp) {
  // Both servers are constructed but only the chosen one is started. Being declared before the
  // client, they are destroyed after it.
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
    // Port, account, fingerprint and root are taken from the server after it has started, and the
    // client is given the fingerprint of this very server as the host key.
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
    // Orders every product that fillPrices has just stored, 3 of each. The sum 36.9 is 3 x the
    // list price of 12,30.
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
  // The view must be refreshed after the order rows are committed: the file lines are built from
  // it here, and SendOrder receives the same view.
  view.refresh(c.ctx.db, {});
  const QDateTime when = QDateTime::currentDateTime();
  const QString guid = newOrderGuid();
  QStringList fileLines;
  for (const OrderLine& l : view.lines()) fileLines << orderFileLine(l, when, QStringLiteral("примечание"), guid).text();
  // These bytes serve the build time and the printed size only; SendOrder is handed the view, not
  // this file.
  const QByteArray bytes = orderFileBytes(fileLines);
  const double buildMs = ms(t);

  c.port.defaultAnswer = true;
  t.restart();
  const SendOrderResult r = SendOrder(c.ctx, view, QStringLiteral("примечание"));
  const double sendMs = ms(t);
  std::printf("%d-line order over %s (%lld bytes):\n", lines, overSftp ? "SFTP" : "FTP", qint64(bytes.size()));
  std::printf("  view read and file built %8.1f ms\n", buildMs);
  // The last column is the file name on success, otherwise the messages collected by the port. The
  // strings behind qPrintable live until the printf call ends, so the pointers hold for its
  // duration.
  std::printf("  whole send               %8.1f ms   %s\n", sendMs,
              r.sent ? qPrintable(r.fileName) : qPrintable(c.port.messages.join(QStringLiteral(" | "))));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 5000, prices = 100000, order = 1000, rounds = 5;
  const QStringList args = app.arguments();
  // Stopping one short of the end means that an option given last, without its value, is ignored.
  // Only the rounds are raised to at least 1; the other numbers are taken as given, and text that
  // is not a number becomes 0.
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == u"--lines") lines = args[i + 1].toInt();
    if (args[i] == u"--prices") prices = args[i + 1].toInt();
    if (args[i] == u"--order") order = args[i + 1].toInt();
    if (args[i] == u"--rounds") rounds = std::max(1, args[i + 1].toInt());
  }
  benchMatching(lines, prices, rounds);
  benchSending(order, false);
  benchSending(order, true);
  return 0;
}
