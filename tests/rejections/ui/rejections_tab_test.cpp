// The tab "Отказы по заказам", the button "Отказы" and Timer2 in the main
// window, against a real FTP server.
#include <QEventLoop>
#include <QHeaderView>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/Formats.h"
#include "rejections/RejectionServer.h"
#include "status/StatusThread.h"
#include "core/ui/GridHeader.h"
#include "support/GridFit.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class RejectionsWindow : public MainFormFixture {
 protected:
  FtpServer ftp;

  // The server starts first because Supplier.ini is filled with its port and account. Call this
  // before openRegistered(), so that the window finds the settings in place when it opens.
  void startServer() {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root(), "12");
    writeFile(ftp.path("12.ini"), encode1251(settingsLine("12") + "\r\n"));
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(ftp.port())
                             .arg(ftp.user(), ftp.password())));
    writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n");
  }
  // The code is stored between open(false) and showForm(): the database exists by then, and the
  // window is shown as client 12, the client startServer() lays out.
  void openRegistered() {
    open(false);
    setConfigValue(form->ctx.db, "RegistrationCode", "12");
    showForm();
  }
  RejectionsTab* tab() { return form->rejectionsTab; }
  // Reads the display text, so numbers come back as the user sees them. The model is fetched on
  // each call, which lets the same helper serve both the document list and the detail.
  QStringList column(int c) {
    QStringList out;
    auto* m = tab()->RejectionTableEh->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
    return out;
  }
  // Bypasses the server. The file name "in" can be reused because a repeat is recognised by
  // content, not by name.
  void import(const QStringList& lines) {
    writeFile(work("in"), rejectionFile(lines));
    ImportRejectionFile(form->ctx, work("in"));
  }
  void showTab() {
    form->PageControl1->setCurrentWidget(tab());
    QCoreApplication::processEvents();
  }
};

// The same format writes the dates into the test files and is expected back in the date column.
QString day(const QDate& d) { return d.toString("dd.MM.yyyy"); }

}  // namespace

TEST_F(RejectionsWindow, ListDetailAndBack) {
  open();
  // Without the table the tab must show an empty list and raise no message.
  form->ctx.db.exec("DROP TABLE IF EXISTS Rejection");
  showTab();
  EXPECT_EQ(tab()->RejectionTableEh->model()->rowCount(), 0);
  EXPECT_TRUE(script.messages.isEmpty());
  EXPECT_EQ(tab()->RejectDateTimeStart->date(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
  EXPECT_EQ(tab()->RejectDateTimeEnd->date(), QDate::currentDate());

  const QDate today = QDate::currentDate();
  // Dates are derived from today so that the rows fall into the tab's default period whenever the
  // test runs, including on the first of a month, when first equals today.
  const QDate first(today.year(), today.month(), 1);
  import({rejectionLine("5", "Цитрамон", "12.50", "2", "10", day(first)),
          rejectionLine("5", "Анальгин", "3.10", "1", "4", day(first)),
          rejectionLine("6", "Бинт", "1", "1", "1", day(today.addDays(1)))});
  import({rejectionLine("5", "Йод", "2", "1", "1", day(first))});
  // The tab is already current, and setting it again would change nothing. Leaving for page 0
  // makes showTab() a real page change, which brings in the imported rows.
  form->PageControl1->setCurrentIndex(0);
  showTab();
  // Document 5 came in two files with the same date and gives one row. Document 6 is dated
  // tomorrow, past the end of the period.
  EXPECT_EQ(column(0), QStringList{"5"});
  EXPECT_EQ(column(1), QStringList{day(first)});
  EXPECT_EQ(column(2), QStringList{"ООО Lomerin"});
  auto* header = tab()->RejectionTableEh->horizontalHeader();
  EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), "Документ");
  EXPECT_EQ(tab()->RejectionTableEh->columnWidth(0), tab()->RejectionTableEh->width() / 3);

  // The handler is called directly, without a mouse, so the row it opens has to be made current
  // first.
  tab()->RejectionTableEh->setCurrentIndex(tab()->RejectionTableEh->model()->index(0, 0));
  tab()->RejectionTableEhDblClick();
  ASSERT_TRUE(tab()->detailShown());
  EXPECT_EQ(tab()->selectedDocument(), "5");
  auto* m = tab()->RejectionTableEh->model();
  ASSERT_EQ(m->columnCount(), 12);
  QStringList titles;
  for (int c = 0; c < 12; ++c) titles << m->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Документ", "Код товара", "Дата", "Наименование товара", "Производитель", "Серия",
                                 "Цена", "Отказанное количество", "Заказанное количество", "Поставщик",
                                 "Отказ на сумму", "Сумма заказа"}));
  // The supplier column is hidden but stays in the model, so the count remains 12 and the later
  // column numbers do not shift.
  EXPECT_TRUE(tab()->RejectionTableEh->isColumnHidden(9));
  EXPECT_EQ(tab()->RejectionTableEh->columnWidth(3), qRound(0.29 * tab()->RejectionTableEh->width()));
  // Rows of both files are joined and ordered by name, which puts Цитрамон last for the checks
  // below.
  EXPECT_EQ(column(3), (QStringList{"Анальгин", "Йод", "Цитрамон"}));
  EXPECT_EQ(column(6).last(), "12,5");
  // 12.5 × 2 refused gives 25, and 12.5 × 10 ordered gives 125 in the next column.
  EXPECT_EQ(column(10).last(), "25");
  EXPECT_EQ(column(11).last(), "125");

  // A date change in the detail changes nothing; "Назад" shows the list of
  // the new period.
  tab()->RejectDateTimeEnd->setDate(today.addDays(1));
  EXPECT_EQ(m->columnCount(), 12);
  EXPECT_EQ(column(3).size(), 3);
  tab()->RejectBackButton->click();
  EXPECT_FALSE(tab()->detailShown());
  // The end date is now tomorrow, so document 6 enters the list.
  EXPECT_EQ(column(0), (QStringList{"5", "6"}));
  EXPECT_FALSE(tab()->RejectionTableEh->isColumnHidden(2));
  EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(RejectionsWindow, ButtonFetchesAndImports) {
  startServer();
  openRegistered();
  writeFile(ftp.path("rejections/OT1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
  auto* button = form->priceTab->GetRejectionButton;
  // click() does nothing on a disabled button, so the state is checked before it.
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(script.messages, QStringList{"Обмен завершен. Получено отказов: 1"});
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(QFile::exists(ftp.path("rejections/OT1.12")));
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM Rejection").toInt(), 1);
}

// Timer2: a pass beside the window; its notices reach the window, opening
// the rejections tab clears the notice, and no message is shown.
TEST_F(RejectionsWindow, Timer2StartsThePass) {
  startServer();
  openRegistered();
  // The guid g-1 ties this order to the file g-1.otk on the server; the pass turns its status into
  // "Принят!".
  form->ctx.db.exec("INSERT INTO orderlist (id, status, guid) VALUES (1, 'Отправлено!', 'g-1')");
  writeFile(ftp.path("g-1.otk"), "");
  writeFile(ftp.path("version"), "2.0.1\r\n");
  // Dated today: the tab shows the rejections of the month so far.
  writeFile(ftp.path("rejections/\u041E\u04422.12"),
            rejectionFile({rejectionLine("2", "Бинт", "12.50", "2", "10", day(QDate::currentDate()))}));
  // Drops whatever the opening said, so the empty list checked at the end speaks for the pass
  // alone.
  script.messages.clear();
  const QString title = form->windowTitle();
  // The interval is five minutes, so the test checks it and calls the handler by hand.
  ASSERT_EQ(form->Timer2->interval(), 300000);

  QEventLoop loop;
  // Connected before the pass starts so that its end is not missed. The 60-second timer also quits
  // the loop, and the running() check after exec() tells a finished pass from a timeout.
  QObject::connect(form->statusRunner, &StatusRunner::passFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  form->Timer2Timer();
  ASSERT_TRUE(form->statusRunner->running());
  form->Timer2Timer();  // still running: starts none
  loop.exec();
  ASSERT_FALSE(form->statusRunner->running());
  EXPECT_TRUE(form->statusRunner->lastReport.errors.isEmpty())
      << form->statusRunner->lastReport.errors.join('\n').toStdString();
  EXPECT_EQ(form->windowTitle(), title + " возможно обновление до 2.0.1");
  EXPECT_EQ(form->priceTab->Label12->text(), "У Вас есть отказы по заказам!");
  EXPECT_EQ(form->ctx.db.scalar("SELECT status FROM orderlist WHERE id = 1").toString(), "Принят!");
  EXPECT_EQ(form->ctx.db.scalar("SELECT count(*) FROM Rejection").toInt(), 1);
  EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('\n').toStdString();

  showTab();
  EXPECT_TRUE(form->priceTab->Label12->text().isEmpty());
  EXPECT_EQ(column(0), QStringList{"2"});
}

TEST_F(RejectionsWindow, ClosingDuringAPassWaitsForIt) {
  startServer();
  openRegistered();
  writeFile(ftp.path("rejections/\u041E\u04422.12"), rejectionFile({rejectionLine("2", "Бинт")}));
  form->Timer2Timer();
  ASSERT_TRUE(form->statusRunner->running());
  form.reset();  // no crash, no hang
  SUCCEED();
}

// The lines of a rejection at the window's design width: every title is
// read whole (in two lines or smaller where it must), every number whole.
TEST_F(RejectionsWindow, DetailTitlesAndNumbersAreShownWhole) {
  open();
  // The first row is chosen for wide numbers: 7114.55 × 1250 is 8893187.5 and × 1300 is 9248915.
  const QDate today = QDate::currentDate();
  import({rejectionLine("ОТ-000123", "Инсулин гларгин", "7114.55", "1250", "1300", day(today)),
          rejectionLine("ОТ-000123", "Бинт", "12.50", "2", "10", day(today))});
  // Resized before the detail opens, since its column widths are taken as shares of the grid's
  // width.
  form->resize(TMainForm::kDesignWidth, TMainForm::kDesignHeight);
  showTab();
  tab()->RejectionTableEh->setCurrentIndex(tab()->RejectionTableEh->model()->index(0, 0));
  tab()->RejectionTableEhDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(tab()->detailShown());
  auto* h = qobject_cast<GridHeader*>(tab()->RejectionTableEh->horizontalHeader());
  ASSERT_NE(h, nullptr);
  for (int c = 0; c < h->count(); ++c) {
    if (h->isSectionHidden(c)) continue;
    const GridHeader::TitleLayout l = h->titleLayout(c);
    EXPECT_FALSE(l.elided) << h->shownTitle(c).toStdString();
    // The tooltip carries the model's full title, whatever line breaks the shown one has.
    EXPECT_EQ(h->titleToolTip(c), tab()->RejectionTableEh->model()->headerData(c, Qt::Horizontal).toString());
  }
  EXPECT_EQ(h->shownTitle(7), "Отказанное\nколичество");
  EXPECT_EQ(h->titleLines(), 2);
  // The product name and manufacturer, columns 3 and 4, are free text and are not checked here;
  // column 9 is hidden.
  const std::vector<std::string> cut = cutCells(tab()->RejectionTableEh, {0, 1, 2, 5, 6, 7, 8, 10, 11});
  // gtest evaluates the streamed part only on failure, when cut has at least one element, so
  // front() is valid there.
  EXPECT_TRUE(cut.empty()) << cut.front();
  keepScreenshot(form.get(), "rejection-lines-1044");
}
