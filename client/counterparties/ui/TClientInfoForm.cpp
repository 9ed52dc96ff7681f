/*
 * Shows the counterparty rows in a grid, copies the current one into ten edit boxes and writes
 * changes back to the database. The grid and rows_ are filled together by reload() in the same
 * order, so a grid row number is also an index into rows_, and the other methods depend on that.
 * Showing the dialog loads the list with the boxes locked, and a double click on a row unlocks
 * them. After an insert, save or delete the list is read again and the boxes are refilled from it.
 * Closing through done() empties both the grid and rows_.
 */
#include "counterparties/ui/TClientInfoForm.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/ui/GridHeader.h"

namespace lomerin {

namespace {

QLineEdit* namedEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// Push buttons in a QDialog are auto-default unless told otherwise, so without
// setAutoDefault(false) Enter in an edit box could press one of them, for instance "Новый", and
// add a row.
QPushButton* namedButton(const char* name, const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TClientInfoForm::TClientInfoForm(ClientContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("ClientInfoForm"));
  setWindowTitle(QStringLiteral("Клиент: Новый"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  DBGridEh1 = new QTableWidget(this);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->verticalHeader()->setVisible(false);
  useGridHeader(DBGridEh1);
  DBGridEh1->installEventFilter(this);
  layout->addWidget(DBGridEh1, 1);

  Edit1 = namedEdit("Edit1", this);
  Edit2 = namedEdit("Edit2", this);
  Edit3 = namedEdit("Edit3", this);
  Edit4 = namedEdit("Edit4", this);
  Edit5 = namedEdit("Edit5", this);
  Edit6 = namedEdit("Edit6", this);
  Edit7 = namedEdit("Edit7", this);
  Edit8 = namedEdit("Edit8", this);
  Edit9 = namedEdit("Edit9", this);
  Edit10 = namedEdit("Edit10", this);
  auto* fields = new QGridLayout;
  const QList<QPair<QString, QLineEdit*>> labelled = {
      {QStringLiteral("Краткое наименование"), Edit1}, {QStringLiteral("Полное наименование"), Edit2},
      {QStringLiteral("Юр.Адрес"), Edit3},             {QStringLiteral("Банк"), Edit4},
      {QStringLiteral("Номер счета"), Edit5},          {QStringLiteral("Корр.счет"), Edit6},
      {QStringLiteral("БИК"), Edit7},                  {QStringLiteral("Директор"), Edit8},
      {QStringLiteral("Гл.Бухгалтер"), Edit9},         {QStringLiteral("Кладовщик"), Edit10},
  };
  // Five fields go down each half of the form, and a label and its box take two grid columns.
  // Index 7 ("Директор") gives row 7 % 5 = 2 and col 7 / 5 * 2 = 2, so its label is in column 2
  // and its box in column 3.
  for (qsizetype i = 0; i < labelled.size(); ++i) {
    const int row = int(i % 5), col = int(i / 5) * 2;
    auto* label = new QLabel(labelled[i].first, this);
    label->setBuddy(labelled[i].second);
    fields->addWidget(label, row, col);
    fields->addWidget(labelled[i].second, row, col + 1);
  }
  layout->addLayout(fields);
  auto* buttons = new QHBoxLayout;
  Button1 = namedButton("Button1", QStringLiteral("Новый"), this);
  Button2 = namedButton("Button2", QStringLiteral("Сохранить"), this);
  Button3 = namedButton("Button3", QStringLiteral("Удалить"), this);
  Button4 = namedButton("Button4", QStringLiteral("Выбрать"), this);
  for (QPushButton* b : {Button1, Button2, Button3, Button4}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  setEditsEnabled(false);

  connect(DBGridEh1, &QTableWidget::cellClicked, this, [this] { DBGridEh1CellMouseClick(); });
  connect(DBGridEh1, &QTableWidget::cellDoubleClicked, this, [this] { DBGridEh1DblClick(); });
  connect(Button1, &QPushButton::clicked, this, &TClientInfoForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TClientInfoForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TClientInfoForm::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TClientInfoForm::Button4Click);
  resize(900, 520);
}

QList<QLineEdit*> TClientInfoForm::edits() const {
  return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10};
}

void TClientInfoForm::setEditsEnabled(bool on) {
  for (QLineEdit* e : edits()) e->setEnabled(on);
}

// Returns 0 as the "no row" answer, which the button handlers test before touching the database.
// The upper bound check covers a grid row that has no entry in rows_.
qint64 TClientInfoForm::currentId() const {
  const int row = DBGridEh1->currentRow();
  if (row < 0 || row >= rows_.size()) return 0;
  return rows_[row].id;
}

// Reads the list afresh and rebuilds the grid from it. It leaves the edit boxes alone, so callers
// follow it with fillEdits(); otherwise the boxes would still show the former row.
void TClientInfoForm::reload(qint64 selectId, bool compact) {
  rows_ = ListCounterparties(ctx_.db);
  const QStringList titles = {QStringLiteral("№"),        QStringLiteral("Кратко"),   QStringLiteral("Полное наименование"),
                              QStringLiteral("Адрес"),    QStringLiteral("Номер счета"), QStringLiteral("Банк"),
                              QStringLiteral("Корр.счет"), QStringLiteral("БИК"),     QStringLiteral("Директор"),
                              QStringLiteral("Бухгалтер"), QStringLiteral("Кладовщик"), QStringLiteral("Тип"),
                              QStringLiteral("Филиал")};
  // Holds back the table's own signals until the method returns, so nothing connected to them runs
  // while the grid and rows_ are only partly in step.
  QSignalBlocker block(DBGridEh1);
  DBGridEh1->clear();
  DBGridEh1->setColumnCount(int(titles.size()));
  DBGridEh1->setHorizontalHeaderLabels(titles);
  DBGridEh1->setRowCount(int(rows_.size()));
  // The first row is the fallback when selectId is 0 or is not in the list; an empty list gives -1
  // and no current cell. With ids 2, 5, 9 and selectId 5 the loop below ends with select = 1.
  int select = rows_.isEmpty() ? -1 : 0;
  for (qsizetype r = 0; r < rows_.size(); ++r) {
    const Counterparty& c = rows_[r];
    // The order here must match titles above, since both are placed by position; the column
    // numbers kept in compact mode depend on it too.
    const QStringList cells = {QString::number(c.id), c.sname, c.pname, c.address, c.currentAccount, c.bank,
                               c.correspondentAccounts, c.bik, c.director, c.bookKeeper, c.storageManager, c.type,
                               c.filial};
    for (qsizetype k = 0; k < cells.size(); ++k) {
      auto* item = new QTableWidgetItem(cells[k]);
      item->setToolTip(cells[k]);  // the whole text where the cell cuts it
      DBGridEh1->setItem(int(r), int(k), item);
    }
    if (selectId != 0 && c.id == selectId) select = int(r);
  }
  // Sets the state of each column both ways, so a full reload brings back the columns that an
  // earlier compact one hid.
  for (int k = 0; k < titles.size(); ++k) DBGridEh1->setColumnHidden(k, compact && k != 0 && k != 1 && k != 2 && k != 12);
  if (select >= 0) DBGridEh1->setCurrentCell(select, 0);
}

// Fills the boxes from rows_, not from the grid cells, and overwrites whatever was typed but not
// saved. Without a current row it clears the boxes and puts back the title of a new client.
void TClientInfoForm::fillEdits() {
  const int row = DBGridEh1->currentRow();
  if (row < 0 || row >= rows_.size()) {
    for (QLineEdit* e : edits()) e->clear();
    setWindowTitle(QStringLiteral("Клиент: Новый"));
    return;
  }
  const Counterparty& c = rows_[row];
  // The pairs follow the boxes, not the grid columns: the bank is Edit4 and the account Edit5,
  // while the grid shows the account first. Button2Click() reads the boxes by the same mapping, so
  // the two must change together.
  const QList<QPair<QLineEdit*, QString>> values = {
      {Edit1, c.sname},          {Edit2, c.pname},           {Edit3, c.address},
      {Edit4, c.bank},           {Edit5, c.currentAccount},  {Edit6, c.correspondentAccounts},
      {Edit7, c.bik},            {Edit8, c.director},        {Edit9, c.bookKeeper},
      {Edit10, c.storageManager}};
  for (const auto& [edit, text] : values) {
    edit->setText(text);
    // A long name is read from its start; the whole of it is the box's tip.
    edit->setCursorPosition(0);
    edit->setToolTip(text);
  }
  setWindowTitle(c.sname.isEmpty() ? QStringLiteral("Клиент: Новый") : QStringLiteral("Клиент: ") + c.sname);
}

void TClientInfoForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TClientInfoForm::FormShow() {
  runGuarded(ctx_, [&] {
    open_ = true;
    setEditsEnabled(false);
    // Id 0 asks for no particular row, so the first one becomes current, and the full set of
    // columns is shown.
    reload(0, false);
    fillEdits();
  });
}

void TClientInfoForm::DBGridEh1CellMouseClick() {
  fillEdits();
  setEditsEnabled(false);
}

void TClientInfoForm::DBGridEh1KeyDown() {
  fillEdits();
  setEditsEnabled(false);
}

// The first click of a double click has already run the single-click handler, which locks the
// boxes; this one then unlocks them for the same row.
void TClientInfoForm::DBGridEh1DblClick() {
  fillEdits();
  setEditsEnabled(true);
}

// The release is used because this filter sees an event before the grid does: on the key press the
// current row would still be the old one. The event is passed on, so the grid handles its keys as
// usual.
bool TClientInfoForm::eventFilter(QObject* watched, QEvent* event) {
  // A key in the grid: the row it moved to fills the boxes.
  if (watched == DBGridEh1 && event->type() == QEvent::KeyRelease) DBGridEh1KeyDown();
  return QDialog::eventFilter(watched, event);
}

void TClientInfoForm::Button1Click() {
  runGuarded(ctx_, [&] {
    const qint64 id = NewCounterparty(ctx_.db);
    // Makes the inserted row current, so that a following "Сохранить" writes to it. The boxes keep
    // their locked or unlocked state, as nothing here changes it.
    reload(id, true);
    fillEdits();
  });
}

void TClientInfoForm::Button2Click() {
  runGuarded(ctx_, [&] {
    const qint64 id = currentId();
    if (id == 0) return;
    // The boxes are copied into d before reload() and fillEdits(), which replace their text with
    // what the database now holds.
    CounterpartyDetails d;
    d.sname = Edit1->text();
    d.pname = Edit2->text();
    d.address = Edit3->text();
    d.bank = Edit4->text();
    d.currentAccount = Edit5->text();
    d.correspondentAccounts = Edit6->text();
    d.bik = Edit7->text();
    d.director = Edit8->text();
    d.bookKeeper = Edit9->text();
    d.storageManager = Edit10->text();
    SaveCounterparty(ctx_.db, id, d);
    reload(id, true);
    fillEdits();
  });
}

void TClientInfoForm::Button3Click() {
  runGuarded(ctx_, [&] {
    const qint64 id = currentId();
    if (id == 0) return;
    DeleteCounterparty(ctx_.db, id);
    // The deleted id can no longer be selected, so 0 moves the selection to the first remaining
    // row, or to none if the list is now empty.
    reload(0, true);
    fillEdits();
  });
}

void TClientInfoForm::Button4Click() {
  // On an empty grid nothing is chosen; the window closes all the same.
  const qint64 id = currentId();
  // The id has to be taken before accept(): that call reaches FormClose() through done(), and from
  // then on currentId() returns 0.
  if (id != 0) ChooseBuyer(ctx_.settings, id);
  accept();
}

// Both accept() and reject() end here, and with them Esc and the window's close button, so the
// cleanup needs no other hook. It runs before QDialog::done(), so rows() is already empty for code
// that continues after the dialog.
void TClientInfoForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TClientInfoForm::FormClose() {
  // Only "Выбрать" chooses the buyer: leaving the window by Esc or its
  // close button keeps the one chosen before (otherwise the first row
  // listed, normally the supplier, would print as consignee and payer).
  if (!open_) return;
  // Makes a repeated call do nothing until FormShow() sets the flag again.
  open_ = false;
  rows_.clear();
  QSignalBlocker block(DBGridEh1);
  DBGridEh1->setRowCount(0);
}

}  // namespace lomerin
