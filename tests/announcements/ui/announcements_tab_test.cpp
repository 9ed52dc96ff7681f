/*
 * Drives the announcements tab inside the main form and checks which rows a period shows, what
 * counts as reading a row and how the grid draws itself. The fixture puts its announcements
 * straight into the form's database before the window is shown. The tests then switch to page 4
 * and act on the grid through keys, a mouse click, a new start date or a resize. Outcomes are read
 * back from the grid's model, the memo, the window title and the Status column, with pending
 * events processed after simulated input.
 */
#include <QHeaderView>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "announcements/ui/AnnouncementsUi.h"
#include "core/Formats.h"
#include "app/ui/TMainForm.h"
#include "core/ui/WindowPort.h"
#include "support/MainFormFixture.h"

using namespace lomerin;

namespace {

class AnnouncementsTab : public test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    open(false);
    Database& db = form->ctx.db;
    // Dates are taken relative to the current day, so the expected two rows inside the starting
    // period and one outside do not depend on a fixed date.
    const QString today = isoDate(QDate::currentDate());
    Statement ins = db.prepare("INSERT INTO announcement (id, Message, Data, Times, Topic, Manager, Status) "
                               "VALUES (?1, ?2, ?3, '09:00:00', ?4, 'Менеджер', ?5)");
    // The last number is the status: 4 is unread, 5 is read. Ids 0 and 2 are unread, which gives
    // the count of 2 the tests start from.
    const std::tuple<int, const char*, const char*, int> rows[] = {
        {0, "Новый график\r\n", "График", 4}, {1, "Старое\r\n", "Прочее", 5}, {2, "Прошлый год\r\n", "Архив", 4}};
    for (const auto& [id, msg, topic, status] : rows) {
      ins.bindInt(1, id).bindText(2, QString::fromUtf8(msg));
      ins.bindText(3, id == 2 ? isoDate(QDate::currentDate().addYears(-1)) : today);
      ins.bindText(4, QString::fromUtf8(topic)).bindInt(5, status);
      ins.run();
    }
    form->ctx.baseCaption = "Lomerin-Клиент: 1.9.94 Клиент: Аптека";
    showForm();
  }
  QAbstractItemModel* model() { return form->announcementsTab->announcementGridEh->model(); }
};

TEST_F(AnnouncementsTab, ListsThePeriodAndMarksReadOnAKey) {
  form->PageControl1->setCurrentIndex(4);
  // Fatal on a wrong count, since rows 0 and 1 are indexed below.
  ASSERT_EQ(model()->rowCount(), 2);  // last year's is outside the period
  EXPECT_TRUE(form->announcementsTab->announcementGridEh->isColumnHidden(AnnouncementsModel::ColMessage));
  EXPECT_TRUE(form->announcementsTab->announcementGridEh->isColumnHidden(AnnouncementsModel::ColStatus));
  EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), "Тема");
  // Bold marks an unread row: row 0 has status 4, row 1 has status 5.
  EXPECT_TRUE(model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model()->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
  // The unread count counts all dates.
  EXPECT_EQ(form->windowTitle(), "Lomerin-Клиент: 1.9.94 Клиент: Аптека У Вас не прочитано 2 сообщений");

  form->announcementsTab->announcementGridEh->setFocus();
  form->announcementsTab->announcementGridEh->setCurrentIndex(model()->index(1, 1));  // the read one
  // A letter key opens the current row. This one is already read, so its text appears in the memo
  // and the title stays at 2.
  QTest::keyClick(form->announcementsTab->announcementGridEh, Qt::Key_A);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->announcementsTab->Memo1->toPlainText(), "Старое\n");
  EXPECT_EQ(form->windowTitle(), "Lomerin-Клиент: 1.9.94 Клиент: Аптека У Вас не прочитано 2 сообщений");

  form->announcementsTab->announcementGridEh->setCurrentIndex(model()->index(0, 1));
  // Opening the unread row changes its status from 4 to 5, takes the bold away and lowers the
  // count from 2 to 1. The one left is last year's, which the list does not show.
  QTest::keyClick(form->announcementsTab->announcementGridEh, Qt::Key_B);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->announcementsTab->Memo1->toPlainText(), "Новый график\n");
  EXPECT_EQ(form->windowTitle(), "Lomerin-Клиент: 1.9.94 Клиент: Аптека У Вас не прочитано 1 сообщений");
  EXPECT_FALSE(model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
  // Read from the database itself, so a change made only in the grid's model would not pass.
  EXPECT_EQ(form->ctx.db.scalar("SELECT Status FROM announcement WHERE id = 0").toInt(), 5);
}

TEST_F(AnnouncementsTab, PeriodChangeReloadsWithoutChangingTheCount) {
  form->PageControl1->setCurrentIndex(4);
  // The page is not switched here, so the new date alone has to reload the list. Last year's row
  // comes in and 2 rows become 3.
  form->announcementsTab->AnnouncementDateStart->setDate(QDate::currentDate().addYears(-2));
  EXPECT_EQ(model()->rowCount(), 3);
  EXPECT_TRUE(form->windowTitle().endsWith("У Вас не прочитано 2 сообщений"));
  form->priceTab->Label7->setText("У Вас есть новое сообщение");
  // Page 4 is already current, so the test leaves it and comes back; entering the page is what
  // clears the notice on the price tab.
  form->PageControl1->setCurrentIndex(0);
  form->PageControl1->setCurrentIndex(4);
  EXPECT_TRUE(form->priceTab->Label7->text().isEmpty());
}

TEST_F(AnnouncementsTab, MovingWithArrowsAndPageKeysMarksNothingRead) {
  form->PageControl1->setCurrentIndex(4);
  QTableView* grid = form->announcementsTab->announcementGridEh;
  grid->setFocus();
  grid->setCurrentIndex(model()->index(1, 1));
  // Starting from the read row 1, the first Up already lands on the unread row 0, so a grid that
  // marked rows on mere movement would be caught.
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End}) {
    QTest::keyClick(grid, key);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(form->ctx.db.scalar("SELECT COUNT(*) FROM announcement WHERE Status = 4").toInt(), 2);
  EXPECT_TRUE(form->windowTitle().endsWith("У Вас не прочитано 2 сообщений"));
  EXPECT_TRUE(form->announcementsTab->Memo1->toPlainText().isEmpty());
}

// The grid's shown columns fill its width, and a click on a row (which
// selects every column of it) leaves the titles as they were drawn.
TEST_F(AnnouncementsTab, ColumnsFillTheWidthAndAClickLeavesTheTitles) {
  form->PageControl1->setCurrentIndex(4);
  QTableView* grid = form->announcementsTab->announcementGridEh;
  QHeaderView* titles = grid->horizontalHeader();
  // Two widths show that the columns are fitted again after a resize, not just once.
  for (int width : {900, 1300}) {
    form->resize(width, 700);
    QCoreApplication::processEvents();
    int sum = 0;
    for (int c = 0; c < AnnouncementsModel::ColumnCount; ++c)
      if (!grid->isColumnHidden(c)) sum += titles->sectionSize(c);
    // The viewport is the room left inside the frame and beside any scroll bar. A smaller sum
    // would leave a gap, a larger one would make the grid scroll sideways.
    EXPECT_EQ(sum, grid->viewport()->width()) << width;
  }
  // Taken after the last resize, so that a difference in the second picture can come only from the
  // click.
  const QImage before = titles->grab().toImage();
  const QRect row = grid->visualRect(model()->index(1, AnnouncementsModel::ColTopic));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
  QCoreApplication::processEvents();
  // Without a selected row the picture comparison below would pass and prove nothing.
  ASSERT_TRUE(grid->selectionModel()->isRowSelected(1, {}));
  EXPECT_EQ(titles->grab().toImage(), before);
}

}  // namespace
