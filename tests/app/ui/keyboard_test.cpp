// The main window from the keyboard alone: Tab leaves each grid for the next
// control, each date picker takes a typed date, the main buttons answer
// their keys (only on the tab in front, and not to the keys the filter
// field uses) and name them in their tool tips.
#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/Formats.h"
#include "core/Database.h"
#include "support/MainFormFixture.h"

using namespace lomerin;

namespace {

class KeyboardWindow : public test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    open(false);
    Database& db = form->ctx.db;
    // Two rows and several columns in the price grid, the order history
    // and the announcements: room for Tab to move from cell to cell.
    Statement price = db.prepare(
        "INSERT INTO price (code, name, producer, ExpirationDate, price, price_in_pharmacy, pack, balance, "
        "prepacking, prn, jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit) "
        "VALUES (?1, ?2, 'Завод', '01.12.2027', '10,5', '12,6', 'уп', '15', '10', '0', '0', '0', '1', ' ', ' ', "
        "'4600000000017', ' ', ' ', '0', '0')");
    Statement order = db.prepare(
        "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
        "VALUES (?1, ?2, '10:00:00', 1, 21, 'Отправлено!', '', '{G}')");
    Statement note = db.prepare(
        "INSERT INTO announcement (id, Message, Data, Times, Topic, Manager, Status) "
        "VALUES (?1, 'Текст', ?2, '09:00:00', 'Тема', 'Менеджер', 4)");
    for (int k = 1; k <= 2; ++k) {
      price.reset();
      price.bindText(1, QString::number(k)).bindText(2, k == 1 ? "Аспирин" : "Бинт");
      price.run();
      order.reset();
      order.bindInt(1, k).bindText(2, isoDate(QDate::currentDate()));
      order.run();
      note.reset();
      note.bindInt(1, k).bindText(2, isoDate(QDate::currentDate()));
      note.run();
    }
    showForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void front(QWidget* tab) {
    form->PageControl1->setCurrentWidget(tab);
    QCoreApplication::processEvents();
  }
};

TEST_F(KeyboardWindow, TabLeavesEachGrid) {
  const struct {
    QWidget* tab;
    QAbstractItemView* grid;
  } grids[] = {{form->priceTab, form->priceTab->PriceTableEh},
               {form->ordersTab, form->ordersTab->ZakazyTableEh},
               {form->invoicesTab, form->invoicesTab->NakladnyeTableEh},
               {form->rejectionsTab, form->rejectionsTab->RejectionTableEh},
               {form->announcementsTab, form->announcementsTab->announcementGridEh}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid->objectName().toStdString());
    front(g.tab);
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      g.grid->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(g.grid->hasFocus());
      const QModelIndex at = g.grid->model()->index(0, 0);
      if (at.isValid()) g.grid->setCurrentIndex(at);
      QTest::keyClick(g.grid, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      QWidget* now = QApplication::focusWidget();
      EXPECT_NE(now, g.grid) << "the key stayed in the grid";
      EXPECT_FALSE(g.grid->isAncestorOf(now)) << now->metaObject()->className() << " " << now->objectName().toStdString();
      EXPECT_EQ(g.grid->currentIndex(), at);  // no cell was moved to
    }
    // Ctrl+Tab goes on to the next tab.
    g.grid->setFocus(Qt::OtherFocusReason);
    const int index = form->PageControl1->currentIndex();
    QTest::keyClick(g.grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->PageControl1->currentIndex(), (index + 1) % form->PageControl1->count());
  }
  // The grids of the other windows (the current order, the order import,
  // the price windows) as well.
  reachEveryWindow();
  for (QAbstractItemView* v : form->findChildren<QAbstractItemView*>())
    EXPECT_FALSE(v->tabKeyNavigation()) << v->objectName().toStdString() << " in " << v->window()->objectName().toStdString();
}

// Going through the tabs with Ctrl+Tab, each page takes the keys in its
// grid the first time it comes to the front (not in its first date field).
TEST_F(KeyboardWindow, CtrlTabBringsEachPageWithItsGridReady) {
  form->priceTab->PriceTableEh->setFocus(Qt::OtherFocusReason);
  const QAbstractItemView* grids[] = {form->ordersTab->ZakazyTableEh, form->invoicesTab->NakladnyeTableEh,
                                      form->rejectionsTab->RejectionTableEh,
                                      form->announcementsTab->announcementGridEh};
  for (const QAbstractItemView* g : grids) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), g) << g->objectName().toStdString();
  }
  // Back on a page seen before: the control last used there.
  form->announcementsTab->AnnouncementDateEnd->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), form->rejectionsTab->RejectionTableEh);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), form->announcementsTab->AnnouncementDateEnd);
}

TEST_F(KeyboardWindow, EachDatePickerTakesATypedDate) {
  const QDate today = QDate::currentDate();
  const QDate wanted(today.year() - 1, 3, 15);
  const QString typings[] = {wanted.toString("ddMMyyyy"), wanted.toString("dd.MM.yyyy"), wanted.toString("d.M.yyyy")};
  const struct {
    QWidget* tab;
    QDateEdit* picker;
  } pickers[] = {{form->ordersTab, form->ordersTab->OrdersDateTimeStart},
                 {form->ordersTab, form->ordersTab->OrdersDateTimeEnd},
                 {form->invoicesTab, form->invoicesTab->BillDateTimeStart},
                 {form->invoicesTab, form->invoicesTab->BillDateTimeEnd},
                 {form->rejectionsTab, form->rejectionsTab->RejectDateTimeStart},
                 {form->rejectionsTab, form->rejectionsTab->RejectDateTimeEnd},
                 {form->announcementsTab, form->announcementsTab->AnnouncementDateStart},
                 {form->announcementsTab, form->announcementsTab->AnnouncementDateEnd}};
  for (const auto& p : pickers) {
    front(p.tab);
    for (const QString& typed : typings) {
      SCOPED_TRACE((p.picker->objectName() + " <- " + typed).toStdString());
      p.picker->setDate(today);
      // Into the field as a person comes: a click on the day, or Tab.
      QLineEdit* line = p.picker->findChild<QLineEdit*>();
      ASSERT_TRUE(line);
      QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
      QCoreApplication::processEvents();
      QTest::keyClicks(QApplication::focusWidget(), typed);
      EXPECT_EQ(p.picker->date(), wanted) << p.picker->text().toStdString();
      EXPECT_EQ(p.picker->text(), wanted.toString("dd.MM.yyyy"));
    }
    // The month alone, clicked on and typed over.
    p.picker->setDate(wanted);
    QLineEdit* line = p.picker->findChild<QLineEdit*>();
    const int monthX = line->fontMetrics().horizontalAdvance("15.0") + 2;
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(monthX, line->height() / 2));
    QCoreApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), "07");
    EXPECT_EQ(p.picker->date(), QDate(wanted.year(), 7, 15)) << p.picker->objectName().toStdString();
    // Ctrl+Tab from the field still moves to the next tab.
    const int index = form->PageControl1->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->PageControl1->currentIndex(), index + 1) << p.picker->objectName().toStdString();
  }
}

TEST_F(KeyboardWindow, MainButtonsAnswerTheKeysTheirToolTipsName) {
  const struct {
    QWidget* tab;
    QAbstractButton* button;
    QKeyCombination key;
    QString hint;
  } buttons[] = {
      {form->priceTab, form->priceTab->PriceUpdateButton, Qt::Key_F5, "Обновить прайс (F5)"},
      {form->priceTab, form->priceTab->GetBillButton, Qt::Key_F6, "Получить накладные (F6)"},
      {form->priceTab, form->priceTab->GetRejectionButton, Qt::Key_F7, "Отказы (F7)"},
      {form->priceTab, form->priceTab->OrderNowButton, Qt::Key_F8, "Текущий заказ (F8)"},
      {form->priceTab, form->priceTab->SendOrderButton, Qt::CTRL | Qt::Key_Return, "Отправить заказ (Ctrl+Enter)"},
      {form->ordersTab, form->ordersTab->ReSendOrderButton, Qt::CTRL | Qt::Key_Return, "Отправить (Ctrl+Enter)"},
      {form->ordersTab, form->ordersTab->PrintOrderButton, Qt::CTRL | Qt::Key_P, "Печать (Ctrl+P)"},
      {form->invoicesTab, form->invoicesTab->MarginButton, Qt::Key_F9, "Расценить (F9)"},
      {form->invoicesTab, form->invoicesTab->BillPrintButton, Qt::CTRL | Qt::Key_P, "Печать (Ctrl+P)"},
      {form->invoicesTab, form->invoicesTab->MarginPrintButton, Qt::CTRL | Qt::Key_R, "Расценки (Ctrl+R)"},
      {form->invoicesTab, form->invoicesTab->PricelistPrintButton, Qt::CTRL | Qt::Key_T, "Ценники (Ctrl+T)"},
  };
  // The test counts the presses; what the buttons do is tested elsewhere.
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const auto& b : buttons) {
    QObject::disconnect(b.button, &QAbstractButton::clicked, nullptr, nullptr);
    spies.push_back(std::make_unique<QSignalSpy>(b.button, &QAbstractButton::clicked));
  }
  for (size_t i = 0; i < std::size(buttons); ++i) {
    const auto& b = buttons[i];
    SCOPED_TRACE(b.hint.toStdString());
    EXPECT_EQ(b.button->toolTip(), b.hint);
    front(b.tab);
    // "Расценить" works in an open invoice only.
    if (b.button == form->invoicesTab->MarginButton) b.button->setEnabled(true);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    std::vector<int> before;
    for (auto& s : spies) before.push_back(int(s->count()));
    QTest::keyClick(focus, b.key.key(), b.key.keyboardModifiers());
    // This button and no other (the same key on another tab stays still).
    for (size_t j = 0; j < spies.size(); ++j)
      EXPECT_EQ(spies[j]->count() - before[j], i == j ? 1 : 0) << buttons[j].hint.toStdString();
  }
  // A disabled button does not answer.
  front(form->invoicesTab);
  form->invoicesTab->MarginButton->setEnabled(false);
  const qsizetype margin = spies[7]->count();
  QTest::keyClick(form.get(), Qt::Key_F9);
  EXPECT_EQ(spies[7]->count(), margin);
}

TEST_F(KeyboardWindow, TheFilterKeepsItsKeysAndEnterGoesOnToTheGrid) {
  PriceTab* tab = form->priceTab;
  front(tab);
  QSignalSpy send(tab->SendOrderButton, &QAbstractButton::clicked);
  QObject::disconnect(tab->SendOrderButton, &QAbstractButton::clicked, nullptr, nullptr);
  QObject::disconnect(tab->PriceUpdateButton, &QAbstractButton::clicked, nullptr, nullptr);
  QSignalSpy update(tab->PriceUpdateButton, &QAbstractButton::clicked);
  // From the grid, Shift+Tab reaches the filter at once.
  tab->PriceTableEh->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(tab->PriceTableEh, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), tab->FiltrEdit);
  QTest::keyClicks(tab->FiltrEdit, "asp");
  QTest::keyClick(tab->FiltrEdit, Qt::Key_Home);
  QTest::keyClick(tab->FiltrEdit, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(tab->FiltrEdit->selectedText(), "asp");
  QTest::keyClick(tab->FiltrEdit, Qt::Key_End);
  QTest::keyClick(tab->FiltrEdit, Qt::Key_Return);
  EXPECT_EQ(send.count(), 0);
  EXPECT_EQ(update.count(), 0);
  EXPECT_EQ(QApplication::focusWidget(), tab->PriceTableEh);
  EXPECT_EQ(tab->FiltrEdit->text(), "asp");
  // The keys of the window's buttons work from the filter too.
  tab->FiltrEdit->setFocus();
  QTest::keyClick(tab->FiltrEdit, Qt::Key_F5);
  EXPECT_EQ(update.count(), 1);
  EXPECT_EQ(tab->FiltrEdit->text(), "asp");
  // Ctrl+Tab moves to the next tab from the filter, the order note and the
  // invoice tab's percent as well as from the grids.
  const struct {
    QWidget* tab;
    QWidget* from;
  } fields[] = {{tab, tab->FiltrEdit}, {tab, tab->MoreInfoMemo},
                {form->invoicesTab, form->invoicesTab->MarginPercentSpin},
                {form->invoicesTab, form->invoicesTab->PriceTypeCombo}};
  for (const auto& f : fields) {
    front(f.tab);
    f.from->setFocus(Qt::OtherFocusReason);
    const int index = form->PageControl1->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->PageControl1->currentIndex(), index + 1) << f.from->objectName().toStdString();
    // And Ctrl+Shift+Tab back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->PageControl1->currentIndex(), index) << f.from->objectName().toStdString();
  }
}

}  // namespace
