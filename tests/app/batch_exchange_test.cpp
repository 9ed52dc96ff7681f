// The batch mode end to end: the program run as a pharmacy schedules it,
// against a real FTP server.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/BatchFixture.h"

#include "support/Supplier.h"
#include "price/PriceGenerator.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kTitle = QStringLiteral("Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Регион: Московская область");

class BatchExchange : public BatchFixture {
 protected:

  // A fatal failure here makes gtest skip the test body, so no run is tried against a server that
  // did not start.
  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    writeFile(ftp.path("PriceOb.abf"), CompressPriceText(GeneratePriceText(50)));
    pointAtFtp();
  }
};

// The runs share one profile and build on each other: the price update is refused with exit code 1
// until register has stored a client code, and the later steps need that registration.
TEST_F(BatchExchange, RegisterUpdateAndExport) {
  BatchRun r = run({"--batch", "update-prices"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("Нет кода клиента"));

  r = run({"--batch", "register", "68501"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  // The title once, at the end, however often the run changed it.
  EXPECT_EQ(r.lines().count(kTitle), 1) << r.out.toStdString();
  // value() gives an empty string when nothing was printed, so the check fails with the output
  // shown instead of indexing out of range.
  EXPECT_EQ(r.lines().value(r.lines().size() - 1), kTitle) << r.out.toStdString();

  r = run({"--batch", "refresh"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Соединяемся с сервером...."));
  EXPECT_EQ(r.lines().count(kTitle), 1) << r.out.toStdString();
  EXPECT_EQ(r.lines().value(r.lines().size() - 1), kTitle) << r.out.toStdString();

  // These two files on the server make the next run meet the version question. Batch mode prints
  // the question together with its answer, and the price update still runs to its end.
  writeFile(ftp.path("update"), "1");
  writeFile(ftp.path("version"), "2.0.1\r\n");
  r = run({"--batch", "update-prices"});  // the version question is answered No
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Вам необходимо обновить программу для продолжения работы, это может занять несколько минут — Нет"));
  EXPECT_TRUE(r.out.contains("Обмен с сервером завершен!"));
  EXPECT_TRUE(r.out.contains("Ваш прайс обновлен на "));

  r = run({"--batch", "status"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains("Дата Вашего прайса "));

  // The name is passed without an extension; the export adds ".dbf" itself.
  r = run({"--batch", "export-prices", "dbf", dir.filePath("prices")});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("prices.dbf")));
  // The last line names the file written, after the title.
  ASSERT_GE(r.lines().size(), 2) << r.out.toStdString();
  EXPECT_EQ(r.lines().last(), "Прайс-лист выгружен в файл " + dir.filePath("prices.dbf"));
  EXPECT_EQ(r.lines().count(kTitle), 1) << r.out.toStdString();

  // A name without a folder is written to the current folder and named in full.
  QDir().mkpath(dir.filePath("out"));
  // Started by hand because this case needs a working directory of its own: "prices" given from
  // the folder "out" must be reported as the full path of out/prices.xls.
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir.filePath("out"));
  p.start(QStringLiteral(LOMERIN_BINARY), {"--batch", "export-prices", "xls", "prices"});
  // Closes standard input, so a read from it would meet end of file instead of waiting for someone
  // to type.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(60000));
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(lines.value(lines.size() - 1), "Прайс-лист выгружен в файл " + dir.filePath("out/prices.xls"));
  EXPECT_TRUE(QFile::exists(dir.filePath("out/prices.xls")));
}

TEST_F(BatchExchange, FailedOpeningExitsWithOne) {
  // Host, port and account are the real ones and only the password differs, so the run reaches the
  // server and is turned down at login. The refusal must show both in the output and as exit code
  // 1.
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=wrong\r\n")
                           .arg(ftp.port())
                           .arg(ftp.user())));
  const BatchRun r = run({"--batch", "refresh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("не принял имя пользователя или пароль")) << r.out.toStdString();
}

}  // namespace
