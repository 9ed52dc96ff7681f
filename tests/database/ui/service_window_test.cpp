// The service tab's "Обновление", "Помощь" and "База данных", and the
// window "Обслуживание Базы Данных".
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/ui/MainTab.h"
#include "database/DbService.h"
#include "database/ui/DbServiceForm.h"
#include "support/MainFormFixture.h"

using namespace lomerin;

namespace {

// The tests drive the main form through `script`: it collects the messages and questions shown,
// and supplies the answers and the files chosen, so no dialog waits for a person.
class ServiceWindow : public test::MainFormFixture {
 protected:
  QStringList messages() const { return script.messages; }
};

}  // namespace

TEST_F(ServiceWindow, ButtonsAreBuilt) {
  open();
  for (const char* name : {"ProgrammUpdateButton", "HelpButton", "BitBtn3"}) {
    auto* b = form->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_TRUE(b->isEnabled()) << name;
  }
  // "База данных" opens the service window modally.
  bool seen = false;
  // The click does not return while the modal window is open, so the check is queued first. The
  // zero timer fires inside the window's own event loop, and reject() ends that loop.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TDbServiceForm*>(QApplication::activeModalWidget());
    seen = d != nullptr;
    if (d) d->reject();
  });
  form->BitBtn3->click();
  EXPECT_TRUE(seen);
}

TEST_F(ServiceWindow, HelpWithoutTheAlternativeSaysTheInstallerIsForWindows) {
  open();
  form->HelpCheck->setChecked(false);
  form->HelpButton->click();
  ASSERT_EQ(messages().size(), 1);
  EXPECT_TRUE(messages()[0].contains("только в Windows"));
}

// "Обновление" asks before it would end the client; No changes nothing.
TEST_F(ServiceWindow, UpdateAsksFirstAndWithoutAServerKeepsTheClient) {
  open();
  // One answer, No, is queued: the click must ask exactly once and show no message after it.
  script.answers = {false};
  form->ProgrammUpdateButton->click();
  ASSERT_EQ(script.questions.size(), 1);
  EXPECT_EQ(script.questions[0], "Программа будет закрыта для обновления. Продолжить?");
  EXPECT_TRUE(messages().isEmpty());
  // With Yes the update is tried and cannot go through, so the form must stay visible and a
  // message must appear.
  script.answers = {true};
  form->ProgrammUpdateButton->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(messages().isEmpty());
}

TEST_F(ServiceWindow, DatabaseServiceWindow) {
  open();
  TDbServiceForm* w = form->DbServiceForm;
  EXPECT_EQ(w->objectName(), "DbServiceForm");
  EXPECT_EQ(w->windowTitle(), "Обслуживание Базы Данных");
  EXPECT_EQ(w->Button1->text(), "Резервное Копирование");
  EXPECT_EQ(w->Button3->text(), "Восстановление из копии");
  EXPECT_EQ(w->Button2->text(), "Востановление структуры БД");
  EXPECT_EQ(w->Button4->text(), "Сжатие базы данных");

  // Row 1 goes in before the copy and row 2 after it, so the count tells the states apart: 2 is
  // the live database, 1 the restored copy.
  form->ctx.db.exec("INSERT INTO orderlist (id) VALUES (1)");
  w->Button1->click();
  const QString date = QDate::currentDate().toString("dd.MM.yyyy");
  EXPECT_EQ(messages(), QStringList{"Создана копиия от " + date});
  EXPECT_EQ(w->ProgressBar1->value(), 100);
  form->ctx.db.exec("INSERT INTO orderlist (id) VALUES (2)");

  // Cancelled in the file dialog: nothing happens.
  script.messages.clear();
  // No file choice is queued yet, which stands for Cancel. The messages were cleared just before,
  // so an empty list speaks of this click alone.
  w->Button3->click();
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM orderlist").toInt(), 2);

  // The copy's name is base_ plus the day in the same dd.MM.yyyy form as in the message.
  script.openChoices = {work("base_" + date)};
  w->Button3->click();
  EXPECT_EQ(messages(), QStringList{"Восстановлена копиия из " + work("base_" + date)});
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM orderlist").toInt(), 1);

  // Cleared so that entry 0 belongs to the structure repair and entry 1 to the compression.
  script.messages.clear();
  w->Button2->click();
  w->Button4->click();
  // Each says it is done.
  ASSERT_EQ(messages().size(), 2) << messages().join("\n").toStdString();
  EXPECT_EQ(messages()[0], "Структура базы данных восстановлена, данные проверены");
  // Only the beginning is compared, since the rest depends on the size of the file.
  EXPECT_TRUE(messages()[1].startsWith("Сжатие базы данных выполнено: файл был ")) << messages()[1].toStdString();
  EXPECT_EQ(w->ProgressBar1->value(), 0);
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM orderlist").toInt(), 1);
}

// A restore of another pharmacy's copy (a workstation taken over): the
// title the pharmacist sees is the restored pharmacy's.
TEST_F(ServiceWindow, RestoreShowsTheRestoredPharmacysTitle) {
  open();
  Database& db = form->ctx.db;
  db.exec("UPDATE config SET RegistrationCode = '555', name = 'Аптека на Садовой', Region = 'Тверь'");
  TDbServiceForm* w = form->DbServiceForm;
  w->Button1->click();
  const QString copy = work("base_" + QDate::currentDate().toString("dd.MM.yyyy"));
  ASSERT_TRUE(QFile::exists(copy));
  // The name changes after the copy is made, and the title is set to the changed name by hand. The
  // old title would therefore remain if the restore did not rebuild it.
  db.exec("UPDATE config SET name = 'Аптека на Лесной'");
  form->setWindowTitle("Lomerin-Клиент: 1.9.94 Клиент: Аптека на Лесной Регион: Тверь");
  script.messages.clear();
  script.openChoices = {copy};
  w->Button3->click();
  ASSERT_EQ(messages(), QStringList{"Восстановлена копиия из " + copy});
  EXPECT_TRUE(form->windowTitle().contains("Клиент: Аптека на Садовой")) << form->windowTitle().toStdString();
  EXPECT_TRUE(form->windowTitle().contains("Регион: Тверь")) << form->windowTitle().toStdString();
}

// A database that no longer opens (its first page overwritten on the
// disk): "Востановление структуры БД" reads the rows from its pages, opens
// the new file and says what it read.
TEST_F(ServiceWindow, RepairOfADatabaseThatDoesNotOpen) {
  open();
  TDbServiceForm* w = form->DbServiceForm;
  // The messages alone take 3000 x 60 = 180000 bytes, more than the largest SQLite page of 65536,
  // so most rows lie outside the page destroyed below.
  form->ctx.db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                    "INSERT INTO orderlist (id, status, message) SELECT i, 'Принят!', printf('%.60c', 'z') FROM n");
  // Moves the rows from the write-ahead log into the main file and empties the log. Otherwise the
  // log could still hold a good copy of the first page.
  form->ctx.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // Has to be asked while the database is still open.
  const int pageSize = form->ctx.db.scalar("PRAGMA page_size").toInt();
  form->ctx.db.close();
  {
    // ReadWrite keeps the rest of the file, where WriteOnly alone would truncate it. The block
    // closes the file, and so flushes it, before the repair reads it.
    QFile f(work("base.abs"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The first page carries the SQLite file header and the root of the schema, so without it the
    // file is not recognised as a database.
    f.write(QByteArray(pageSize, char(0x5a)));
  }
  script.messages.clear();
  w->Button2->click();
  ASSERT_EQ(messages().size(), 1) << messages().join("\n").toStdString();
  EXPECT_TRUE(messages()[0].startsWith("Структура базы данных восстановлена. Прочитаны строки таблиц: "))
      << messages()[0].toStdString();
  EXPECT_TRUE(messages()[0].contains("orderlist — 3000")) << messages()[0].toStdString();
  // Only the fixed start of the saved file's name is compared.
  EXPECT_TRUE(messages()[0].contains("Повреждённый файл сохранён: " + work("base_damaged_")))
      << messages()[0].toStdString();
  ASSERT_TRUE(form->ctx.db.isOpen());
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM orderlist").toInt(), 3000);
  // SQLite answers with the single row "ok" when it finds no fault in the rebuilt file.
  EXPECT_EQ(form->ctx.db.scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(w->ProgressBar1->value(), 0);
  EXPECT_TRUE(w->Button1->isEnabled());
}
