// The batch operations get-rejections and status-pass end to end: the
// program run against a real FTP server.
#include <QProcess>
#include <gtest/gtest.h>

#include "RejectionServer.h"
#include "core/Database.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Starts the built program as a child process with --batch and checks its exit code, its output,
// the files on the FTP server and the base it leaves. SetUp prepares the server and the settings
// files, and the environment leads the program to them. The steps of the test build on one
// another: the client must be registered before rejections can be fetched, and the last counts
// include the rows of both operations.
struct BatchRun {
  int code = -1;
  QString out;
};

class RejectionBatch : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FtpServer ftp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root(), "12");
    writeFile(ftp.path("12.ini"), encode1251(settingsLine("12") + "\r\n"));
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(ftp.port())
                             .arg(ftp.user(), ftp.password())));
    writeFile(dir.filePath("profile/Lomerin/Config.ini"), "[Connection]\r\nSFTP=0\r\n");
    // These paths lie in the test's temporary directory, so the program does not touch the profile
    // of the user running the tests.
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_LOCK_DIR", dir.path());
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
  }
  BatchRun run(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOMERIN_BINARY), args);
    // Closes the program's input, so a read from it meets the end instead of waiting.
    p.closeWriteChannel();
    // Blocks this thread, so the FTP server must be able to answer without its event loop.
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
  }
  QString base() const { return dir.filePath("profile/Lomerin/base.abs"); }
};

}  // namespace

TEST_F(RejectionBatch, GetRejectionsAndStatusPass) {
  BatchRun r = run({"--batch", "get-rejections"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("Нет кода клиента")) << r.out.toStdString();

  r = run({"--batch", "register", "12"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();

  writeFile(ftp.path("rejections/OT1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
  r = run({"--batch", "get-rejections"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Обмен завершен"));
  EXPECT_FALSE(QFile::exists(ftp.path("rejections/OT1.12")));

  {
    // The block ends this Database object before the next child process opens the same file.
    Database db;
    db.open(base(), false);
    db.exec("INSERT INTO orderlist (id, status, guid) VALUES (1, 'Отправлено!', 'g-1')");
  }
  // The file is empty: its name, the order's guid, is what marks the order as accepted.
  writeFile(ftp.path("g-1.otk"), "");
  writeFile(ftp.path("version"), "2.0.1\r\n");
  // The escapes spell the Cyrillic От, which looks like the Latin OT of the file fetched above but
  // belongs to the status pass.
  writeFile(ftp.path("rejections/\u041E\u04422.12"), rejectionFile({rejectionLine("2", "Бинт")}));
  r = run({"--batch", "status-pass"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Заказ принят: g-1")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Загружен файл отказов: От2.12"));
  EXPECT_TRUE(r.out.contains("У Вас есть отказы по заказам!"));
  EXPECT_TRUE(r.out.contains("На сервере версия 2.0.1"));
  EXPECT_TRUE(r.out.contains(" возможно обновление до 2.0.1"));

  Database db;
  db.open(base(), false);
  EXPECT_EQ(db.scalar("SELECT status FROM orderlist WHERE guid = 'g-1'").toString(), "Принят!");
  // One row from get-rejections and one from status-pass.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Rejection").toInt(), 2);
}
