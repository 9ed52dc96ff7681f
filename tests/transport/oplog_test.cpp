/*
 * Checks the operation journal: the format of a line, the local Log.txt with logtmp beside it, and
 * the size helper for local files. RefusingSession plays the server, counting calls and refusing
 * the file operations, while TestClient supplies the context, a work folder and a port that
 * collects messages. Together they show that a failed upload neither stops the local writing nor
 * reaches the user. The journal is written only when a session is given and open, and a local
 * failure, unlike a remote one, is thrown.
 */
#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "transport/ExchangeSession.h"
#include "transport/OperationLog.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::TestClient;

namespace {
// A connection that is up but whose server refuses every file operation:
// the journal must still be written locally.
class RefusingSession : public ExchangeSession {
 public:
  // Public, so a test can play a lost connection by setting it.
  bool open = true;
  int calls = 0;
  Kind kind() const override { return Kind::Ftp; }
  bool isOpen() const override { return open; }
  // The comma operator counts the call and then yields the refusal, so calls above 0 proves that
  // the server was asked.
  bool changeFolder(const QString&) override { return ++calls, false; }
  bool size(const QString&, RemoteFileInfo*) override { return ++calls, false; }
  bool exists(const QString&) override { return ++calls, false; }
  bool fetch(const QString&, const QString&, const TransferLimits&) override { return ++calls, false; }
  bool put(const QString&, const QString&) override { return ++calls, false; }
  bool append(const QString&, const QString&) override { return ++calls, false; }
  bool remove(const QString&) override { return ++calls, false; }
  NameState nameState(const QString&) override { return ++calls, NameState::Unknown; }
  bool rename(const QString&, const QString&) override { return ++calls, false; }
  bool list(const QString&, QStringList*) override { return ++calls, false; }
  QString modificationText(const QString&) override { return {}; }
  void close() override { open = false; }
  QString errorText() const override { return QStringLiteral("550 refused"); }
};
}  // namespace

TEST(OperationLog, LineFormat) {
  // Hour, minute and second have one digit each, so the expected 08:05:09 shows the zero padding.
  const QDateTime when(QDate(2026, 12, 21), QTime(8, 5, 9));
  EXPECT_EQ(operationLogLine(when, "Обновление Прайс-листа", "Обновлено успешно"),
            "21.12.2026;08:05:09;Обновление Прайс-листа;Обновлено успешно;");
}

TEST(OperationLog, LocalJournalGrowsAndLogtmpHoldsTheLastLine) {
  TestClient c;
  c.ctx.sftpChecked = false;
  setConfigValue(c.ctx.db, "RegistrationCode", "123");
  RefusingSession s;
  WriteOperationLog(c.ctx, &s, "Обновление Прайс-листа", "Обновлено успешно");
  WriteOperationLog(c.ctx, &s, "Получение отказов", "Получено успешно 2 отказов");
  const QByteArray log = test::readFile(c.work("Log.txt"));
  const QStringList lines = splitLines(decodeText(log));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(";Обновление Прайс-листа;Обновлено успешно;"));
  EXPECT_TRUE(log.contains(encode1251("Получение отказов")));  // Windows-1251 on disk
  // Counted in the raw bytes: one CRLF for each line, the last one included.
  EXPECT_EQ(log.count("\r\n"), 2);
  const QStringList tmp = splitLines(decodeText(test::readFile(c.work("logtmp"))));
  // Log.txt is appended to, while logtmp is rewritten by each call, so after two calls it holds
  // just the second line.
  EXPECT_EQ(tmp, QStringList{lines[1]});
  EXPECT_GT(s.calls, 0);                 // the upload was tried
  EXPECT_TRUE(c.port.messages.isEmpty());  // and its failure not reported
}

TEST(OperationLog, NothingWithoutAnOpenConnection) {
  TestClient c;
  RefusingSession s;
  s.open = false;
  WriteOperationLog(c.ctx, &s, "a", "b");
  WriteOperationLog(c.ctx, nullptr, "a", "b");
  EXPECT_FALSE(QFile::exists(c.work("Log.txt")));
}

TEST(OperationLog, LocalWriteFailureIsRaised) {
  TestClient c;
  RefusingSession s;
  // Opening a folder for writing fails even for root, which a read-only file would not ensure.
  QDir().mkpath(c.work("Log.txt"));  // a folder where the file should be
  EXPECT_THROW(WriteOperationLog(c.ctx, &s, "a", "b"), OperationError);
}

TEST(LocalFileSize, SizeOrMinusOne) {
  TestClient c;
  test::writeFile(c.work("f"), QByteArray(1234, 'x'));
  EXPECT_EQ(LocalFileSize(c.work("f")), 1234);
  // No file has a negative size, so -1 cannot be taken for one.
  EXPECT_EQ(LocalFileSize(c.work("missing")), -1);
}
