// The order windows on the main window: the current order window from the
// price grid, its quantity typing and colours, the Заказы tab, and the load
// order window with the choice by hand.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Supplier.h"
#include "orders/OrdersFixture.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "core/ui/StatusBar.h"
#include "orders/ui/CurrentOrderUi.h"
#include "orders/ui/TLoadOrderForm.h"
#include "orders/ui/TOrderForm.h"
#include "price/PriceModel.h"
#include "price/ui/PriceGridController.h"
#include "support/GridFit.h"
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
  key(grid, Qt::Key_2, 1000);
  EXPECT_EQ(cell(0, 6).toString(), "12");
  EXPECT_EQ(cell(0, 7).toString(), "60,00");
  EXPECT_EQ(cell(0, 1, Qt::BackgroundRole).value<QColor>(), QColor());
  key(grid, Qt::Key_5, 5000);
  EXPECT_EQ(cell(0, 6).toString(), "5");
  EXPECT_EQ(cell(0, 1, Qt::BackgroundRole).value<QColor>(), QColor(237, 118, 14));  // below the limit of 10
  EXPECT_EQ(order().FooterQuantity->text(), "5");
  EXPECT_EQ(order().FooterSumm->text(), "25,00");

  // Adding it again keeps the quantity.
  order().hide();
  form->priceTab->addToOrder("200");
  EXPECT_EQ(cell(0, 6).toString(), "5");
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
  RefreshOrderView(order());
  ASSERT_EQ(order().model->rowCount(), 1);
  EXPECT_EQ(cell(0, 0).toString(), "200");
  EXPECT_EQ(order().FooterSumm->text(), "50,00");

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

// Money to the kopeck in the current order and the history: prices, sums,
// base prices and the footers ("204,20", not "204,2"); the stored values
// stay as they are.
TEST_F(OrdersWindows, MoneyIsShownWithTwoDecimals) {
  addProducts(db(), {{"400", "Корвалол", "204.2", 0, 1, "", "", " ", 0, 32.5}});
  addOrderLine(db(), "400", 3, 612.6);
  addOrderLine(db(), "100", 1, 10.5);
  RefreshOrderView(order());
  ASSERT_EQ(order().model->rowCount(), 2);
  int row = cell(0, 0).toString() == u"400" ? 0 : 1;
  EXPECT_EQ(cell(row, 5).toString(), "204,20");
  EXPECT_EQ(cell(row, 7).toString(), "612,60");
  EXPECT_EQ(cell(row, 11).toString(), "32,50");
  EXPECT_EQ(order().FooterSumm->text(), "623,10");
  EXPECT_EQ(db().scalar("SELECT price FROM price WHERE code = '400'").toString(), "204.2");

  db().exec("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
            "VALUES (7, '" + isoDate(QDate::currentDate()) + "', '10:00:00', 3, 612.6, 'Отправлено!', '', '{G}')");
  db().exec("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (7, '400', 'Корвалол', '204.2', 3, 612.6)");
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.gridModel->rowCount(), 1);
  EXPECT_EQ(tab.gridModel->index(0, 4).data().toString(), "612,60");
  EXPECT_EQ(tab.FooterSumm->text(), "612,60");
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(0, 1));
  QTest::keyClick(tab.ZakazyTableEh, Qt::Key_Return);
  ASSERT_TRUE(tab.linesMode);
  EXPECT_EQ(tab.gridModel->index(0, 5).data().toString(), "204,20");
  EXPECT_EQ(tab.gridModel->index(0, 7).data().toString(), "612,60");
  EXPECT_EQ(tab.FooterSumm->text(), "612,60");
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
  load.DBGridEh1->setCurrentIndex(load.loadModel->index(0, 0));
  QTest::keyClick(load.DBGridEh1, Qt::Key_7);
  EXPECT_EQ(load.loadModel->index(0, 5).data().toString(), "7");
  // Down within the timer: the next digit starts the next row's number,
  // it does not run on from the row above.
  const QString second = load.loadModel->index(1, 5).data().toString();
  load.DBGridEh1->setCurrentIndex(load.loadModel->index(1, 0));
  QTest::keyClick(load.DBGridEh1, Qt::Key_3);
  EXPECT_EQ(load.loadModel->index(1, 5).data().toString(), "3") << "was " << second.toStdString();
  load.DBGridEh1->setCurrentIndex(load.loadModel->index(0, 0));
  QTest::keyClick(load.DBGridEh1, Qt::Key_4);
  EXPECT_EQ(load.loadModel->index(0, 5).data().toString(), "4");

  QTest::mouseClick(load.BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(load.isVisible());
  EXPECT_EQ(modalRuns, 1);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 2);
  EXPECT_DOUBLE_EQ(db().scalar("SELECT summ FROM ordernow WHERE code = '300'").toDouble(), 21.75);  // 3 typed × 7,25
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
  form->connectionPanel->SyncConnectionState();
  setConfigValue(db(), "RegistrationCode", "68501");
  // A line left from an earlier run: the order window was not opened since
  // the start, and the order is sent all the same.
  addOrderLine(db(), "100", 2, 21.0);
  ASSERT_FALSE(order().view.built());
  form->priceTab->MoreInfoMemo->setPlainText("до обеда");
  script.answers = {true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_TRUE(script.messages.last().startsWith("Заказ № ")) << script.events.join("\n").toStdString();
  EXPECT_TRUE(script.messages.last().endsWith(" отправлен (1 позиция на сумму 21,00)")) << script.messages.last().toStdString();
  // The status bar ends too: it no longer says the exchange is connecting.
  EXPECT_EQ(form->StatusBar->panel(1)->text(), script.messages.last());
  const QStringList sent = QDir(ftp.root()).entryList({"*.zak"});
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(decode1251(readFile(ftp.path(sent[0]))).contains(";до обеда;"));
  EXPECT_EQ(form->priceTab->MoreInfoMemo->toPlainText(), "");
  EXPECT_EQ(order().model->rowCount(), 0);
  EXPECT_EQ(order().FooterQuantity->text(), "0");
  EXPECT_TRUE(form->priceTab->SendOrderButton->isEnabled());
  EXPECT_TRUE(form->port()->statusText().startsWith("Заказ № 1 отправлен"));

  // A send refused for a line without a quantity, or with the server gone:
  // the status bar says the order was not sent, not that it is being sent.
  addOrderLine(db(), "200", 0);
  RefreshOrderView(order());
  script.answers = {true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_EQ(form->port()->statusText(), "Заказ не отправлен");
  db().exec("UPDATE ordernow SET quantity = 20");
  ftp.stop();
  script.answers = {true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_EQ(form->port()->statusText(), "Заказ не отправлен");
  EXPECT_TRUE(script.messages.filter("Отправляем").isEmpty());
}

namespace {

// The label stands under the grid's column: the same left and right edges.
void expectUnder(QLabel* label, const QTableView* grid, int column) {
  QWidget* top = grid->window();
  const int left = grid->viewport()->mapTo(top, QPoint(grid->columnViewportPosition(column), 0)).x();
  EXPECT_TRUE(label->isVisible()) << label->objectName().toStdString();
  EXPECT_EQ(label->mapTo(top, QPoint(0, 0)).x(), left) << label->objectName().toStdString();
  EXPECT_EQ(label->width(), grid->columnWidth(column)) << label->objectName().toStdString();
  EXPECT_LT(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
      << label->text().toStdString();
}

}  // namespace

// Dear goods in large quantities: the current order shows every price, sum
// and date whole, in the main window's font with price and sum bold, and
// its totals stand under their columns; so does the order history.
TEST_F(OrdersWindows, DearLinesAreShownWholeWithTheTotalsUnderTheirColumns) {
  addProducts(db(), {{"900", "Инсулин гларгин раствор для подкожного введения 100 ЕД/мл 3 мл картридж №5", "7114,55"},
                     {"901", "Тест-полоски", "1234,50"}});
  addOrderLine(db(), "900", 1250, 8893187.5);
  addOrderLine(db(), "901", 3, 3703.5);
  OrderNowButtonClick(order());
  QCoreApplication::processEvents();
  QTableView* grid = order().ZakazNowEh;
  EXPECT_EQ(grid->font().family(), form->font().family());
  EXPECT_EQ(grid->font().pointSize(), form->font().pointSize());
  EXPECT_TRUE(grid->model()->index(0, 5).data(Qt::FontRole).value<QFont>().bold());  // Цена
  EXPECT_TRUE(grid->model()->index(0, 7).data(Qt::FontRole).value<QFont>().bold());  // Сумма
  EXPECT_FALSE(grid->model()->index(0, 6).data(Qt::FontRole).isValid());           // Колво
  const std::vector<std::string> cut = cutCells(grid, {3, 4, 5, 6, 7});
  EXPECT_TRUE(cut.empty()) << cut.front();
  expectUnder(order().FooterQuantity, grid, 6);
  expectUnder(order().FooterSumm, grid, 7);
  expectUnder(order().FooterTitle, grid, 1);
  keepScreenshot(&order(), "current-order");
  order().hide();

  // The history: a sent order of that size, its list and its lines.
  Statement l = db().prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (7, ?, '10:00:00', 1253, 8896891, 'Отправлено!', '', '{G}')");
  l.bindText(1, isoDate(QDate::currentDate()));
  l.run();
  db().exec("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (7, '900', 'Инсулин', '7114,55', 1250, "
            "8893187.5)");
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.gridModel->rowCount(), 1);
  EXPECT_TRUE(cutCells(tab.ZakazyTableEh, {0, 1, 2, 3, 4}).empty());
  expectUnder(tab.FooterQuantity, tab.ZakazyTableEh, 3);
  expectUnder(tab.FooterSumm, tab.ZakazyTableEh, 4);
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(0, 1));
  tab.ZakazyTableEhDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(tab.linesMode);
  EXPECT_TRUE(cutCells(tab.ZakazyTableEh, {1, 4, 5, 6, 7}).empty());
  expectUnder(tab.FooterTitle, tab.ZakazyTableEh, 2);
  expectUnder(tab.FooterQuantity, tab.ZakazyTableEh, 6);
  expectUnder(tab.FooterSumm, tab.ZakazyTableEh, 7);
  keepScreenshot(&tab, "order-history-lines");
}

namespace {

// Records, at every paint of a widget, the cursor the application shows
// and a label's text.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* w, QLabel* label) : label_(label) { w->installEventFilter(this); }
  QList<std::pair<Qt::CursorShape, QString>> seen;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const QCursor* c = QApplication::overrideCursor();
      seen.append({c ? c->shape() : Qt::ArrowCursor, label_->text()});
    }
    return false;
  }

 private:
  QLabel* label_;
};

}  // namespace

// "Загрузка заказа": each list's print and export buttons stand in its box
// under it; "Загрузка в текущий заказ" shows it is working from its first
// moment, and the window is as before when it is done.
TEST_F(OrdersWindows, LoadOrderWindowButtonsUnderTheirListsAndTheLoadShowsItWorks) {
  const QString path = work("zakaz.txt");
  writeFile(path, encode1251("100;Аспирин;;2\r\nZ9;Нет такого;4600000099999;1\r\nZ8;Без кода;;4\r\n"));
  TLoadOrderForm& load = *form->LoadOrderForm;
  load.resize(1000, 700);
  QTest::mouseClick(form->priceTab->LoadOrderBtn, Qt::LeftButton);
  load.Edit1->setText(path);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  ASSERT_EQ(load.rejectModel->rowCount(), 1);
  ASSERT_EQ(load.noEanModel->rowCount(), 1);
  QCoreApplication::processEvents();
  struct Case {
    QTableView* list;
    std::vector<QPushButton*> buttons;
  };
  for (const Case& k : {Case{load.DBGridEh4, {load.RejectPrintButton, load.RejectExportButton}},
                        Case{load.DBGridEh5, {load.NoEanPrintButton, load.NoEanExportButton}}}) {
    SCOPED_TRACE(k.list->objectName().toStdString());
    QWidget* box = k.list->parentWidget();
    const QRect list(k.list->mapTo(&load, QPoint(0, 0)), k.list->size());
    for (QPushButton* b : k.buttons) {
      EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
      EXPECT_EQ(b->parentWidget(), box) << b->objectName().toStdString();
      const QRect at(b->mapTo(&load, QPoint(0, 0)), b->size());
      EXPECT_GE(at.top(), list.bottom()) << b->objectName().toStdString();
      EXPECT_GE(at.left(), list.left());
      EXPECT_LE(at.right(), list.right());
    }
  }

  PaintWatch watch(load.ProgressBar1, load.Label5);
  QTest::mouseClick(load.BitBtn3, Qt::LeftButton);
  ASSERT_FALSE(watch.seen.isEmpty());
  EXPECT_EQ(watch.seen.first().first, Qt::WaitCursor);
  EXPECT_EQ(watch.seen.first().second, "Прогресс операции - загрузка заказа");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(load.Label5->text(), "Прогресс операции");
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 1);
}

// At the design width the history's status ("Повтор!" and its stamp) is
// whole, and the loading window's lists give the names the room: the five
// candidates of a line can be told apart by what is seen of them.
TEST_F(OrdersWindows, StatusesAndCandidateNamesAreShownWhole) {
  form->resize(TMainForm::kDesignWidth, 700);
  QCoreApplication::processEvents();
  Statement l = db().prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (8, ?, '10:13:35', 3, 120, 'Повтор!2027.01.04.10.13.35', 'доставка до обеда', '{H}')");
  l.bindText(1, isoDate(QDate::currentDate()));
  l.run();
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  tab.RefreshOrderList();
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.gridModel->rowCount(), 1);
  std::vector<std::string> cut = cutCells(tab.ZakazyTableEh, {5});
  EXPECT_TRUE(cut.empty()) << cut.front();
  keepScreenshot(form.get(), "order-history-1044");

  // Five products under one barcode.
  const QString ean = "4600000000999";
  addProducts(db(), {{.code = "501", .name = "Парацетамол таблетки 500 мг №10 блистер", .ean = ean},
                     {.code = "502", .name = "Парацетамол таблетки 500 мг №20 блистер", .ean = ean},
                     {.code = "503", .name = "Парацетамол таблетки шипучие 500 мг №12", .ean = ean},
                     {.code = "504", .name = "Парацетамол суспензия детская 120 мг/5 мл 100 мл", .ean = ean},
                     {.code = "505", .name = "Парацетамол суппозитории ректальные 250 мг №10", .ean = ean}});
  const QString path = work("zakaz.txt");
  writeFile(path, encode1251("X9;Парацетамол в ассортименте производителя Фармстандарт;" + ean + ";5\r\n"));
  TLoadOrderForm& load = *form->LoadOrderForm;
  QTest::mouseClick(form->priceTab->LoadOrderBtn, Qt::LeftButton);
  load.resize(TMainForm::kDesignWidth, 700);
  load.Edit1->setText(path);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_GE(load.candidateModel->rowCount(), 5);
  keepScreenshot(&load, "load-order-1044");
  // Every name whole, on as many lines as it takes in its column.
  for (QTableView* g : {load.DBGridEh2, load.DBGridEh3}) {
    for (int r = 0; r < g->model()->rowCount(); ++r) {
      const QModelIndex i = g->model()->index(r, 1);
      const QString name = i.data().toString();
      const QRect needed = g->fontMetrics().boundingRect(QRect(0, 0, cellTextRoom(g, 1), 10000),
                                                         Qt::TextWordWrap, name);
      EXPECT_LE(needed.width(), cellTextRoom(g, 1)) << name.toStdString();
      EXPECT_LE(needed.height(), g->rowHeight(r) - 1) << name.toStdString() << " in " << g->rowHeight(r) << " px";
    }
  }
  // The quantity is as wide as its values, not the rest of the list.
  EXPECT_LT(load.DBGridEh3->columnWidth(5), load.DBGridEh3->columnWidth(1));
  load.hide();
}

namespace {

// The lines of the order files on the server: code -> quantity, sum.
std::map<QString, std::pair<QString, QString>> sentLines(const FtpServer& ftp) {
  std::map<QString, std::pair<QString, QString>> out;
  for (const QString& name : QDir(ftp.root()).entryList({"*.zak"}))
    for (const QString& line : decode1251(readFile(ftp.path(name))).split("\r\n", Qt::SkipEmptyParts)) {
      const QStringList f = line.split(u';');
      out[f.value(0)] = {f.value(2), f.value(3)};
    }
  return out;
}

}  // namespace

// Quantities typed down the column faster than the timer: each row gets
// what was typed on it (the first digit on a row replaces its quantity, a
// number goes on only on its own row), and the order file carries exactly
// that. A quantity grown tenfold, or above the stock, is asked about;
// "Отмена" sends nothing.
TEST_F(OrdersWindows, QuantitiesTypedDownAColumnAreSentAsTyped) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  pointAt(form->ctx, &ftp, nullptr);
  form->connectionPanel->SFTPCheckBox->setChecked(false);
  form->connectionPanel->SyncConnectionState();
  setConfigValue(db(), "RegistrationCode", "68501");
  for (const char* code : {"100", "200", "300", "301"}) addOrderLine(db(), code, 10, 0);
  OrderNowButtonClick(order());
  ASSERT_TRUE(order().isVisible());
  QTableView* grid = order().ZakazNowEh;
  order().setCurrentRow(0);
  // Rows by name: Аспирин 100, Бинт 200, Витамин С 300, Витамин С форте 301.
  const struct {
    Qt::Key key;
    qint64 at;
  } keys[] = {{Qt::Key_5, 0},   {Qt::Key_Down, 100}, {Qt::Key_1, 400},  {Qt::Key_1, 700},
              {Qt::Key_Down, 800}, {Qt::Key_3, 1000}, {Qt::Key_Down, 1100}, {Qt::Key_7, 1300}};
  for (const auto& k : keys) key(grid, k.key, k.at);
  const QStringList shown = {cell(0, 6).toString(), cell(1, 6).toString(), cell(2, 6).toString(), cell(3, 6).toString()};
  EXPECT_EQ(shown, (QStringList{"5", "11", "3", "7"}));
  EXPECT_EQ(order().FooterQuantity->text(), "26");
  // Back up to the first row within the timer: a new number there too.
  key(grid, Qt::Key_Up, 1400);
  key(grid, Qt::Key_Up, 1450);
  key(grid, Qt::Key_Up, 1500);
  key(grid, Qt::Key_4, 1600);
  EXPECT_EQ(cell(0, 6).toString(), "4");

  script.answers = {true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_TRUE(script.notices.isEmpty()) << script.events.join("\n").toStdString();
  const auto sent = sentLines(ftp);
  const std::map<QString, std::pair<QString, QString>> expected = {
      {"100", {"4", "42"}}, {"200", {"11", "55"}}, {"300", {"3", "21,75"}}, {"301", {"7", "56"}}};
  EXPECT_EQ(sent, expected) << script.events.join("\n").toStdString();
  for (const QString& f : QDir(ftp.root()).entryList({"*.zak"})) QFile::remove(ftp.path(f));

  // A digit run on into a hundred on a line of ten, and a quantity above
  // the stock of 12: the send lists both and sends nothing on "Отмена".
  for (const char* code : {"100", "200"}) addOrderLine(db(), code, 10, 0);
  RefreshOrderView(order());
  order().setCurrentRow(0);
  key(grid, Qt::Key_1, 10000);
  key(grid, Qt::Key_0, 10500);
  key(grid, Qt::Key_0, 11000);
  key(grid, Qt::Key_Down, 11100);
  key(grid, Qt::Key_1, 11200);
  key(grid, Qt::Key_3, 11300);
  ASSERT_EQ(cell(0, 6).toString(), "100");
  ASSERT_EQ(cell(1, 6).toString(), "13");
  script.answers = {true, false};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  ASSERT_EQ(script.notices.size(), 1) << script.events.join("\n").toStdString();
  EXPECT_EQ(script.notices[0].line1, "В заказе имеются позиции с необычным количеством!!!");
  EXPECT_EQ(script.notices[0].list,
            (QStringList{"Аспирин — 100 шт.: больше остатка 12; было 10", "Бинт — 13 шт.: больше остатка 12"}));
  EXPECT_TRUE(QDir(ftp.root()).entryList({"*.zak"}).isEmpty());
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow WHERE quantity IN (100, 13)"), 2);
  EXPECT_EQ(form->port()->statusText(), "Заказ не отправлен");
  // "OK" sends them as they stand.
  script.answers = {true, true};
  QTest::mouseClick(form->priceTab->SendOrderButton, Qt::LeftButton);
  EXPECT_EQ(sentLines(ftp).at("100").first, "100");
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 0);
}

// After a resend the list shows the new status while "Заявка отправлена!!!"
// is on screen.
TEST_F(OrdersWindows, TheListShowsTheResendsStatusAtOnce) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  pointAt(form->ctx, &ftp, nullptr);
  form->connectionPanel->SFTPCheckBox->setChecked(false);
  form->connectionPanel->SyncConnectionState();
  setConfigValue(db(), "RegistrationCode", "68501");
  db().exec("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) VALUES (1, '" +
            isoDate(QDate::currentDate()) + "', '10:00:00', 1, 10, 'Отправлено!', '', '{0A0B0C0D-0000-0000-0000-000000000001}')");
  db().exec("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (1, '200', 'Бинт', '5,00', 2, 10)");
  OrdersTab& tab = *form->ordersTab;
  form->PageControl1->setCurrentIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.gridModel->rowCount(), 1);
  tab.ZakazyTableEh->setCurrentIndex(tab.gridModel->index(0, 1));
  ASSERT_EQ(tab.gridModel->index(0, 5).data().toString(), "Отправлено!");
  QString statusWhileTold;
  script.echo = [&](const QString& text) {
    if (text == u"Заявка отправлена!!!") statusWhileTold = tab.gridModel->index(0, 5).data().toString();
  };
  script.answers = {true};
  QTest::mouseClick(tab.ReSendOrderButton, Qt::LeftButton);
  script.echo = nullptr;
  ASSERT_EQ(script.messages.last(), "Заявка отправлена!!!") << script.events.join("\n").toStdString();
  const QString stored = db().scalar("SELECT status FROM orderlist WHERE id = 1").toString();
  EXPECT_TRUE(stored.startsWith("Повтор!")) << stored.toStdString();
  EXPECT_EQ(statusWhileTold, stored);
}

// A workbook in the load window is named, with what the window takes, and
// the lists stay as the last load left them; the same kind of workbook
// through the import button is imported from the sheet it opens at.
TEST_F(OrdersWindows, WorkbooksInTheLoadWindowAndThroughImport) {
  const QString text = work("zakaz.txt");
  writeFile(text, encode1251("100;Аспирин;;2\r\n"));
  const QString book = work("zakaz.xls");
  ASSERT_TRUE(QFile::copy(QStringLiteral(LOMERIN_SOURCE_DIR "/tests/orders/workbooks/active-sheet.xls"), book));
  TLoadOrderForm& load = *form->LoadOrderForm;
  QTest::mouseClick(form->priceTab->LoadOrderBtn, Qt::LeftButton);
  load.Edit1->setText(text);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  ASSERT_EQ(load.loadModel->rowCount(), 1);
  load.Edit1->setText(book);
  QTest::mouseClick(load.BitBtn2, Qt::LeftButton);
  ASSERT_FALSE(script.messages.isEmpty());
  EXPECT_TRUE(script.messages.last().contains("zakaz.xls")) << script.messages.last().toStdString();
  EXPECT_TRUE(script.messages.last().contains("только текстовые файлы")) << script.messages.last().toStdString();
  EXPECT_EQ(load.loadModel->rowCount(), 1);
  EXPECT_EQ(load.Label5->text(), "Прогресс операции");
  load.close();

  addProducts(db(), {{"400", "Аспирин своего кода", "10,50", 0, 1, "", "A-1"}});
  form->importFormatPanel->ImportType->setCurrentIndex(2);
  script.openChoices = {book};
  form->ordersTab->ImportOrderButton->click();
  EXPECT_EQ(script.messages.last(), "Заявка импортированна!!!");
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow"), 1);
  EXPECT_EQ(count(db(), "SELECT count(*) FROM ordernow WHERE code = '400' AND quantity = 4"), 1);
}
