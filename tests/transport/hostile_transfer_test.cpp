// Downloads from servers that misbehave on purpose (the test servers made
// hostile): every one ends with a message within its bounds, and leaves
// neither the destination nor the partial file behind.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>

#include "transport/ExchangeTestKit.h"
#include "core/IniFile.h"
#include "transport/TransferLimits.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

enum class Over { Ftp, Sftp };

// A null function means the row leaves that side at its defaults, and the test checks for null
// before each call. Only the function that matches over is run, so the other one stays nullptr in
// the table.
struct HostileCase {
  const char* name;
  Over over;
  // The server's misbehaviour, on the options of either server.
  std::function<void(FtpServerOptions&)> ftp;
  std::function<void(SftpServerOptions&)> sftp;
  qint64 fileSize;  // of the real file on the server
  std::function<void(TransferLimits&)> limits;
  const char* expected;  // part of the error text
  // Compared with the time of the fetch alone, in milliseconds (10 becomes 10000); starting the
  // server and logging in do not count.
  int withinSeconds;     // the failure comes this soon
};

// Limits fit for a test: a short rate window and deadline so that a slow
// server is found out in a second or two, not in a minute.
TransferLimits testLimits() {
  // Bounds not set below, such as maxBytes, keep the built-in values for a price file. A row of
  // kCases may then change any of them.
  TransferLimits l = TransferLimits::defaults(TransferKind::Price);
  l.rateWindowSeconds = 1;
  l.minBytesPerSecond = 512;
  l.deadlineSeconds = 30;
  // With no margin, the free space of the machine that runs the test matters less; the two
  // DiskMarginKept rows set their own.
  l.diskMarginBytes = 0;
  return l;
}

const qint64 kHuge = 1000000000000000ll;  // 10^15 bytes announced

// The numbers in the expected texts follow from the rows: 2 << 20 is 2097152 and 1 << 20 is
// 1048576, so a ceiling and its text change together. The DeadlinePassed rows set the rate floor
// to 0, otherwise the transfer could be ended as too slow before the 2 seconds are up. The disk
// margin is half of the largest qint64: more than a disk has free, yet adding a file size to it
// does not overflow.
const HostileCase kCases[] = {
    {"FtpHugeAnnouncedSizeIsRefusedBeforeData", Over::Ftp,
     [](FtpServerOptions& o) { o.announceSize = kHuge; o.retrZeros = true; }, nullptr, 100, nullptr,
     "допускается не больше", 10},
    {"FtpMoreThanAnnouncedStops", Over::Ftp, [](FtpServerOptions& o) { o.retrZeros = true; }, nullptr, 1000,
     nullptr, "больше объявленного размера 1000", 10},
    {"FtpUnannouncedZerosStopAtTheCeiling", Over::Ftp,
     [](FtpServerOptions& o) { o.announceSize = -2; o.retrZeros = true; }, nullptr, 100,
     [](TransferLimits& l) { l.maxBytes = 2 << 20; }, "больше 2097152 байт", 10},
    {"FtpCeilingOfTheKind", Over::Ftp, nullptr, nullptr, 3 << 20, [](TransferLimits& l) { l.maxBytes = 1 << 20; },
     "допускается не больше 1048576 байт", 10},
    {"FtpDiskMarginKept", Over::Ftp, nullptr, nullptr, 1000,
     [](TransferLimits& l) { l.diskMarginBytes = std::numeric_limits<qint64>::max() / 2; },
     "Недостаточно места на диске", 10},
    {"FtpDrippingServerIsTooSlow", Over::Ftp, [](FtpServerOptions& o) { o.dripRate = 8; }, nullptr, 100000,
     nullptr, "слишком медленная", 10},
    {"FtpDeadlinePassed", Over::Ftp, [](FtpServerOptions& o) { o.dripRate = 4000; }, nullptr, 100000,
     [](TransferLimits& l) { l.minBytesPerSecond = 0; l.deadlineSeconds = 2; }, "не закончилась за 2 с", 12},

    {"SftpHugeAnnouncedSizeIsRefusedBeforeData", Over::Sftp, nullptr,
     [](SftpServerOptions& o) { o.announceSize = kHuge; }, 100, nullptr, "допускается не больше", 10},
    {"SftpCeilingOfTheKind", Over::Sftp, nullptr, [](SftpServerOptions& o) { o.announceSize = 3 << 20; }, 100,
     [](TransferLimits& l) { l.maxBytes = 1 << 20; }, "допускается не больше 1048576 байт", 10},
    {"SftpDiskMarginKept", Over::Sftp, nullptr, nullptr, 1000,
     [](TransferLimits& l) { l.diskMarginBytes = std::numeric_limits<qint64>::max() / 2; },
     "Недостаточно места на диске", 10},
    {"SftpTricklingRepliesAreTooSlow", Over::Sftp, nullptr,
     [](SftpServerOptions& o) { o.replyDelayMs = 400; o.readChunk = 16; }, 100000, nullptr, "слишком медленная",
     10},
    {"SftpDeadlinePassed", Over::Sftp, nullptr, [](SftpServerOptions& o) { o.replyDelayMs = 100; }, 4 << 20,
     [](TransferLimits& l) { l.minBytesPerSecond = 0; l.deadlineSeconds = 2; }, "не закончилась за 2 с", 12},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, DownloadEndsWithAMessageAndLeavesNothing) {
  const HostileCase& c = GetParam();
  QTemporaryDir work;
  const QByteArray content = randomBytes(c.fileSize);
  TransferLimits limits = testLimits();
  // Runs after testLimits(), so the row's values win. Calling an empty std::function would throw
  // std::bad_function_call, hence the check.
  if (c.limits) c.limits(limits);
  const QString local = work.filePath("Price.abs");

  // The order of declaration matters: locals are destroyed in reverse, so the session goes first,
  // while its server still exists, and the temporary folder goes last.
  std::unique_ptr<FtpServer> ftpServer;
  std::unique_ptr<SftpServer> sftpServer;
  std::unique_ptr<ExchangeSession> session;
  // Differs from the local name on purpose of the check below: "Price.abs" does not contain
  // "PriceOb.abf", so the message has to name the file on the server.
  QString remote = QStringLiteral("PriceOb.abf");
  if (c.over == Over::Ftp) {
    FtpServerOptions o;
    // Set before the row's function runs, so a row can still replace it.
    o.faultSeconds = 30;
    if (c.ftp) c.ftp(o);
    ftpServer = std::make_unique<FtpServer>(o);
    ASSERT_TRUE(ftpServer->start()) << ftpServer->error().toStdString();
    writeFile(ftpServer->path(remote), content);
    // The session is opened through its concrete type, because FTP uses connect() and SFTP uses
    // open(). Only then does it move into the common ExchangeSession pointer, through which both
    // kinds share the checks below.
    auto ftp = std::make_unique<FtpSession>(ftpConfigFor(*ftpServer, work));
    ASSERT_TRUE(ftp->connect()) << ftp->errorText().toStdString();
    session = std::move(ftp);
  } else {
    SftpServerOptions o;
    if (c.sftp) c.sftp(o);
    sftpServer = std::make_unique<SftpServer>(o);
    ASSERT_TRUE(sftpServer->start()) << sftpServer->error().toStdString();
    writeFile(sftpServer->path(remote), content);
    auto sftp = std::make_unique<SftpSession>(sftpConfigFor(*sftpServer, work));
    ASSERT_TRUE(sftp->open()) << sftp->errorText().toStdString();
    session = std::move(sftp);
  }

  QElapsedTimer clock;
  clock.start();
  // EXPECT rather than ASSERT from here on: even if the download wrongly succeeds, the checks of
  // the message and of the leftovers still run and report.
  EXPECT_FALSE(session->fetch(remote, local, limits));
  EXPECT_LT(clock.elapsed(), c.withinSeconds * 1000);
  EXPECT_TRUE(session->errorText().contains(QString::fromUtf8(c.expected))) << session->errorText().toStdString()
                                                                             << "\n" << readFile(work.filePath("ftp.log")).toStdString();
  EXPECT_TRUE(session->errorText().contains(remote)) << "the message names the file";
  EXPECT_FALSE(QFileInfo::exists(local));
  EXPECT_FALSE(QFileInfo::exists(partialFileName(local)));
  // Catches a leftover under some third name, for example a renamed partial file. Logs in the same
  // folder do not match the pattern, and hidden files are not listed.
  const QStringList left = QDir(work.path()).entryList({"Price*"}, QDir::Files);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The row's name becomes the end of the test's name, as in
// Transfers/HostileServer.DownloadEndsWithAMessageAndLeavesNothing/SftpDeadlinePassed. GoogleTest
// needs these names unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Transfers, HostileServer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A well-behaved server at a slow line's pace is not cut: the floor is a
// floor, and the file arrives whole.
TEST(TransferLimitsTest, SlowButSteadyTransferCompletes) {
  QTemporaryDir work;
  FtpServerOptions o;
  // The same pace as in the FtpDeadlinePassed row. There the deadline is cut to 2 seconds; here
  // the floor of 512 and the 30 seconds of testLimits() both apply, and 6000 bytes must get
  // through.
  o.dripRate = 4000;
  FtpServer server(o);
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  const QByteArray content = randomBytes(6000);
  writeFile(server.path("slow.bin"), content);
  FtpSession ftp(ftpConfigFor(server, work));
  TransferLimits l = testLimits();
  // No connect() comes first, so this also relies on fetch() opening the connection by itself.
  ASSERT_TRUE(ftp.fetch("slow.bin", work.filePath("slow.bin"), l)) << ftp.errorText().toStdString();
  EXPECT_EQ(readFile(work.filePath("slow.bin")), content);
}

// The ceilings of the kinds and the time bounds come from [Transfer] of
// Config.ini; values that make no sense keep the built-in ones.
TEST(TransferLimitsTest, SettingsChangeTheBounds) {
  QTemporaryDir dir;
  writeFile(dir.filePath("Config.ini"),
            "[Transfer]\r\nPriceMaxMB=3\r\nInvoiceMaxMB=-5\r\nPriceDeadline=120\r\nDiskMarginMB=0\r\n"
            "MinRate=100\r\nRateWindow=30\r\n");
  IniFile s(dir.filePath("Config.ini"));
  const TransferLimits price = TransferLimits::fromSettings(TransferKind::Price, s);
  // A megabyte here is 1024 * 1024 bytes, so 3 gives 3145728.
  EXPECT_EQ(price.maxBytes, 3 << 20);
  EXPECT_EQ(price.deadlineSeconds, 120);
  // Zero is a valid margin and must not be mistaken for a missing value, unlike the -5 given for
  // InvoiceMaxMB.
  EXPECT_EQ(price.diskMarginBytes, 0);
  EXPECT_EQ(price.minBytesPerSecond, 100);
  EXPECT_EQ(price.rateWindowSeconds, 30);
  const TransferLimits invoice = TransferLimits::fromSettings(TransferKind::Invoice, s);
  // Compared with defaults() rather than a number, so a new built-in ceiling does not break the
  // test.
  EXPECT_EQ(invoice.maxBytes, TransferLimits::defaults(TransferKind::Invoice).maxBytes);
  // The file sets a deadline for prices only; its 120 must not carry over to invoices.
  EXPECT_EQ(invoice.deadlineSeconds, TransferLimits::defaults(TransferKind::Invoice).deadlineSeconds);
}

// Partial files that a killed run left are removed; nothing else is.
TEST(TransferLimitsTest, PartialFilesOfAKilledRunAreRemoved) {
  QTemporaryDir dir;
  // The suffix is spelled out instead of taken from partialFileName(), so the test fails if
  // removePartialFiles() stops recognising .part.
  writeFile(dir.filePath("Price.abs.part"), "half");
  writeFile(dir.filePath("config.inf"), "keep");
  removePartialFiles(dir.path());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("Price.abs.part")));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("config.inf")));
}

}  // namespace
