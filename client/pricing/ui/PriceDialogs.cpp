/*
 * Runs three modal dialogs for per-line pricing and builds the column layout for an invoice grid.
 * The price and tag-count dialogs block in exec() and then read their answer from their own
 * members, so the same object can be shown again and again. The archive dialog first runs a query
 * for one product code into its table, then derives the grid layout from that table's column
 * descriptions, and only then is shown.
 */
#include "pricing/ui/PriceDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/Database.h"
#include "core/UserPort.h"
#include "core/ui/GridHeader.h"
#include "core/ui/WholeTitles.h"
#include "pricing/RetailPricing.h"

namespace lomerin {

TInputForm::TInputForm(UserPort& port, QWidget* parent) : QDialog(parent), port_(port) {
  setObjectName(QStringLiteral("InputForm"));
  setWindowTitle(QStringLiteral("Ввод цены"));
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("Розница, руб"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Enter in the field already reaches Button1Click through returnPressed; as an auto-default
  // button this one could also be clicked by the dialog for the same key press, running the
  // handler twice.
  Button1->setAutoDefault(false);
  lay->addWidget(Label1);
  lay->addWidget(Edit1);
  lay->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &TInputForm::Button1Click);
  connect(Edit1, &QLineEdit::returnPressed, this, &TInputForm::Button1Click);
}

// Value survives from an earlier showing, so Confirmed is reset first and alone decides whether
// there is a result. Esc or closing leaves it false and gives none; after OK with "12,5" the
// result is 12.5.
std::optional<double> TInputForm::ask() {
  Confirmed = false;
  Edit1->clear();
  Edit1->setFocus();
  exec();
  if (!Confirmed) return std::nullopt;
  return parseEnteredPrice(Value);
}

void TInputForm::Button1Click() {
  const QString text = Edit1->text();
  if (text.trimmed().isEmpty()) return;
  if (!parseEnteredPrice(text)) {
    port_.showMessage(QStringLiteral("Введено не верное число!"));
    Edit1->clear();
    return;
  }
  // The text is kept here because the field is emptied before exec() returns, and ask() parses
  // Value afterwards. It has already parsed once above, so a confirmed text is a number.
  Value = text;
  Confirmed = true;
  Edit1->clear();
  accept();
}

// Gives one entry per table column in the table's order, hidden ones included, so that positions
// in the layout match the model's columns. Visibility is tested first: a hidden text column stays
// hidden. An empty boldTitle is checked before the call, since calling an empty std::function
// throws.
std::vector<GridColumn> invoiceGridColumns(const InvoiceTable& table,
                                               const std::function<bool(const QString&)>& boldTitle) {
  std::vector<GridColumn> layout;
  for (const TableColumn& c : table.columns()) {
    if (!c.visible)
      layout.push_back(hiddenColumn());
    else if (c.text)
      layout.push_back(textColumn(c.width));
    else
      layout.push_back(wholeColumn(c.width, 0, boldTitle && boldTitle(c.title)));
  }
  return layout;
}

TArhive::TArhive(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Arhive"));
  setWindowTitle(QStringLiteral("Архив Цен по товару"));
  resize(900, 400);
  auto* lay = new QVBoxLayout(this);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->verticalHeader()->hide();
  // The view does not own its model; the table remains a member of the dialog.
  DBGridEh1->setModel(&table);
  useGridHeader(DBGridEh1);
  // The columns take their shares of the grid as it is shown (and as it
  // is resized), the prices and dates never less than their values.
  fitter = new GridColumnFitter(DBGridEh1);
  lay->addWidget(DBGridEh1);
}

void TArhive::load(Database& db, const QString& code) {
  auto shown = [](const char16_t* t, double w) { return TableColumn{QString::fromUtf16(t), true, w}; };
  auto hidden = [](const char16_t* t) { return TableColumn{QString::fromUtf16(t), false, 0}; };
  auto amount = [&](const char16_t* t, double w) {
    TableColumn c = shown(t, w);
    c.money = true;
    return c;
  };
  TableColumn vital = hidden(u"ЖВ");
  vital.boolean = true;
  TableColumn name = shown(u"Наименование", 0.30);
  name.text = true;
  // The seventeen descriptions follow the order of the SELECT list in kPriceArchiveSql, hidden
  // columns too; a change to one needs the same change in the other.
  table.load(db, QString::fromUtf8(kPriceArchiveSql), {code},
             {shown(u"Накладная", 0.10), shown(u"Дата", 0.07), name, shown(u"Код", 0.08),
              shown(u"Годен", 0.08), hidden(u"manufacturer"), amount(u"ПроизБезНДС", 0.08), amount(u"ПроизСНДС", 0.08),
              amount(u"ЦенаБезНДС", 0.08), amount(u"ЦенаСНДС", 0.08), hidden(u"serial"), vital, amount(u"Наценка", 0.07),
              hidden(u"%"), amount(u"Розница", 0.05), hidden(u"Прибль"), hidden(u"Приход")});
  fitter->setColumns(invoiceGridColumns(table));
}

void TArhive::showFor(Database& db, const QString& code) {
  load(db, code);
  exec();
}


TCenCountForm::TCenCountForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CenCountForm"));
  setWindowTitle(QStringLiteral("Количество ценников"));
  auto* lay = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("Кол.ценников на печать"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  lay->addWidget(Label1);
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
  // No upper limit; a negative number cannot be entered (it stays at 0).
  SpinEdit1->setRange(0, std::numeric_limits<int>::max());
  SpinEdit1->setValue(1);
  lay->addWidget(SpinEdit1);
  // Esc and the window's close keep the number typed, as "Ok" does: the
  // dialog says so, so that nobody takes Esc for "cancel".
  Label2 = new QLabel(QStringLiteral("Esc и закрытие окна тоже сохраняют это число"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setWordWrap(true);
  lay->addWidget(Label2);
  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  lay->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  // Wide enough for its title to be read whole in the title bar.
  setMinimumWidth(WholeTitles::neededWidth(this));
}

// The result of exec() is ignored because every way of closing returns the number shown. Selecting
// the old value lets typing replace it: with 1 shown, typing 5 gives 5, not 15.
int TCenCountForm::ask() {
  SpinEdit1->setFocus();
  SpinEdit1->selectAll();
  exec();
  return SpinEdit1->value();
}

}  // namespace lomerin
