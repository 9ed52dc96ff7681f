// The order windows on the main window: the current order window from the
// price grid, its quantity typing and colours, the Заказы tab, and the load
// order window with the choice by hand.
#include <QTest>
#include <gtest/gtest.h>

#include "support/Supplier.h"
#include "orders/OrdersFixture.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "orders/ui/CurrentOrderUi.h"
#include "orders/ui/TLoadOrderForm.h"
#include "orders/ui/TOrderForm.h"
#include "price/PriceModel.h"
#include "price/ui/PriceGridController.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Drives the order windows through the main form with real clicks and key presses, then checks
// grid cells, footers and the tables behind them. SetUp fills a small price list and replaces two
// hooks of the order window, so that opening it doesn't block and its clock shows the time a test
// chooses. Answers to questions and file choices are queued in script before the click that needs
// them, and script also records the questions and messages that came up. Most tests write rows
// straight into the database, so the window or tab has to be refreshed before its grid can be
// used.
class OrdersWindows : public MainFormFixture {
 protected:
  // The time the order window sees. The gap between two key presses decides whether a digit joins
  // the number being typed or starts a new one.
  qint64 now = 0;
  int modalRuns = 0;
  // db() goes through the form, so the form has to be there before the products are added.
  void SetUp() override {
    MainFormFixture::SetUp();
    open(false);
    // 200 has a limit of 10 and is in group 2. 300 and 301 share a barcode, so a file line that
    // has only this barcode to go by fits both.
    addProducts(db(), {{"100", "Аспирин", "10,50"},
                       {"200", "Бинт", "5,00", 10, 2},
                       {"300", "Витамин С", "7,25", 0, 3, "4600000000011"},
                       {"301", "Витамин С форте", "8,00", 0, 3, "4600000000011"}});
    showForm();
    // A real modal run would hold the test until the window closed. Showing the window returns at
    // once, and the counter proves that it was asked to open.
    form->OrderForm->modalRunner = [this] {
      ++modalRuns;
      form->OrderForm->show();
    };
    form->OrderForm->clock = [this] { return now; };
  }
  Database& db() { return form->ctx.db; }
  TOrderForm& order() { return *form->OrderForm; }
  // In the order grid, column 0 is the code, 1 the name, 6 the quantity and 7 the sum.
  QVariant cell(int row, int column, int role = Qt::DisplayRole) {
    return order().model->index(row, column).data(role);
  }
  // Sets the clock first, because the window reads it while it handles the key.
  void key(QTableView* grid, Qt::Key k, qint64 at) {
    now = at;
    QTest::keyClick(grid, k);
  }
};

}  // namespace

TEST_F(OrdersWindows, DoubleClickAddsAndTypingSetsTheQuantity) {
  form->priceTab->addToOrder("200");
  ASSERT_EQ(modalRuns, 1);
  ASSERT_TRUE(order().isVisible());
  EXPECT_EQ(order().currentRow(), 0);
  EXPECT_EQ(cell(0, 1).toString(), "Бинт");
  EXPECT_EQ(cell(0, 1, Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));  // no quantity yet

  QTableView* grid = order().ZakazNowEh;
  key(grid, Qt::Key_1, 0);
  // 1000 after the "1", so the digits join to 12 and the sum is 12 × 5,00 = 60. That is above the
  // limit of 10, and the name loses its colour.
  key(grid, Qt::Key_2, 1000);
  EXPECT_EQ(cell(0, 6).toString(), "12");
  EXPECT_EQ(cell(0, 7).toString(), "60");
  EXPECT_EQ(cell(0, 1, Qt::BackgroundRole).value<QColor>(), QColor());
  // 4000 after the last digit the number starts afresh: 5, not 125.
  key(grid, Qt::Key_5, 5000);
  EXPECT_EQ(cell(0, 6).toString(), "5");
  EXPECT_EQ(cell(0, 1, Qt::BackgroundRole).value<QColor>(), QColor(237, 118, 14));  // below the limit of 10
  EXPECT_EQ(order().FooterQuantity->text(), "5");
  EXPECT_EQ(order().FooterSumm->text(), "25");

  // Adding it again keeps the quantity.
  order().hide();
  form->priceTab->addToOrder("200");
  EXPECT_EQ(cell(0, 6).toString(), "5");
  // Deleting takes two steps: the first key sets the quantity to 0 and blanks the sum, and the
  // next one, on a line already at 0, removes the line.
  key(grid, Qt::Key_Delete, 9000);
  EXPECT_EQ(cell(0, 6).toString(), "0");
  EXPECT_EQ(cell(0, 7).toString(), "");
  key(grid, Qt::Key_Backspace, 9100);
  EXPECT_EQ(order().model->rowCount(), 0);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 0);

  // Esc closes the window and the price tab comes back.
  form->PageControl1->setCurrentIndex(1);
  form->priceTab->addToOrder("100");
  key(grid, Qt::Key_Escape, 10000);
  EXPECT_FALSE(order().isVisible());
  EXPECT_EQ(form->PageControl1->currentIndex(), 0);
}

TEST_F(OrdersWindows, GoodsGroupsOfThePriceTabFilterTheView) {
  addOrderLine(db(), "100", 2, 21.0);
  addOrderLine(db(), "200", 10, 50.0);
  form->priceTab->priceGrid->model()->setGroupChecked(1, true);  // gr=2
  // The lines were written straight to the table, and the filter comes from the groups checked on
  // the price tab; the refresh applies both to the view.
  RefreshOrderView(order());
  ASSERT_EQ(order().model->rowCount(), 1);
  EXPECT_EQ(cell(0, 0).toString(), "200");
  EXPECT_EQ(order().FooterSumm->text(), "50");

  script.answers = {true};
  QTest::mouseClick(order().Button1, Qt::LeftButton);
  EXPECT_EQ(script.questions.last(), "Вы действительно хотите удалить все позиции из заказа?");
  EXPECT_EQ(order().model->rowCount(), 0);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 0);
}

TEST_F(OrdersWindows, HistoryTabListsLinesChangesAndDeletes) {
  Statement l = db().prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, '10:00:00', 1, 21, 'Отправлено!', '', '{G}')");
  Statement o = db().prepare("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (?, ?, 'n', '10,50', 2, 21)");
  for (int id : {1, 2}) {
    // SQLite refuses new values for a statement that has run until it is reset.
    l.reset();
    // Dated today, so that both orders fall into the period the tab opens with.
    l.bindInt(1, id).bindText(2, isoDate(QDate::currentDate()));
    l.run();
    o.reset();
    o.bindInt(1, id).bindText(2, id == 1 ? "100" : "200");
    o.run();
  }
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  // Lets the tab fill its list after the switch, before the rows are counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.gridModel->rowCount(), 2);
  EXPECT_EQ(tab.FooterTitle->text(), "Итого:");
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(1, 1));
  QTest::keyClick(tab.ZakazyTableEh, Qt::Key_Return);
  EXPECT_TRUE(tab.linesMode);
  ASSERT_EQ(tab.gridModel->rowCount(), 1);
  // The same grid model now holds the order's lines, and column 1 is the product code. The tab
  // still knows which order they belong to, as the next check shows.
  EXPECT_EQ(tab.gridModel->index(0, 1).data().toString(), "200");
  EXPECT_EQ(tab.currentOrderNumber(), 2);
  QTest::keyClick(tab.ZakazyTableEh, Qt::Key_Escape);
  EXPECT_FALSE(tab.linesMode);
  EXPECT_EQ(tab.gridModel->rowCount(), 2);

  // Change order 2: its line comes back to the current order, which opens.
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(1, 1));
  // Changing an order moves it: its lines go to ordernow with their old quantity and sum, and the
  // order leaves the history, so one row remains.
  script.answers = {true};
  QTest::mouseClick(tab.ChangeOrderButton, Qt::LeftButton);
  EXPECT_EQ(modalRuns, 1);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow WHERE code = '200' AND quantity = 2 AND summ = 21"), 1);
  EXPECT_EQ(tab.gridModel->rowCount(), 1);

  // Delete order 1, No first.
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(0, 1));
  // "No" must leave the order where it is; the same click with "yes" then deletes it together with
  // its lines.
  script.answers = {false};
  QTest::mouseClick(tab.DeleteOrderButton, Qt::LeftButton);
  EXPECT_EQ(tab.gridModel->rowCount(), 1);
  script.answers = {true};
  QTest::mouseClick(tab.DeleteOrderButton, Qt::LeftButton);
  EXPECT_EQ(script.questions.last(), "Текущий заказ будет безвозвратно удален! Продолжить?");
  EXPECT_EQ(tab.gridModel->rowCount(), 0);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM orders"), 0);
  EXPECT_TRUE(tab.PrintOrderButton->isEnabled());
}

// Enter shows an order's lines; a period changed then brings the list back,
// and every action works on the row selected in it.
TEST_F(OrdersWindows, HistoryActionsAfterLinesAndAPeriodChange) {
  Statement l = db().prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, ?, 1, 21, 'Отправлено!', '', '{G}')");
  Statement o = db().prepare("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (?, ?, 'n', '10,50', 2, 21)");
  for (int id : {1, 2, 3}) {
    l.reset();
    // Times of 10:01, 10:02 and 10:03 set the orders apart; the list shows them as 1, 2, 3 from
    // the top.
    l.bindInt(1, id).bindText(2, isoDate(QDate::currentDate())).bindText(3, QStringLiteral("10:0%1:00").arg(id));
    l.run();
    o.reset();
    o.bindInt(1, id).bindText(2, id == 2 ? "200" : "999");  // 999 is not in the price list
    o.run();
  }
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  QCoreApplication::processEvents();
  auto select = [&](int row) { tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(row, 1)); };
  // Enters the lines of one order and leaves them by changing the period, not with Esc. The start
  // date only moves back, by one day a call, so the period grows and no order drops out of it.
  auto openLinesThenChangeThePeriod = [&](int row) {
    select(row);
    QTest::keyClick(tab.ZakazyTableEh, Qt::Key_Return);
    ASSERT_TRUE(tab.linesMode);
    tab.OrdersDateTimeStart->setDate(tab.OrdersDateTimeStart->date().addDays(-1));
    EXPECT_FALSE(tab.linesMode);
    EXPECT_EQ(tab.gridModel->columnCount(), 8);  // the list's columns
  };

  openLinesThenChangeThePeriod(0);
  ASSERT_EQ(tab.gridModel->rowCount(), 3);
  // The lines opened were those of order 1, but the selected row is order 3, and that is the one
  // to be deleted. The later steps also open one order and select another, so an action that used
  // the order opened last would fail.
  select(2);
  script.answers = {true};
  QTest::mouseClick(tab.DeleteOrderButton, Qt::LeftButton);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM orderlist WHERE id = 3"), 0);
  EXPECT_EQ(tab.gridModel->rowCount(), 2);

  // "Отправить" asks, then resends the selected order: order 1 has no line
  // left in the price list, and says so.
  openLinesThenChangeThePeriod(1);
  select(0);
  script.answers = {true};
  QTest::mouseClick(tab.ReSendOrderButton, Qt::LeftButton);
  EXPECT_EQ(script.messages.last(), "Заказ № 1 не отправлен: ни одной его позиции нет в текущем прайсе");

  openLinesThenChangeThePeriod(0);
  select(1);
  script.answers = {true};
  QTest::mouseClick(tab.ChangeOrderButton, Qt::LeftButton);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow WHERE code = '200' AND quantity = 2"), 1);
  // Order 3 was deleted and order 2 went back to the current order. Order 1 remains, as a resend
  // that is refused doesn't remove it.
  EXPECT_EQ(count(db(), "SELECT count(*) FROM orderlist"), 1);
}

TEST_F(OrdersWindows, ImportButtonUsesTheChosenFormat) {
  const QString path = work("zakaz.txt");
  writeFile(path, "100;3\r\n");
  script.openChoices = {path};
  form->ordersTab->ImportOrderButton->click();
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow WHERE code = '100' AND quantity = 3"), 1);
  EXPECT_EQ(modalRuns, 1);
  EXPECT_TRUE(form->priceTab->MoreInfoMemo->toPlainText().startsWith("Импорт от "));
  // The DBF format imports nothing and asks for no file.
  form->importFormatPanel->ImportType->setCurrentIndex(1);
  script.openChoices = {path};
  form->ordersTab->ImportOrderButton->click();
  // The queued file choice is still there, which proves that no file was asked for.
  EXPECT_EQ(script.openChoices.size(), 1);
}

TEST_F(OrdersWindows, LoadOrderWindowChoiceByHandAndLoading) {
  const QString path = work("zakaz.txt");
  // X1 is not in the price list and its barcode fits both 300 and 301, so it needs a choice by
  // hand. 100 is found by its code and goes straight to the load list.
  writeFile(path, encode1251("X1;Витамин;4600000000011;5\r\n100;Аспирин;;2\r\n"));
  TLoadOrderForm& load = *form->LoadOrderForm;
  QTest::mouseClick(form->priceTab->LoadOrderBtn, Qt::LeftButton);
  ASSERT_TRUE(load.isVisible());
  EXPECT_FALSE(load.isModal());
  load.Edit1->setText(path);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  ASSERT_EQ(load.loadModel->rowCount(), 1);
  ASSERT_EQ(load.choiceModel->rowCount(), 1);
  ASSERT_EQ(load.candidateModel->rowCount(), 2);

  // Stands in for the quantity question. It is offered the 5 from the file, and the code shows
  // that the first candidate is 300.
  load.chooseQuantity = [](const QString& code, const QString&, qint64 start) -> std::optional<qint64> {
    EXPECT_EQ(start, 5);
    EXPECT_EQ(code, "300");
    return 5;
  };
  load.DBGridEh3->setCurrentIndex(load.candidateModel->index(0, 0));
  QTest::keyClick(load.DBGridEh3, Qt::Key_Return);
  EXPECT_EQ(load.choiceModel->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::green));
  ASSERT_EQ(load.loadModel->rowCount(), 2);

  // Typing in the load list: 7 replaces the quantity of the current row.
  load.clock = [] { return 0; };
  // Row 0 is product 100, whose quantity goes from 2 to 7. The chosen 300 keeps its 5, hence the
  // sum of 5 × 7,25 = 36,25 at the end.
  load.DBGridEh1->setCurrentIndex(load.loadModel->index(0, 0));
  QTest::keyClick(load.DBGridEh1, Qt::Key_7);
  EXPECT_EQ(load.loadModel->index(0, 5).data().toString(), "7");

  // Loading closes this window, writes both lines to ordernow and opens the order window.
  QTest::mouseClick(load.BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(load.isVisible());
  EXPECT_EQ(modalRuns, 1);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 2);
  EXPECT_DOUBLE_EQ(db().scalar("SELECT summ FROM ordernow WHERE code = '300'").toDouble(), 36.25);
}

// The reject list shows barcodes as the file has them.
TEST_F(OrdersWindows, LoadOrderWindowShowsBarcodesAsWritten) {
  const QString path = work("zakaz.txt");
  // Neither barcode would survive as a number: the first would lose its leading zeros, and the
  // second, with 20 digits, is too large for a signed 64-bit integer.
  writeFile(path, encode1251("X1;Зеленка;0012345678905;3\r\nX2;Йод;12345678901234567890;1\r\n"));
  TLoadOrderForm& load = *form->LoadOrderForm;
  QTest::mouseClick(form->priceTab->LoadOrderBtn, Qt::LeftButton);
  load.Edit1->setText(path);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  ASSERT_EQ(load.rejectModel->rowCount(), 2);
  QStringList shown;
  // Read through the grid's own model and not rejectModel, so the check covers what the user sees.
  for (int r = 0; r < 2; ++r) shown << load.DBGridEh4->model()->index(r, 1).data().toString();
  EXPECT_EQ(shown, (QStringList{"0012345678905", "12345678901234567890"}));  // by name
}

TEST_F(OrdersWindows, SendOrderButtonSendsTheViewAndClearsTheNote) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  pointAt(form->ctx, &ftp, nullptr);
  form->connectionPanel->SFTPCheckBox->setChecked(false);
  // The box alone is not enough here: the sync passes its state on, so that the order goes over
  // FTP, the only server running.
  form->connectionPanel->SyncConnectionState();
  setConfigValue(db(), "RegistrationCode", "68501");
  addOrderLine(db(), "100", 2, 21.0);
  // The line was added behind the window's back, and the button sends what the view holds.
  RefreshOrderView(order());
  form->priceTab->MoreInfoMemo->setPlainText("до обеда");
  script.answers = {true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_EQ(script.messages.last(), "Обмен завершен") << script.events.join("\n").toStdString();
  const QStringList sent = QDir(ftp.root()).entryList({"*.zak"});
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(decode1251(readFile(ftp.path(sent[0]))).contains(";до обеда;"));
  EXPECT_EQ(form->priceTab->MoreInfoMemo->toPlainText(), "");
  // After the send the view has been rebuilt as well, so neither the grid nor the footer still
  // shows the order that went out.
  EXPECT_EQ(order().model->rowCount(), 0);
  EXPECT_EQ(order().FooterQuantity->text(), "0");
  EXPECT_TRUE(form->priceTab->SendOrderButton->isEnabled());
}
