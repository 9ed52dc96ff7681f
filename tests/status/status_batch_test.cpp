// The batch operations get-rejections and status-pass end to end: the
// program run against a real FTP server.
#include <QProcess>
#include <gtest/gtest.h>

#include "support/BatchFixture.h"

#include "rejections/RejectionServer.h"
#include "core/Database.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Prepares the FTP side for client 12 and leaves the program unregistered, so each test runs
// register itself when it needs a client code.
class RejectionBatch : public BatchFixture {
 protected:

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no batch run is tried without
    // a server.
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root(), "12");
    writeFile(ftp.path("12.ini"), encode1251(settingsLine("12") + "\r\n"));
    pointAtFtp();
  }
  // The database the program itself uses in this profile; the test opens it directly to plant an
  // order and to count rows.
  QString base() const { return dir.filePath("profile/Lomerin/base.abs"); }
};

}  // namespace

TEST_F(RejectionBatch, GetRejectionsAndStatusPass) {
  // Before registration there is no client code, so the operation ends with 1 and says why.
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
    // The inner block ends this connection before the program is started on the same database.
    Database db;
    db.open(base(), false);
    db.exec("INSERT INTO orderlist (id, status, guid) VALUES (1, 'Отправлено!', 'g-1')");
  }
  // An empty file is enough: its name, the order's guid plus .otk, marks the order as accepted.
  writeFile(ftp.path("g-1.otk"), "");
  writeFile(ftp.path("version"), "2.0.1\r\n");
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
  // One row from each run: OT1.12 through get-rejections and От2.12 through status-pass.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Rejection").toInt(), 2);
}

// A file left on the server (it cannot be imported) fails the run: exit 1,
// with the reason; the good file of the same pass is stored.
TEST_F(RejectionBatch, StatusPassWithAFileLeftOnTheServerExitsWithOne) {
  ASSERT_EQ(run({"--batch", "register", "12"}).code, 0);
  // The third argument is a word where a number belongs, which makes this file impossible to
  // import.
  writeFile(ftp.path("rejections/\u041E\u04421.12"), rejectionFile({rejectionLine("1", "Бинт", "двенадцать")}));
  writeFile(ftp.path("rejections/\u041E\u04422.12"), rejectionFile({rejectionLine("2", "Вата")}));
  const BatchRun r = run({"--batch", "status-pass"});
  // One failed file sets the exit code but does not stop the pass: От2.12 is still stored and then
  // removed from the server, while От1.12 stays there.
  EXPECT_EQ(r.code, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Файл отказов От1.12 не загружен, он оставлен на сервере")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Загружен файл отказов: От2.12")) << r.out.toStdString();
  EXPECT_TRUE(QFile::exists(ftp.path("rejections/\u041E\u04421.12")));
  EXPECT_FALSE(QFile::exists(ftp.path("rejections/\u041E\u04422.12")));
}
