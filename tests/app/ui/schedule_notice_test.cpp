// A scheduled run that failed is told at the next start of the window, once.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "support/MainFormFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Adds an FTP server and a way to run the real program beside the window, both using the profile
// of the fixture.
class ScheduleNotice : public MainFormFixture {
 protected:
  FtpServer ftp;
  // Runs the program to its end, waiting up to 60000 ms, and returns its exit code. Output is
  // collected only when the caller passes out.
  int batch(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(LOMERIN_BINARY), args);  // the fixture's profile and supplier
    p.waitForFinished(60000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
  }
};

TEST_F(ScheduleNotice, FailedRunIsToldOnceAtTheNextStart) {
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=%3\r\n")
                           .arg(ftp.port())
                           .arg(ftp.user(), ftp.password())));
  QDir().mkpath(work(""));
  // One retry, a second apart (ten minutes by default).
  writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n"
                                "[Schedule]\r\nRetries=1\r\nRetryPauseSeconds=1\r\n");
  ASSERT_EQ(batch({"--batch", "register", "68501"}), 0);
  ftp.stop();  // no network in the night
  QString out;
  EXPECT_EQ(batch({"--batch", "schedule", "run", "update-prices", "get-invoices", "status-pass"}, &out), 1)
      << out.toStdString();
  // Tried again once, then given up.
  EXPECT_EQ(out.count("Повтор через 1 с (попытка 2 из 2)"), 1) << out.toStdString();
  EXPECT_EQ(out.count("Запуск по расписанию: обновление прайса"), 2) << out.toStdString();

  open();
  QCoreApplication::processEvents();  // the notice comes after the window shows
  ASSERT_EQ(script.messages.size(), 1) << script.messages.join('\n').toStdString();
  const QString& told = script.messages[0];
  EXPECT_TRUE(told.startsWith("Ночное обновление прайса не выполнено: ")) << told.toStdString();
  // One sentence: the three operations that failed for one cause named
  // together, the cause once, in Russian, without the library's text.
  EXPECT_TRUE(told.contains(QRegularExpression(
      "^Ночное обновление прайса не выполнено: \\d\\d\\.\\d\\d\\.\\d{4} [0-9:]{8}, обновление прайса, получение "
      "накладных, проверка статусов заказов — (Не удалось подключиться к серверу|Нет связи с сервером)[^;]*\\.$")))
      << told.toStdString();
  EXPECT_EQ(told.count("127.0.0.1:"), 1) << told.toStdString();
  EXPECT_FALSE(told.contains("onnect")) << told.toStdString();
  EXPECT_LE(told.size(), 220) << told.toStdString();

  form.reset();
  script.messages.clear();
  open();
  QCoreApplication::processEvents();
  EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('\n').toStdString();
}

}  // namespace
