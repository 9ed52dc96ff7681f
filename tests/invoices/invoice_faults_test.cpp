// "Получить накладные" when the line or the server misbehaves, against our
// FTP and SFTP servers and Debian's vsftpd: a line cut in the middle of a
// file, a line dropped at the removal (before or after the server removed
// the file), names in Cyrillic in either code page, and a listing of
// thousands of names that cannot be fetched.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "InvoiceKit.h"
#include "rejections/RejectionServer.h"
#include "database/ConfigRow.h"
#include "invoices/InvoiceDownload.h"
#include "support/Supplier.h"
#include "transport/DownloadRun.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

enum class Server { Ftp, Sftp, Vsftpd };

const char* serverName(Server s) { return s == Server::Ftp ? "ftp" : s == Server::Sftp ? "sftp" : "vsftpd"; }

QByteArray bill(const QString& doc, int lines = 1) {
  QStringList text;
  for (int i = 0; i < lines; ++i) text << invoiceLine({{1, doc}, {2, QString::number(100 + i)}});
  return invoiceFile(text);
}

// A pharmacy with client code 500 and no branch at a supplier reached over
// one of the servers.
class Side {
 public:
  explicit Side(Server kind, FtpServerOptions ftpOptions = {}, SftpServerOptions sftpOptions = {},
                VsftpdOptions vsOptions = {})
      : kind_(kind), ftp(ftpOptions), sftp(sftpOptions), vs(vsOptions) {}

  // False with the reason when the server cannot run here (vsftpd without root).
  bool start(QString* why) {
    SupplierSettings& s = c.ctx.supplier;
    switch (kind_) {
      case Server::Ftp:
        if (!ftp.start()) return *why = ftp.error(), false;
        pointAt(c.ctx, &ftp, nullptr);
        break;
      case Server::Sftp:
        if (!sftp.start()) return *why = sftp.error(), false;
        pointAt(c.ctx, nullptr, &sftp);
        break;
      case Server::Vsftpd:
        if (!vs.start()) return *why = vs.error(), false;
        s.ownServerFtpHost = s.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(vs.port());
        s.ownServerAccount = s.hostingFtpAccount = vs.user();
        s.ownServerPassword = s.hostingFtpPassword = vs.password();
        break;
    }
    c.ctx.sftpChecked = kind_ == Server::Sftp;
    layOut(root(), "500");
    writeFile(root() + "/500.ini", encode1251(settingsLine("500") + "\r\n"));
    setConfigValue(c.ctx.db, "RegistrationCode", "500");
    return true;
  }
  QString root() const {
    return kind_ == Server::Ftp ? ftp.root() : kind_ == Server::Sftp ? sftp.root() : vs.root();
  }
  // Files on the server by the bytes of their names on its disk.
  void putRaw(const QByteArray& name, const QByteArray& bytes) const {
    const QByteArray path = QFile::encodeName(root()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
  }
  bool onServerRaw(const QByteArray& name) const {
    return ::access((QFile::encodeName(root()) + '/' + name).constData(), F_OK) == 0;
  }
  void put(const QString& name, const QByteArray& bytes) const { writeFile(root() + "/" + name, bytes); }
  bool onServer(const QString& name) const { return QFile::exists(root() + "/" + name); }
  QString messages() const { return c.port.messages.join(" | "); }

  Server kind_;
  FtpServer ftp;
  SftpServer sftp;
  Vsftpd vs;
  TestClient c;
};

#define START_OR_SKIP(side)                                                              \
  do {                                                                                   \
    QString why;                                                                         \
    if (!(side).start(&why)) {                                                           \
      if ((side).kind_ == Server::Vsftpd && ::geteuid() != 0) GTEST_SKIP() << why.toStdString(); \
      FAIL() << why.toStdString();                                                       \
    }                                                                                    \
  } while (0)

}  // namespace

// The line cut in the middle of the second of three invoices: the first is
// stored, the second and third stay on the server, and the pharmacist reads
// that the connection was lost, not that a size did not check.
TEST(BillLineCut, ToldAsALostConnectionOnEveryServer) {
  for (Server kind : {Server::Ftp, Server::Sftp, Server::Vsftpd}) {
    SCOPED_TRACE(serverName(kind));
    FtpServerOptions fo;
    fo.dropRetrAfter = 3000;  // both connections cut after 3000 bytes of a longer file
    SftpServerOptions so;
    so.dropReadAfter = 3000;
    VsftpdOptions vo;
    vo.maxRate = 20000;  // the second file takes seconds: time to cut the line
    Side d(kind, fo, so, vo);
    START_OR_SKIP(d);
    d.put("1.500", bill("Н-1"));
    d.put("2.500", bill("Н-2", kind == Server::Vsftpd ? 1500 : 40));
    d.put("3.500", bill("Н-3"));
    std::thread cutter;
    if (kind == Server::Vsftpd) {
      // The sessions killed while the second file comes (the first two
      // are small: under a second at this rate).
      cutter = std::thread([&] {
        const QString part = d.c.work("2.500.part");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && QFileInfo(part).size() < 20000) QThread::msleep(20);
        d.vs.cutSessions();
      });
    }
    const BillDownloadResult r = GetBills(d.c.ctx);
    if (cutter.joinable()) cutter.join();
    // The files come in the server's order (our SFTP server lists them as
    // its disk has them): the ones before the cut are stored and removed,
    // the cut one and the ones after it stay.
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.whole());
    EXPECT_TRUE(d.onServer("2.500"));
    EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-2"), 0);
    int stayed = 0;
    for (const char* doc : {"Н-1", "Н-3"}) {
      const QString file = QStringLiteral("%1.500").arg(QString::fromUtf8(doc).right(1));
      const bool stored = r.docs.contains(QString::fromUtf8(doc));
      EXPECT_NE(stored, d.onServer(file)) << file.toStdString();
      if (!stored) ++stayed;
    }
    if (kind != Server::Sftp) EXPECT_EQ(r.docs, QStringList{"Н-1"}) << d.messages().toStdString();
    EXPECT_FALSE(QFile::exists(d.c.work("2.500")));
    EXPECT_FALSE(QFile::exists(d.c.work("2.500.part")));
    const QStringList told = d.c.port.messages.filter("2.500");
    ASSERT_EQ(told.size(), 1) << d.messages().toStdString();
    EXPECT_TRUE(told[0].startsWith("Ошибка полчучения файла Накладных 2.500: связь с сервером прервалась"))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(stayed ? QStringLiteral("остальные (%1) будут получены при следующей загрузке").arg(stayed)
                                        : QStringLiteral("Накладная оставлена на сервере.")))
        << told[0].toStdString();
    EXPECT_TRUE(d.c.port.messages.filter("Неверный контроль размера").isEmpty()) << d.messages().toStdString();
    EXPECT_TRUE(d.c.port.enabled.value("GetBillButton"));
    if (kind == Server::Vsftpd) {
      // Only the sessions were cut: the server goes on, and the next
      // download takes what stayed.
      const BillDownloadResult again = GetBills(d.c.ctx);
      EXPECT_TRUE(again.whole()) << d.messages().toStdString();
      EXPECT_TRUE(again.docs.contains(QStringLiteral("Н-2"))) << again.docs.join(u',').toStdString();
      EXPECT_FALSE(d.onServer("2.500"));
    }
  }
}

// The line dropped at the removal of a stored invoice: the invoice is
// stored once; before the server removed it, it is told as left there;
// after, as removed, never as "не удалена". Either way the run is not
// whole (the batch run exits 1), and the next download stores nothing twice.
TEST(BillRemovalDrop, ToldAsTheServerHoldsIt) {
  for (Server kind : {Server::Ftp, Server::Sftp}) {
    for (const char* when : {"before", "after"}) {
      SCOPED_TRACE(std::string(serverName(kind)) + " " + when);
      FtpServerOptions fo;
      fo.dropDele = when;
      fo.deleMask = "1.500";
      SftpServerOptions so;
      so.dropRemove = when;
      so.removeMask = "1.500";
      Side d(kind, fo, so);
      START_OR_SKIP(d);
      d.put("1.500", bill("Н-1"));
      d.put("2.500", bill("Н-2"));
      const BillDownloadResult r = GetBills(d.c.ctx);
      QStringList docs = r.docs;
      docs.sort();
      EXPECT_EQ(docs, (QStringList{"Н-1", "Н-2"})) << d.messages().toStdString();
      EXPECT_FALSE(r.whole());
      EXPECT_FALSE(d.onServer("2.500")) << "the run goes on over a new connection";
      const bool before = std::string(when) == "before";
      EXPECT_EQ(d.onServer("1.500"), before);
      const QStringList told = d.c.port.messages.filter("1.500");
      ASSERT_EQ(told.size(), 1) << d.messages().toStdString();
      if (before) {
        EXPECT_TRUE(told[0].startsWith("Накладная 1.500 загружена, но не удалена с сервера")) << told[0].toStdString();
        EXPECT_EQ(r.notRemoved, QStringList{"1.500"});
      } else {
        EXPECT_TRUE(told[0].startsWith("Накладная 1.500 загружена и удалена с сервера, но связь с сервером прервалась"))
            << told[0].toStdString();
        EXPECT_TRUE(r.notRemoved.isEmpty());
      }
      // Again: what stayed comes once more and is stored once.
      const BillDownloadResult again = GetBills(d.c.ctx);
      EXPECT_FALSE(d.onServer("1.500"));
      EXPECT_EQ(count(d.c.ctx.db, "BillList"), 2);
      EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-1"), 1);
      EXPECT_EQ(again.docs, before ? QStringList{"Н-1"} : QStringList{});
    }
  }
}

// An invoice named in Cyrillic, the way the supplier's software names it:
// stored once and removed from the server whichever code page the server's
// names travel in, as the listing gives them (a server offering UTF8 that
// keeps a Windows-1251 name on its disk, vsftpd without UTF8 passing UTF-8
// names on). The document part holds "_", and it is still no branch's.
TEST(BillCyrillicNames, StoredOnceAndRemovedInEitherCodePage) {
  const QString name = QStringLiteral("NНК000001_2027СМР.500");
  const struct {
    const char* label;
    Server kind;
    bool cp1251Wire;      // our server: names travel in Windows-1251
    bool utf8Filesystem;  // vsftpd's utf8_filesystem
    bool cp1251Disk;      // vsftpd: the name's bytes on the disk
  } cases[] = {
      {"our server, UTF-8", Server::Ftp, false, true, false},
      {"our server, Windows-1251", Server::Ftp, true, true, false},
      {"our SFTP server", Server::Sftp, false, true, false},
      {"vsftpd UTF8, UTF-8 name", Server::Vsftpd, false, true, false},
      {"vsftpd UTF8, Windows-1251 name", Server::Vsftpd, false, true, true},
      {"vsftpd without UTF8, UTF-8 name", Server::Vsftpd, false, false, false},
      {"vsftpd without UTF8, Windows-1251 name", Server::Vsftpd, false, false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    FtpServerOptions fo;
    fo.windows1251Names = k.cp1251Wire;
    VsftpdOptions vo;
    vo.utf8Filesystem = k.utf8Filesystem;
    Side d(k.kind, fo, {}, vo);
    START_OR_SKIP(d);
    const QByteArray diskName = k.cp1251Disk ? encode1251(name) : name.toUtf8();
    d.putRaw(diskName, bill("НК-1"));
    const BillDownloadResult r = GetBills(d.c.ctx);
    EXPECT_EQ(r.docs, QStringList{"НК-1"}) << d.messages().toStdString();
    EXPECT_TRUE(r.whole()) << d.messages().toStdString();
    EXPECT_FALSE(d.onServerRaw(diskName)) << d.messages().toStdString();
    EXPECT_TRUE(d.c.port.messages.filter("не удален").isEmpty()) << d.messages().toStdString();
    // Nothing comes again.
    const BillDownloadResult again = GetBills(d.c.ctx);
    EXPECT_TRUE(again.docs.isEmpty());
    EXPECT_EQ(count(d.c.ctx.db, "Bills", "НК-1"), 1);
  }
  EXPECT_TRUE(removesBillFromServer(name, false, false));
  EXPECT_FALSE(removesBillFromServer("NНК000001_2027СМР.500_2", false, false));
}

// Thousands of listed names that cannot be fetched (a server's fault): a
// listing reads 20,000 entries at most, one run takes a few hundred names,
// tells that the rest wait, ends in seconds, and the protocol log stays
// small. The run is not whole (the batch run exits 1).
TEST(BillListingFlood, BoundedInCountTimeAndLog) {
  for (Server kind : {Server::Ftp, Server::Sftp}) {
    for (int listed : {20000, 30000}) {
      SCOPED_TRACE(std::string(serverName(kind)) + " " + std::to_string(listed));
      FtpServerOptions fo;
      fo.listedMany = listed;
      fo.listedManyForm = "%06d.500";
      SftpServerOptions so;
      so.listedMany = listed;
      so.listedManyForm = "%06d.500";
      Side d(kind, fo, so);
      START_OR_SKIP(d);
      const QString log = d.c.program("ftp.log");
      const qint64 before = QFileInfo(log).size();
      QElapsedTimer t;
      t.start();
      const BillDownloadResult r = GetBills(d.c.ctx);
      const qint64 ms = t.elapsed();
      const qint64 grown = QFileInfo(log).size() + QFileInfo(log + ".1").size() - before;
      std::printf("[ figures  ] %s: %d names listed, run %lld ms, ftp.log grew by %lld bytes\n", serverName(kind),
                  listed, static_cast<long long>(ms), static_cast<long long>(grown));
      EXPECT_LT(ms, 60000);
      EXPECT_LT(grown, 10ll << 20);
      EXPECT_EQ(r.failed.size(), kFilesPerRun);
      EXPECT_FALSE(r.whole());
      // Over SFTP the folder's own files count among the entries read.
      const bool cut = listed > 20000 || kind == Server::Sftp;
      EXPECT_EQ(r.listingCut, cut);
      EXPECT_EQ(d.c.port.messages.filter("В папке на сервере больше 20000 файлов").size(), cut ? 1 : 0)
          << d.messages().left(2000).toStdString();
      if (!cut) EXPECT_EQ(r.left, listed - kFilesPerRun);
      EXPECT_GT(r.left, 19000);
      EXPECT_EQ(d.c.port.messages.filter(QStringLiteral("остались ещё %1 накладных").arg(r.left)).size(), 1)
          << d.messages().left(2000).toStdString();
      // One message for the refused ones, naming ten of them.
      EXPECT_LT(d.messages().size(), 20000);
    }
  }
}

// A name of ten thousand letters is cut in the messages.
TEST(BillNamesInMessages, LongNameIsCut) {
  Side d(Server::Ftp);
  START_OR_SKIP(d);
  const QString longName = QString(3000, u'Ж') + QStringLiteral(".500");
  FtpServerOptions fo;
  d.ftp.stop();
  fo.extraListedNames = {longName};
  d.ftp.setOptions(fo);
  ASSERT_TRUE(d.ftp.start());
  pointAt(d.c.ctx, &d.ftp, nullptr);
  d.put("500.ini", encode1251(settingsLine("500") + "\r\n"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_EQ(r.failed.size(), 1);
  for (const QString& m : d.c.port.messages) EXPECT_LT(m.size(), 1500) << m.left(200).toStdString();
  EXPECT_EQ(shownName(longName).size(), kShownNameLength);
  EXPECT_TRUE(shownName(longName).endsWith("ЖЖЖ.500"));
}

// The run's own time bound ([Transfer] RunDeadline): the file on its way
// is finished, the rest are left for the next run and told.
TEST(BillRunDeadline, RestLeftForTheNextRun) {
  FtpServerOptions fo;
  fo.dripRate = 150;  // a one-line invoice takes more than a second
  Side d(Server::Ftp, fo);
  START_OR_SKIP(d);
  for (const char* name : {"1.500", "2.500", "3.500"}) d.put(name, bill(QStringLiteral("Н-%1").arg(name[0])));
  d.c.ctx.settings.writeInteger("Transfer", "RunDeadline", 1);
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_EQ(r.docs, QStringList{"Н-1"}) << d.messages().toStdString();
  EXPECT_EQ(r.left, 2);
  EXPECT_FALSE(r.whole()) << "the batch run exits 1";
  EXPECT_TRUE(d.onServer("2.500"));
  EXPECT_TRUE(d.onServer("3.500"));
  EXPECT_EQ(d.c.port.messages.filter("остались ещё 2 накладных").size(), 1) << d.messages().toStdString();
}
