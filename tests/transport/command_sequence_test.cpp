// The commands one fetch and one entry of the operation log cost the
// server, as the server itself recorded them, on our FTP test server and
// on vsftpd: the size is asked once (no REST 0 after it, no second SIZE),
// the log line is appended without asking first whether the file exists,
// and entries gathered by a batch go up in one append.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "database/ConfigRow.h"
#include "support/Supplier.h"
#include "transport/ExchangeTestKit.h"
#include "transport/OperationLog.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

enum class Server { Ours, Vsftpd };

std::string serverName(const ::testing::TestParamInfo<Server>& info) {
  return info.param == Server::Ours ? "OurFtpServer" : "Vsftpd";
}

class CommandSequence : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    if (GetParam() == Server::Ours) {
      ours = std::make_unique<FtpServer>();
      ASSERT_TRUE(ours->start()) << ours->error().toStdString();
      root = ours->root();
    } else {
      VsftpdOptions o;
      o.logCommands = true;
      vsftpd = std::make_unique<Vsftpd>(o);
      if (!vsftpd->start()) {
        if (!Vsftpd::program().isEmpty() && ::geteuid() != 0) GTEST_SKIP() << vsftpd->error().toStdString();
        FAIL() << vsftpd->error().toStdString();
      }
      root = vsftpd->root();
    }
    layOut(root, "500");
    FtpConfig cfg;
    cfg.host = QStringLiteral("127.0.0.1");
    cfg.port = ours ? ours->port() : vsftpd->port();
    cfg.user = ours ? ours->user() : vsftpd->user();
    cfg.password = ours ? ours->password() : vsftpd->password();
    cfg.workingFolder = c.ctx.workPath(QString());
    cfg.logPath = c.work("ftp.log");
    cfg.timeoutSeconds = 20;
    ftp = std::make_unique<FtpSession>(cfg);
    c.ctx.sftpChecked = false;
    setConfigValue(c.ctx.db, "RegistrationCode", "500");
  }

  // The commands the server received, without vsftpd's time stamps.
  QStringList commands() const {
    QStringList out = ours ? ours->commands() : vsftpd->commands();
    if (vsftpd)
      for (QString& line : out) line = line.section(u' ', 1);
    return out;
  }
  // The commands received since `from` of them were.
  QStringList since(qsizetype from) const { return commands().mid(from); }

  std::unique_ptr<FtpServer> ours;
  std::unique_ptr<Vsftpd> vsftpd;
  QString root;
  TestClient c;
  std::unique_ptr<FtpSession> ftp;
};

}  // namespace

// The settings file as the refresh fetches it: its size (for the progress
// bar and the check), then the file, compared with that size.
TEST_P(CommandSequence, SizeThenFetchAsksTheSizeOnce) {
  ASSERT_TRUE(ftp->connect()) << ftp->errorText().toStdString();
  ASSERT_TRUE(ftp->changeFolder("/")) << ftp->errorText().toStdString();
  const qsizetype before = commands().size();
  RemoteFileInfo info;
  ASSERT_TRUE(ftp->size("500.ini", &info)) << ftp->errorText().toStdString();
  EXPECT_EQ(info.size, QFileInfo(root + "/500.ini").size());
  ASSERT_TRUE(ftp->fetch("500.ini", c.work("config.inf"))) << ftp->errorText().toStdString();
  EXPECT_EQ(readFile(c.work("config.inf")), readFile(root + "/500.ini"));
  EXPECT_EQ(since(before), (QStringList{"TYPE I", "SIZE /500.ini", "EPSV", "TYPE I", "RETR 500.ini"}))
      << commands().join('\n').toStdString();

  // A fetch of its own asks the size once too (binary mode is set now).
  const qsizetype second = commands().size();
  ASSERT_TRUE(ftp->fetch("Contractors.abf", c.work("Contractors.abf"))) << ftp->errorText().toStdString();
  EXPECT_EQ(since(second), (QStringList{"SIZE /Contractors.abf", "EPSV", "RETR Contractors.abf"}))
      << commands().join('\n').toStdString();
}

// A file longer than its size said stays refused with one size question.
TEST_P(CommandSequence, FetchStillComparesWithTheSizeAsked) {
  ASSERT_TRUE(ftp->connect()) << ftp->errorText().toStdString();
  RemoteFileInfo info;
  ASSERT_TRUE(ftp->size("500.ini", &info));
  writeFile(root + "/500.ini", readFile(root + "/500.ini") + "more\r\n");
  EXPECT_FALSE(ftp->fetch("500.ini", c.work("config.inf")));
  EXPECT_FALSE(ftp->errorText().isEmpty());
  EXPECT_FALSE(QFile::exists(c.work("config.inf")));
}

// The first entry creates the server's log by APPE, the next appends; no
// SIZE before either. A batch sends its entries in one append.
TEST_P(CommandSequence, LogEntryIsOneAppend) {
  ASSERT_TRUE(ftp->connect()) << ftp->errorText().toStdString();
  const qsizetype before = commands().size();
  WriteOperationLog(c.ctx, ftp.get(), "Получение накладных", "Получено 1 накладных");
  EXPECT_EQ(since(before), (QStringList{"CWD /log", "EPSV", "TYPE I", "APPE 500"})) << commands().join('\n').toStdString();
  EXPECT_EQ(serverLines(root + "/log/500").size(), 1);

  const qsizetype second = commands().size();
  {
    ServerLogBatch batch(c.ctx, ftp.get());
    WriteOperationLog(c.ctx, ftp.get(), "Загрузка накладных в базу", "Успешно");
    WriteOperationLog(c.ctx, ftp.get(), "Загрузка в базу документа накладной", "Н-1");
    EXPECT_EQ(commands().size(), second) << "gathered until the batch ends";
  }
  EXPECT_EQ(since(second), (QStringList{"EPSV", "APPE 500"})) << commands().join('\n').toStdString();
  const QStringList lines = serverLines(root + "/log/500");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].endsWith(";Загрузка накладных в базу;Успешно;"));
  EXPECT_TRUE(lines[2].endsWith(";Загрузка в базу документа накладной;Н-1;"));
  EXPECT_EQ(serverLines(c.work("Log.txt")), lines);
}

INSTANTIATE_TEST_SUITE_P(Servers, CommandSequence, ::testing::Values(Server::Ours, Server::Vsftpd), serverName);

// The questions about a file of the current folder name it from the root
// (they go before the library changes folder, in the login folder after a
// new login); both servers answer them about that folder's file.
TEST_P(CommandSequence, QuestionsNameTheFileFromTheRoot) {
  writeFile(root + "/a.txt", "login folder's");
  writeFile(root + "/sub/a.txt", "x");
  setModified(root + "/a.txt", QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0), Qt::UTC));
  setModified(root + "/sub/a.txt", QDateTime(QDate(2024, 3, 7), QTime(9, 15, 30), Qt::UTC));
  ASSERT_TRUE(ftp->connect()) << ftp->errorText().toStdString();
  ASSERT_TRUE(ftp->changeFolder("sub")) << ftp->errorText().toStdString();
  const qsizetype before = commands().size();
  RemoteFileInfo info;
  ASSERT_TRUE(ftp->size("a.txt", &info)) << ftp->errorText().toStdString();
  EXPECT_EQ(info.size, 1);
  const QString text = ftp->modificationText("a.txt");
  EXPECT_TRUE(text.contains("modify=20240307091530")) << text.toStdString();
  const QStringList asked = since(before);
  EXPECT_TRUE(asked.contains("SIZE /sub/a.txt")) << asked.join('\n').toStdString();
  EXPECT_TRUE(asked.contains(ours ? "MLST /sub/a.txt" : "MDTM /sub/a.txt")) << asked.join('\n').toStdString();
}
