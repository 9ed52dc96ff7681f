// The counterparty register: its operations on the table and the window
// TClientInfoForm, opened from the service tab's "О клиенте".
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "counterparties/Counterparties.h"
#include "counterparties/ui/TClientInfoForm.h"
#include "documents/DocumentsFixture.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Checks the counterparty register from three sides: the functions that work on the contractors
// table, the window driven by clicks and buttons, and the main form's button that opens this
// window. Each test starts with a client of its own, so ids and the chosen buyer do not carry
// over. The rows live in the database while the chosen buyer is an id in the settings, so the
// window tests look at both after an action. Listings are reduced to their ids in the order given,
// so one comparison covers which rows are listed and how they are sorted.
QList<qint64> ids(const QList<Counterparty>& list) {
  QList<qint64> r;
  for (const Counterparty& c : list) r << c.id;
  return r;
}

class Register : public ::testing::Test {
 protected:
  TestClient client;
  // Refers into client, so it must stay declared after it: members are initialised in the order of
  // declaration.
  Database& db = client.ctx.db;
};

TEST_F(Register, RowOneNeverListedAndNewIdsNeverRepeat) {
  addCounterparty(db, 1, QStringLiteral("Первый"), QStringLiteral("-1"));
  addCounterparty(db, 2, QStringLiteral("Второй"), QStringLiteral("-2"));
  addCounterparty(db, 3, QStringLiteral("Третий"), QStringLiteral("-3"));
  EXPECT_EQ(ids(ListCounterparties(db)), (QList<qint64>{2, 3}));

  // A new row: the highest id plus one, empty details, a buyer.
  EXPECT_EQ(NewCounterparty(db), 4);
  std::optional<Counterparty> c = FindCounterparty(db, 4);
  // Stops the test here if the row is missing, since the lines below dereference the optional.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sname, QString());
  EXPECT_EQ(c->type, QStringLiteral("Покупатели"));
  EXPECT_FALSE(c->edit);
  // After a deletion the count would give an id in use again; the highest
  // id does not.
  DeleteCounterparty(db, 2);
  // Rows 1, 3 and 4 are left: the count plus one would be 4, which is taken, while the highest id
  // plus one is 5.
  EXPECT_EQ(NewCounterparty(db), 5);
  EXPECT_EQ(ids(ListCounterparties(db)), (QList<qint64>{3, 4, 5}));
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM contractors WHERE id = 4")).toLongLong(), 1);
}

TEST_F(Register, FirstNewRowOfAnEmptyRegisterIsListed) {
  // Numbering starts at 2 even with no rows, because a first row with id 1 would be left out of
  // the listing.
  EXPECT_EQ(NewCounterparty(db), 2);
  EXPECT_EQ(ids(ListCounterparties(db)), (QList<qint64>{2}));
}

TEST_F(Register, SavingMarksTheRowEditedAndEmptiesTypeAndBranch) {
  addCounterparty(db, 2, QStringLiteral("ФармаСнаб"), QStringLiteral("-2"));
  // Gives the row a branch first, so that the empty filial checked below is the work of the save.
  db.exec(QStringLiteral("UPDATE contractors SET Filial = 'Филиал 1'"));
  CounterpartyDetails d;
  d.sname = QStringLiteral("ФармаСнаб");
  // The quotes and the semicolon must come back unchanged; pasted into the SQL text, the first
  // quote would end the string early.
  d.pname = QStringLiteral("ООО 'ФармаСнаб'; DROP TABLE contractors");
  d.address = QStringLiteral("Адрес");
  d.bank = QStringLiteral("Банк");
  d.currentAccount = QStringLiteral("1");
  d.correspondentAccounts = QStringLiteral("2");
  d.bik = QStringLiteral("3");
  d.director = QStringLiteral("Д");
  d.bookKeeper = QStringLiteral("Б");
  d.storageManager = QStringLiteral("К");
  EXPECT_TRUE(SaveCounterparty(db, 2, d));
  // No row has id 77, and saving to it reports false.
  EXPECT_FALSE(SaveCounterparty(db, 77, d));
  const Counterparty c = *FindCounterparty(db, 2);
  EXPECT_TRUE(c.edit);
  EXPECT_EQ(c.type, QString());
  EXPECT_EQ(c.filial, QString());
  EXPECT_EQ(c.pname, d.pname);
  EXPECT_EQ(c.bank, QStringLiteral("Банк"));
  EXPECT_EQ(c.currentAccount, QStringLiteral("1"));
  EXPECT_EQ(c.storageManager, QStringLiteral("К"));
  // The search by short name must find the row despite the three trailing spaces.
  EXPECT_EQ(FindCounterpartyByShortName(db, QStringLiteral("ФармаСнаб   "))->id, 2);
}

TEST_F(Register, ChosenBuyer) {
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 0);
  EXPECT_FALSE(ChosenBuyer(client.ctx));
  addCounterparty(db, 4, QStringLiteral("Аптека"), QStringLiteral("-4"), QStringLiteral("Покупатели"));
  ChooseBuyer(client.ctx.settings, 4);
  // Reads the setting directly, which pins the section and key under which the choice is stored.
  EXPECT_EQ(client.ctx.settings.readInteger(QStringLiteral("ClientInfo"), QStringLiteral("client"), 0), 4);
  EXPECT_EQ(ChosenBuyer(client.ctx)->sname, QStringLiteral("Аптека"));
  DeleteCounterparty(db, 4);
  // A buyer chosen earlier may have been deleted since, so callers must expect an empty result
  // even after a choice.
  EXPECT_FALSE(ChosenBuyer(client.ctx));
}

class RegisterWindow : public ::testing::Test {
 protected:
  TestClient client;
  // Id 1 is not listed, so grid row 0 is id 2 and grid row 1 is id 3; the row numbers passed to
  // clickRow rely on this.
  void SetUp() override {
    addCounterparty(client.ctx.db, 1, QStringLiteral("Первый"), QStringLiteral("-1"));
    addCounterparty(client.ctx.db, 2, QStringLiteral("ФармаСнаб"), QStringLiteral("-2"));
    addCounterparty(client.ctx.db, 3, QStringLiteral("Аптека"), QStringLiteral("-3"), QStringLiteral("Покупатели"));
  }
  // Clicks a cell of the grid as the user does.
  static void clickRow(TClientInfoForm& f, int row, bool twice = false) {
    QTableWidget* g = f.DBGridEh1;
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the table itself.
    const QRect r = g->visualRect(g->model()->index(row, 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    if (twice) QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, r.center());
  }
};

// A full legal name longer than its box is shown from its start, as it is
// read, with the whole of it in the box's tip and the cell's; every title
// of the grid is Russian.
TEST_F(RegisterWindow, LongTextsShowTheirStartAndTheWholeAsATip) {
  const QString name = QStringLiteral(
      "Общество с ограниченной ответственностью \"Фармацевтическая компания СнабЗдравПоставка-Центр\" (филиал "
      "в городе Туле, склад №2, приёмка товара с 8 до 17 часов)");
  Statement s = client.ctx.db.prepare(QStringLiteral("UPDATE contractors SET pname = ?1 WHERE id = 2"));
  s.bindText(1, name);
  s.run();
  TClientInfoForm f(client.ctx);
  f.show();
  QCoreApplication::processEvents();
  clickRow(f, 0);
  ASSERT_EQ(f.Edit2->text(), name);
  EXPECT_EQ(f.Edit2->toolTip(), name);
  EXPECT_EQ(f.DBGridEh1->item(0, 2)->toolTip(), name);
  ASSERT_GT(f.Edit2->fontMetrics().horizontalAdvance(name), f.Edit2->width());  // it does not fit
  // What the box shows at its left is what it shows there holding only the
  // name's first words.
  const QImage shown = f.Edit2->grab().toImage();
  f.Edit2->setText(name.left(20));
  const QImage expected = f.Edit2->grab().toImage();
  const QRect left(0, 0, f.Edit2->width() / 4, f.Edit2->height());
  EXPECT_EQ(shown.copy(left), expected.copy(left));
  for (int k = 0; k < f.DBGridEh1->columnCount(); ++k) {
    const QString title = f.DBGridEh1->horizontalHeaderItem(k)->text();
    EXPECT_FALSE(title.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << title.toStdString();
  }
  EXPECT_EQ(f.DBGridEh1->horizontalHeaderItem(12)->text(), QStringLiteral("Филиал"));
}

// Only "Выбрать" chooses: the title-bar button and Esc leave the buyer
// chosen before, whichever row was clicked (the first row listed is
// normally the supplier, which would then print as consignee and payer).
TEST_F(RegisterWindow, ClosingWithoutChoosingKeepsTheChosenBuyer) {
  ChooseBuyer(client.ctx.settings, 3);
  TClientInfoForm f(client.ctx);
  f.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(f.DBGridEh1->rowCount(), 2);  // id 1 is not listed
  EXPECT_EQ(f.DBGridEh1->item(0, 0)->text(), QStringLiteral("2"));
  EXPECT_EQ(f.DBGridEh1->horizontalHeaderItem(1)->text(), QStringLiteral("Кратко"));
  // The window opens on the first listed row, not on the chosen buyer: 3 is chosen, yet the title
  // names id 2.
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Клиент: ФармаСнаб"));
  EXPECT_FALSE(f.Edit1->isEnabled());
  clickRow(f, 1);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Клиент: Аптека"));
  EXPECT_EQ(f.Edit2->text(), QStringLiteral("ООО \"Аптека\""));
  EXPECT_EQ(f.Edit4->text(), QStringLiteral("ПАО Банк-3"));
  EXPECT_EQ(f.Edit5->text(), QStringLiteral("40702810000000000001-3"));
  // Moves away from the chosen buyer, so a close that stored the current row would leave 2 in the
  // settings instead of 3.
  clickRow(f, 0);
  f.close();  // the title-bar button
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 3);
  // Esc after clicking the supplier's row.
  f.show();
  QCoreApplication::processEvents();
  clickRow(f, 0);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Клиент: ФармаСнаб"));
  QTest::keyClick(f.DBGridEh1, Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 3);
  // With no buyer chosen yet, closing chooses none.
  ChooseBuyer(client.ctx.settings, 0);
  f.show();
  QCoreApplication::processEvents();
  f.close();
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 0);
  EXPECT_FALSE(ChosenBuyer(client.ctx));
}

TEST_F(RegisterWindow, NewEditSaveDeleteAndChoose) {
  TClientInfoForm f(client.ctx);
  f.show();
  QCoreApplication::processEvents();
  f.Button1->click();  // "Новый"
  ASSERT_EQ(f.DBGridEh1->rowCount(), 3);
  // The highest id was 3, so the new row gets 4 and becomes the current one, last in the grid.
  EXPECT_EQ(f.currentId(), 4);
  EXPECT_EQ(f.DBGridEh1->item(2, 11)->text(), QStringLiteral("Покупатели"));
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Клиент: Новый"));
  // Only №, Кратко, Полное наименование and Филиал stay visible.
  QList<int> visible;
  // Hidden columns keep their items: the type was read from column 11 above, though that column is
  // not shown.
  for (int k = 0; k < f.DBGridEh1->columnCount(); ++k)
    if (!f.DBGridEh1->isColumnHidden(k)) visible << k;
  EXPECT_EQ(visible, (QList<int>{0, 1, 2, 12}));
  // A double click opens the boxes for editing; a single click closes them.
  clickRow(f, 2, true);
  EXPECT_TRUE(f.Edit1->isEnabled());
  f.Edit1->setText(QStringLiteral("Аптека-2"));
  f.Edit10->setText(QStringLiteral("Кладовщиков"));
  f.Button2->click();  // "Сохранить"
  const Counterparty saved = *FindCounterparty(client.ctx.db, 4);
  EXPECT_EQ(saved.sname, QStringLiteral("Аптека-2"));
  EXPECT_EQ(saved.storageManager, QStringLiteral("Кладовщиков"));
  EXPECT_EQ(saved.type, QString());
  EXPECT_TRUE(saved.edit);
  // Saving must leave the same row current, or the next button would act on another counterparty.
  EXPECT_EQ(f.currentId(), 4);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Клиент: Аптека-2"));
  clickRow(f, 0);
  EXPECT_FALSE(f.Edit1->isEnabled());
  f.Button3->click();  // "Удалить" the row of id 2, without a question
  EXPECT_FALSE(FindCounterparty(client.ctx.db, 2));
  ASSERT_EQ(f.DBGridEh1->rowCount(), 2);
  // With id 2 gone, the grid holds ids 3 and 4, so id 4 has moved up from row 2 to row 1.
  clickRow(f, 1);
  f.Button4->click();  // "Выбрать"
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 4);
}

TEST_F(RegisterWindow, EmptyRegisterChoosesNothing) {
  // Row 1 stays in the table, so the grid is empty although the table need not be.
  client.ctx.db.exec(QStringLiteral("DELETE FROM contractors WHERE id <> 1"));
  // A value other than 0 shows that choosing without a row leaves the setting alone and does not
  // reset it.
  ChooseBuyer(client.ctx.settings, 9);
  TClientInfoForm f(client.ctx);
  f.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.DBGridEh1->rowCount(), 0);
  f.Button4->click();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(ChosenBuyerId(client.ctx.settings), 9);
}

class ServiceTab : public MainFormFixture {};

TEST_F(ServiceTab, AboutTheClientOpensTheRegister) {
  open();
  // A disabled button ignores click(), so the test stops here if the button is off.
  ASSERT_TRUE(form->BitBtn1->isEnabled());
  bool shown = false;
  // Must be set before the click: the window is modal and holds the click until it is closed, so
  // the timer has to look at it and close it from inside that wait.
  QTimer::singleShot(0, form.get(), [&] {
    shown = form->ClientInfoForm->isVisible() && form->ClientInfoForm->isModal();
    form->ClientInfoForm->close();
  });
  form->BitBtn1->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(form->ClientInfoForm->objectName(), QStringLiteral("ClientInfoForm"));
}

}  // namespace
