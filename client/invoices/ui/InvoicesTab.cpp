/*
 * Runs one grid over one model in two views: the invoice list of the chosen period and the lines
 * of the open invoice, with grid.linesView telling which is loaded. Double click or Enter goes
 * from the list to the lines; "Назад" or Esc goes back by loading the list anew. In the lines view
 * the typed keys, the cell dialogs and "Расценить" hand the change to the pricing functions, and
 * refreshLines then reads the rows again, so the model is not edited in place. The grid's keys and
 * right clicks come through eventFilter, the rest through signals connected at the end of the
 * constructor.
 */
#include "invoices/ui/InvoicesTab.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/ui/Keys.h"
#include "core/ui/GridColumns.h"
#include "core/ui/GridHeader.h"
#include "database/ConfigRow.h"
#include "invoices/InvoiceExport.h"
#include "invoices/InvoiceViews.h"
#include "pricing/RetailPricing.h"
#include "pricing/ui/PriceDialogs.h"

namespace lomerin {

namespace {

// The progress window of the export.
class ExportProgressWindow : public ExportProgress {
 public:
  // The parent is only kept here; the dialog exists from open() to close() at the longest, and
  // goes with this object if close() is never reached.
  explicit ExportProgressWindow(QWidget* parent) : parent_(parent) {}
  void open(const QString& caption, const QString& text, int count) override {
    // The range begins at 1, so a count of 0 is raised to 1 to keep the maximum from falling below
    // the minimum.
    dialog_ = std::make_unique<QProgressDialog>(text, QString(), 1, std::max(count, 1), parent_);
    dialog_->setObjectName(QStringLiteral("ProgressForm"));
    dialog_->setWindowTitle(caption);
    // open, step and close return nothing, so a press of Cancel would have no way back to the
    // export.
    dialog_->setCancelButton(nullptr);
    // With a zero duration the window shows at once, not after the four seconds Qt waits by
    // default.
    dialog_->setMinimumDuration(0);
    dialog_->setValue(1);
  }
  void step(int position) override {
    // A step before open() or after close() is ignored.
    if (dialog_) dialog_->setValue(position);
  }
  void close() override { dialog_.reset(); }

 private:
  QWidget* parent_;
  std::unique_ptr<QProgressDialog> dialog_;
};

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

}  // namespace

// Answers only the font of the lines view; all other roles, and the list view, go to InvoiceTable.
// The "ЖВ" cell makes a line vital when its text is "1" after trimming, or when a value of another
// type is not zero: the text " 1" is vital, the text "2" is not, the number 2 is, and null is not.
QVariant InvoicesGridModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::FontRole && linesView && index.isValid()) {
    const QString title = columns().value(index.column()).title;
    const QVariant v = value(index.row(), column(QStringLiteral("ЖВ")));
    const bool vital = !v.isNull() && (v.typeId() == QMetaType::QString ? v.toString().trimmed() == u"1" : v.toLongLong() != 0);
    if (boldInLines(pricingType, title, vital)) {
      QFont f;
      f.setBold(true);
      return f;
    }
    // An empty variant leaves the cell in the view's own font.
    return {};
  }
  return InvoiceTable::data(index, role);
}

// Builds the controls first, sets the default dialogs next and connects the signals last, so that
// filling the controls does not run their handlers.
InvoicesTab::InvoicesTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet3"), QStringLiteral("BillDateTimeStart"),
                QStringLiteral("BillDateTimeEnd"), parent) {
  // The base class made both date boxes; these are further names for the same objects.
  BillDateTimeStart = periodStart;
  BillDateTimeEnd = periodEnd;
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Округление"), this));
  RoundTypeCombo = named(new QComboBox(this), "RoundTypeCombo");
  RoundTypeCombo->addItems(roundingNames());
  row->addWidget(RoundTypeCombo);
  row->addWidget(new QLabel(QStringLiteral("Расчет цены"), this));
  PriceTypeCombo = named(new QComboBox(this), "PriceTypeCombo");
  PriceTypeCombo->addItems(pricingTypeNames());
  row->addWidget(PriceTypeCombo);
  row->addWidget(new QLabel(QStringLiteral("% наценки"), this));
  MarginPercentSpin = named(new QSpinBox(this), "MarginPercentSpin");
  MarginPercentSpin->setRange(-1000, 100000);
  row->addWidget(MarginPercentSpin);
  MarginButton = button("MarginButton", QStringLiteral("Расценить"), this);
  row->addWidget(MarginButton);
  row->addStretch();
  // The cast is unchecked: the tab's own layout, and that of body below, must be a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->insertLayout(1, row);

  auto* bl = static_cast<QVBoxLayout*>(body->layout());
  auto* buttons = new QHBoxLayout;
  BillBackButton = button("BillBackButton", QStringLiteral("Назад"), body);
  BitBtn2 = button("BitBtn2", QStringLiteral("Удалить"), body);
  BillExportButton = button("BillExportButton", QStringLiteral("Экспорт"), body);
  BillPrintButton = button("BillPrintButton", QStringLiteral("Печать"), body);
  MarginPrintButton = button("MarginPrintButton", QStringLiteral("Расценки"), body);
  PricelistPrintButton = button("PricelistPrintButton", QStringLiteral("Ценники"), body);
  BitBtn4 = button("BitBtn4", QStringLiteral("Сертификат"), body);
  for (QPushButton* b : {BillBackButton, BitBtn2, BillExportButton, BillPrintButton, MarginPrintButton,
                         PricelistPrintButton, BitBtn4})
    buttons->addWidget(b);
  buttons->addStretch();
  bl->addLayout(buttons);
  // The printed documents are another subsystem's work.

  NakladnyeTableEh = named(new QTableView(body), "NakladnyeTableEh");
  NakladnyeTableEh->setModel(&grid);
  NakladnyeTableEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  NakladnyeTableEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  startFocus = NakladnyeTableEh;
  NakladnyeTableEh->setItemDelegate(new CurrentCellFrame(NakladnyeTableEh));
  leaveOnTab(NakladnyeTableEh);  // Tab goes on to the next control
  NakladnyeTableEh->setSelectionMode(QAbstractItemView::SingleSelection);
  NakladnyeTableEh->verticalHeader()->setDefaultSectionSize(20);
  NakladnyeTableEh->verticalHeader()->hide();
  // Two filters are needed: key events arrive at the view itself, mouse presses at its viewport.
  NakladnyeTableEh->installEventFilter(this);
  NakladnyeTableEh->viewport()->installEventFilter(this);
  useGridHeader(NakladnyeTableEh);
  fitter_ = new GridColumnFitter(NakladnyeTableEh);
  bl->addWidget(NakladnyeTableEh, 1);
  // Starts with no columns; fillFooter sets their number on each load of the lines.
  NakladnyeFooter = named(new QTableWidget(1, 0, body), "NakladnyeFooter");
  NakladnyeFooter->horizontalHeader()->hide();
  NakladnyeFooter->verticalHeader()->hide();
  NakladnyeFooter->setEditTriggers(QAbstractItemView::NoEditTriggers);
  NakladnyeFooter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NakladnyeFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NakladnyeFooter->setFocusPolicy(Qt::NoFocus);
  NakladnyeFooter->setFixedHeight(24);
  NakladnyeFooter->hide();
  bl->addWidget(NakladnyeFooter);
  // The footer has no visible scroll bar of its own, so the grid's bar moves it. They stay in step
  // because both have the same columns at the same widths.
  connect(NakladnyeTableEh->horizontalScrollBar(), &QScrollBar::valueChanged, NakladnyeFooter->horizontalScrollBar(),
          &QScrollBar::setValue);
  // The totals under the columns must fit as the values above them do.
  fitter_->setFooterTexts([this](int c) { return linesView() ? grid.footer(c) : QString(); },
                          [this] { return NakladnyeFooter->font(); });
  // The footer keeps the column count of the last lines view, 0 before the first one, while the
  // list may have more columns; sections beyond that count are skipped.
  connect(NakladnyeTableEh->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            if (section < NakladnyeFooter->columnCount()) NakladnyeFooter->setColumnWidth(section, size);
          });

  // Both windows are children of the tab. The two hooks set below are plain members, so the main
  // window can replace either after construction.
  InputForm = new TInputForm(*ctx.port, this);
  Arhive = new TArhive(this);
  askRetailPrice = [this] { return InputForm->ask(); };
  showPriceArchive = [this](const QString& code) { Arhive->showFor(ctx.db, code); };

  // The buttons' keys, named in their tool tips.
  giveKeys(MarginButton, {QKeySequence(Qt::Key_F9)});
  giveKeys(BillPrintButton, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  giveKeys(MarginPrintButton, {QKeySequence(Qt::CTRL | Qt::Key_R)});
  giveKeys(PricelistPrintButton, {QKeySequence(Qt::CTRL | Qt::Key_T)});
  giveKeys(BitBtn4, {QKeySequence(Qt::CTRL | Qt::Key_E)});
  BillBackButton->setToolTip(QStringLiteral("Назад (Esc в таблице)"));

  // Off until openInvoice turns it on; showListView turns it off again. The Enter key in the
  // percent box relies on this state too.
  MarginButton->setEnabled(false);
  MarginPercentSpin->installEventFilter(this);
  connect(BillDateTimeStart, &QDateEdit::dateChanged, this, [this] { guarded([&] { BillDateTimeStartChange(); }); });
  connect(BillDateTimeEnd, &QDateEdit::dateChanged, this, [this] { guarded([&] { BillDateTimeEndChange(); }); });
  connect(NakladnyeTableEh, &QTableView::doubleClicked, this, [this] { guarded([&] { NakladnyeTableEhDblClick(); }); });
  connect(NakladnyeTableEh, &QTableView::clicked, this,
          [this](const QModelIndex& i) { guarded([&] { NakladnyeTableEhCellMouseClick(i); }); });
  connect(BillBackButton, &QPushButton::clicked, this, [this] { guarded([&] { BillBackButtonClick(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn2Click(); }); });
  connect(BillExportButton, &QPushButton::clicked, this, [this] { guarded([&] { BillExportButtonClick(); }); });
  connect(MarginButton, &QPushButton::clicked, this, [this] { guarded([&] { MarginButtonClick(); }); });
  // Must come after addItems: the first item put into an empty combo becomes current and signals
  // index 0, which the handler would store over the saved choice if the database were open.
  connect(RoundTypeCombo, &QComboBox::currentIndexChanged, this,
          [this](int i) { guarded([&] { RoundTypeComboChange(i); }); });
  connect(PriceTypeCombo, &QComboBox::currentIndexChanged, this,
          [this](int i) { guarded([&] { PriceTypeComboChange(i); }); });
  connect(MarginPercentSpin, &QSpinBox::valueChanged, this, [this] { guarded([&] { MarginPercentSpinChange(); }); });
}

// The combo was filled before its signal was connected, so the grid has not heard of its index and
// still holds -1; it is copied here before the first load.
void InvoicesTab::formShow() {
  PeriodTab::formShow();
  grid.pricingType = PriceTypeCombo->currentIndex();
  if (ctx.db.isOpen()) guarded([&] { showListView(); });
}

int InvoicesTab::currentRow() const {
  const QModelIndex i = NakladnyeTableEh->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// Finds the cell by column title, so neither the order nor the hiding of columns matters. A null
// cell gives an empty string.
QString InvoicesTab::lineValue(int row, const QString& title) const {
  const QVariant v = grid.value(row, grid.column(title));
  return v.isNull() ? QString() : v.toString();
}

// The pricing functions know a line by document and this number, not by grid row, since the rows
// are sorted by product name. A null cell gives 0.
qint64 InvoicesTab::lineNumber(int row) const { return grid.value(row, grid.column(QStringLiteral("line"))).toLongLong(); }

QString InvoicesTab::currentDocument() const {
  if (linesView()) return openDoc_;
  const int row = currentRow();
  if (row < 0) return {};
  return lineValue(row, QStringLiteral("Документ"));
}

// Fills the settings in layers, each over the one before: the stored values, then the service
// panels, then this tab's three controls, which therefore win for rounding, pricing type and
// percent.
PricingSettings InvoicesTab::pricingSettings() const {
  PricingSettings s = LoadPricingSettings(ctx.db, ctx.settings);
  if (panelSettings) panelSettings(s);
  s.rounding = RoundTypeCombo->currentIndex();
  s.priceType = PriceTypeCombo->currentIndex();
  s.percent = MarginPercentSpin->value();
  return s;
}

// Fits the columns and then the footer, in that order, because fillFooter copies widths and hidden
// columns from the grid.
void InvoicesTab::applyLayout() {
  // The price columns that some pricing type draws bold are measured bold.
  auto mayBeBold = [](const QString& title) {
    // Tries types 0 to 9, each on a vital and a non-vital line, and not just the type now chosen.
    // The widths then hold for each of them, which lets PriceTypeComboChange do with a repaint.
    for (int type = 0; type < 10; ++type)
      if (boldInLines(type, title, false) || boldInLines(type, title, true)) return true;
    return false;
  };
  fitter_->setColumns(invoiceGridColumns(grid, mayBeBold));
  fillFooter();
}

// Rebuilds the footer from the loaded columns; in the list view it is only hidden and its old
// contents stay.
void InvoicesTab::fillFooter() {
  NakladnyeFooter->setVisible(linesView());
  if (!linesView()) return;
  const int n = grid.columnCount();
  NakladnyeFooter->setColumnCount(n);
  for (int c = 0; c < n; ++c) {
    auto* item = new QTableWidgetItem(grid.footer(c));
    if (grid.columns()[c].footer == TableColumn::Footer::Text) item->setTextAlignment(Qt::AlignCenter);
    // setItem takes ownership of the item and deletes the one it replaces, so repeated filling
    // does not pile items up.
    NakladnyeFooter->setItem(0, c, item);
    NakladnyeFooter->setColumnHidden(c, NakladnyeTableEh->isColumnHidden(c));
    NakladnyeFooter->setColumnWidth(c, NakladnyeTableEh->columnWidth(c));
  }
}

void InvoicesTab::layoutGrids() { applyLayout(); }

void InvoicesTab::resizeEvent(QResizeEvent* e) {
  PeriodTab::resizeEvent(e);
  applyLayout();
}

// Returns to the list from any state and reads the period again. linesView is cleared before the
// load because applyLayout shows or hides the footer by it.
void InvoicesTab::showListView() {
  grid.linesView = false;
  MarginButton->setEnabled(false);
  loadInvoiceList(grid, ctx.db, BillDateTimeStart->date(), BillDateTimeEnd->date());
  applyLayout();
}

void InvoicesTab::openInvoice() {
  if (linesView() || !hasRows()) return;
  // With no current row the first invoice is opened.
  const int row = currentRow() < 0 ? 0 : currentRow();
  MarginButton->setEnabled(true);
  // Must be read before loadInvoiceLines, which replaces the very rows the number is taken from.
  openDoc_ = lineValue(row, QStringLiteral("Документ"));
  grid.linesView = true;
  grid.pricingType = PriceTypeCombo->currentIndex();
  loadInvoiceLines(grid, ctx.db, openDoc_);
  applyLayout();
  // The cursor on the first line, as the list had it on the invoice.
  if (hasRows()) NakladnyeTableEh->setCurrentIndex(grid.index(0, grid.column(QStringLiteral("Наименование"))));
}

// Reloads the open invoice after a change. The row is cut to the last one left: asked for row 7
// with 5 rows loaded, the cursor goes to row 4. A negative row leaves the cursor to the view, and
// a column out of range becomes "Наименование".
void InvoicesTab::refreshLines(int row, int column) {
  loadInvoiceLines(grid, ctx.db, openDoc_);
  applyLayout();
  if (column < 0 || column >= grid.columnCount()) column = grid.column(QStringLiteral("Наименование"));
  if (row >= 0 && hasRows()) NakladnyeTableEh->setCurrentIndex(grid.index(std::min(row, grid.rowCount() - 1), column));
}

// Runs from tabShown, so showing the tab closes an open invoice and reloads the list. With the
// database closed the grid stays as it was.
void InvoicesTab::TabSheet3Show() {
  if (ctx.db.isOpen()) showListView();
}
// A new date at either end also leaves the lines view, as the open invoice may lie outside the new
// period.
void InvoicesTab::BillDateTimeStartChange() { showListView(); }
void InvoicesTab::BillDateTimeEndChange() { showListView(); }
void InvoicesTab::NakladnyeTableEhDblClick() { openInvoice(); }
void InvoicesTab::BillBackButtonClick() { showListView(); }

// Enter has no effect in the lines view, since openInvoice returns at once there; Esc in the list
// merely reloads it.
void InvoicesTab::NakladnyeTableEhKeyUp(int key) {
  if (!hasRows()) return;
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    openInvoice();
  else if (key == Qt::Key_Escape)
    BillBackButtonClick();
}

// Returns true for its keys even when nothing is written, as with pricing choices not made or no
// current row. Otherwise QTableView would use the typed character for its own search through the
// rows.
bool InvoicesTab::NakladnyeTableEhKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (!linesView() || !hasRows()) return false;
  QChar typed;
  bool clear = false;
  // The digit is the key's distance from Key_0, so Key_7 gives "7". The decimal key of the keypad
  // becomes a comma; the period of the main keyboard is not taken.
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    typed = QChar(u'0' + (key - Qt::Key_0));
  else if (key == Qt::Key_Comma || ((modifiers & Qt::KeypadModifier) && key == Qt::Key_Period))
    typed = u',';
  else if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
    clear = true;
  else
    return false;
  const PricingSettings s = pricingSettings();
  if (!pricingChoicesMade(s)) return true;
  const int row = currentRow();
  if (row < 0) return true;
  const qint64 line = lineNumber(row);
  const QString doc = lineValue(row, QStringLiteral("doc"));
  if (clear)
    ClearLinePricing(ctx, doc, line);
  else
    TypeLinePercent(ctx, s, doc, line, typed, &typing_);
  // Puts the cursor back on the same row, so the next key goes on there; typing_ outlives the
  // reload and carries the percent from key to key.
  refreshLines(row);
  return true;
}

// The position is in viewport coordinates, as indexAt expects.
void InvoicesTab::NakladnyeTableEhMouseDown(Qt::MouseButton button, const QPoint& pos) {
  if (button != Qt::RightButton || !linesView() || !hasRows()) return;
  const QModelIndex at = NakladnyeTableEh->indexAt(pos);
  // eventFilter keeps the right press from the view, so the current cell is moved by hand. A press
  // below the last row keeps the current line and shows the archive for it.
  if (at.isValid()) NakladnyeTableEh->setCurrentIndex(at);
  const int row = currentRow();
  if (row < 0) return;
  if (showPriceArchive) showPriceArchive(lineValue(row, QStringLiteral("Код")));
}

void InvoicesTab::NakladnyeTableEhCellMouseClick(const QModelIndex& index) { openCellDialog(index); }

// True means the cell has a dialog, not that a value was entered: a cancelled dialog or pricing
// choices not made also give true, so eventFilter takes the key. Only false lets Enter or F2 go on
// to the other key handling.
bool InvoicesTab::openCellDialog(const QModelIndex& index) {
  if (!linesView() || !hasRows() || !index.isValid()) return false;
  const QString title = grid.columns().value(index.column()).title;
  if (title != u"Розница" && title != u"КолЦенников") return false;
  const PricingSettings s = pricingSettings();
  if (!pricingChoicesMade(s)) return true;
  const int row = index.row();
  // Number and document are read before the dialog opens, so the answer goes to the line it was
  // asked for.
  const qint64 line = lineNumber(row);
  const QString doc = lineValue(row, QStringLiteral("doc"));
  if (title == u"Розница") {
    if (!askRetailPrice) return true;
    const std::optional<double> price = askRetailPrice();
    // No answer: nothing is written and the grid is not reloaded.
    if (!price) return true;
    EnterLineRetailPrice(ctx, s, doc, line, *price);
  } else {
    if (!askPriceTagCount) return true;
    const std::optional<int> n = askPriceTagCount();
    if (!n) return true;
    SetLinePriceTags(ctx, doc, line, *n);
  }
  // The cursor stays on the cell: Down and Enter go on to the next line.
  refreshLines(row, index.column());
  return true;
}

// Deletes from the list view only, and only a selected invoice: unlike openInvoice and the export
// of lines, it does not fall back to the first row.
void InvoicesTab::BitBtn2Click() {
  if (linesView()) {
    ctx.port->showMessage(QStringLiteral("Операция удаления доступна только для накладной"));
    return;
  }
  const int row = currentRow();
  if (!hasRows() || row < 0) return;
  const QVariant doc = grid.value(row, grid.column(QStringLiteral("Документ")));
  if (doc.isNull()) return;
  // The question names the invoice: the pharmacist sees which one goes.
  const int dateColumn = grid.column(QStringLiteral("Дата"));
  const QString date = dateColumn >= 0 ? grid.text(row, dateColumn).trimmed() : QString();
  // Both texts go into one arg() call, so a percent sign with a digit inside the number is not
  // taken for a place marker. Without a date the words " от " drop out as well.
  if (!ctx.port->askYesNo(QStringLiteral("Накладная № %1%2 будет безвозвратно удалена! Продолжить?")
                              .arg(doc.toString().trimmed(), date.isEmpty() ? QString() : QStringLiteral(" от ") + date)))
    return;
  // The number is passed as the cell holds it; only the question above trims it.
  DeleteInvoice(ctx.db, doc.toString());
  showListView();
}

// In the lines view each row carries the number in "doc", so row 0 serves when no cell is current.
// In the list an unselected row leaves the number empty, and it is passed on so.
void InvoicesTab::BillExportButtonClick() {
  if (!hasRows()) return;
  QString doc;
  if (linesView()) {
    const int row = currentRow() < 0 ? 0 : currentRow();
    doc = lineValue(row, QStringLiteral("doc"));
  } else {
    doc = currentDocument();
  }
  // Lives on the stack, so the progress dialog also goes away when the export ends in an
  // exception.
  ExportProgressWindow progress(this);
  ExportInvoiceAsked(ctx, doc, &progress);
}

// Repeats the button's own conditions because MarginPercentSpinKeyUp calls it directly. The focus
// goes to the grid, so the keys typed next correct lines and not the percent.
void InvoicesTab::MarginButtonClick() {
  if (!MarginButton->isEnabled() || !linesView()) return;
  NakladnyeTableEh->setFocus();
  PriceInvoice(ctx, openDoc_, pricingSettings());
  // currentRow() is evaluated before the reload, so the cursor returns to the row it stood on.
  refreshLines(currentRow());
  NakladnyeTableEh->setFocus();
}

// Index -1, no choice, is not stored, so the last real choice stays in the configuration.
void InvoicesTab::RoundTypeComboChange(int index) {
  if (index >= 0 && ctx.db.isOpen()) setConfigValue(ctx.db, QStringLiteral("rounding"), index);
}

// The new type is not stored when it is -1, but the grid gets it all the same, as "none". Only the
// bold marking depends on it here, so the visible cells are repainted without a reload.
void InvoicesTab::PriceTypeComboChange(int index) {
  if (index >= 0 && ctx.db.isOpen()) setConfigValue(ctx.db, QStringLiteral("rprice"), index);
  grid.pricingType = index;
  NakladnyeTableEh->viewport()->update();
}

// An emptied box is not stored, so clearing it to type a new percent leaves the stored one alone
// until a number is there.
void InvoicesTab::MarginPercentSpinChange() {
  if (!MarginPercentSpin->cleanText().isEmpty() && ctx.db.isOpen())
    setConfigValue(ctx.db, QStringLiteral("percent"), MarginPercentSpin->value());
}

void InvoicesTab::MarginPercentSpinKeyUp(int key) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && MarginButton->isEnabled()) MarginButtonClick();
}

// Passes the grid's keys, its right clicks and Enter in the percent box to the handlers. A return
// of true stops the event there; whatever is left goes to PeriodTab.
bool InvoicesTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == NakladnyeTableEh) {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (!k->isAutoRepeat()) pressedKey_ = k->key();
      bool taken = false;
      // Enter or F2 on a price or tag count cell opens its dialog, as a click does.
      const bool open = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_F2;
      // Enter on the keypad carries KeypadModifier, which is not in this mask, so it opens the
      // dialog too. Auto-repeat is left out, so a held key does not open one dialog after another.
      if (open && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) && !k->isAutoRepeat()) {
        guarded([&] { taken = openCellDialog(NakladnyeTableEh->currentIndex()); });
        if (taken) return true;
      }
      guarded([&] { taken = NakladnyeTableEhKeyDown(k->key(), k->modifiers()); });
      if (taken) return true;
    } else if (event->type() == QEvent::KeyRelease) {
      // Only a key pressed in the grid: Esc that closed a window over it
      // ("Ввод цены", the price archive) is released here too.
      auto* k = static_cast<QKeyEvent*>(event);
      if (!k->isAutoRepeat() && k->key() == pressedKey_) {
        // Cleared before the handler runs, so one press acts once at most.
        pressedKey_ = 0;
        guarded([&] { NakladnyeTableEhKeyUp(k->key()); });
      }
    }
  } else if (watched == NakladnyeTableEh->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::RightButton) {
      guarded([&] { NakladnyeTableEhMouseDown(m->button(), m->position().toPoint()); });
      // Taken for either view, so a right press does not change the selection by itself.
      return true;
    }
  } else if (watched == MarginPercentSpin && event->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(event);
    // The release is not taken: the box still gets the event after the pricing has run.
    guarded([&] { MarginPercentSpinKeyUp(k->key()); });
  }
  return PeriodTab::eventFilter(watched, event);
}

}  // namespace lomerin
