/*
 * Turns an order file into the current order through a window of five grids, with a small dialog
 * for quantities. The lists live in the database: edits are written there first, and refreshLists
 * then reads the lists back into the models, keeping the selection. A file is loaded, positions
 * with several possible products are settled by picking a candidate, quantities are corrected by
 * typing in the load list, and the result is moved into the current order, after which the window
 * closes. loadRows_ ties each row of the load list to its database row and must be rebuilt
 * together with the model.
 */
#include "orders/ui/TLoadOrderForm.h"

#include "core/ui/GridColumns.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <optional>

#include "core/ui/BusyWork.h"
#include "core/ui/GridHeader.h"
#include "core/ui/MainTab.h"
#include "database/PriceIndexes.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderLoading.h"

namespace lomerin {

namespace {

// The default colour is invalid, which leaves the cell with the view's own background.
QStandardItem* item(const QString& text, const QColor& color = {}) {
  auto* i = new QStandardItem(text);
  i->setEditable(false);
  if (color.isValid()) i->setBackground(color);
  return i;
}

QTableView* grid(const char* name, QStandardItemModel* model, QWidget* parent) {
  auto* g = named(new QTableView(parent), name);
  g->setModel(model);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The last column is not stretched, since the GridColumnFitter shares out the width.
  useGridHeader(g)->setStretchLastSection(false);
  return g;
}

// The names take the room (the five candidates of one line differ in their
// names); codes, prices and quantities are as wide as their values.
void fitColumns(QTableView* g, std::vector<GridColumn> columns) {
  auto* fitter = new GridColumnFitter(g);
  // refit finds the fitter by this name among the grid's children, so both places must use the
  // same text.
  fitter->setObjectName(QStringLiteral("ColumnFitter"));
  fitter->setColumns(std::move(columns));
}

// Once a list is filled anew: its widths measured again; in a list whose
// names wrap, the rows as tall as their names (the lists are short: the
// lines of one order file and the candidates of one line).
void refit(QTableView* g) {
  if (auto* fitter = g->findChild<GridColumnFitter*>(QStringLiteral("ColumnFitter"))) {
    fitter->invalidate();
    fitter->layout();
  }
  // Done after the widths are laid out, because the height of a wrapped name depends on how wide
  // its column is.
  if (g->wordWrap()) g->resizeRowsToContents();
}

QGroupBox* band(const QString& heading, QTableView* g, QWidget* parent, QLayout* extra = nullptr) {
  auto* box = new QGroupBox(heading, parent);
  auto* l = new QVBoxLayout(box);
  l->addWidget(g, 1);
  // A layout of buttons joins the box's own, so its buttons stand in the
  // box under the list.
  if (extra) l->addLayout(extra);
  return box;
}

// Milliseconds since the first call, when the static timer is started. Only the difference between
// two results is meaningful.
qint64 steadyMs() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t.elapsed();
}

// Marks a position of the choice list whose quantity has come down to "0", that is, with nothing
// left to assign.
const QColor kAssigned(Qt::green);
// The same mark for a row of the candidate list, in a colour of its own.
const QColor kCandidateAssigned(166, 202, 240);

}  // namespace

TChangeQntForm::TChangeQntForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ChangeQntForm"));
  setWindowTitle(QStringLiteral("Выбор количества"));
  auto* l = new QVBoxLayout(this);
  Label1 = named(new QLabel(this), "Label1");
  Label2 = named(new QLabel(this), "Label2");
  QFont bold = font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label2->setFont(bold);
  SpinEdit1 = named(new QSpinBox(this), "SpinEdit1");
  // The lower bound of 1 means that an accepted dialog cannot return zero; giving up is expressed
  // by an empty result instead.
  SpinEdit1->setRange(1, 9999999);
  BitBtn1 = named(new QPushButton(QStringLiteral("Ok"), this), "BitBtn1");
  // As the default button it lets Enter confirm the number right after it is typed.
  BitBtn1->setDefault(true);
  l->addWidget(Label1);
  l->addWidget(Label2);
  l->addWidget(SpinEdit1);
  l->addWidget(BitBtn1);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

std::optional<qint64> TChangeQntForm::ask(const QString& code, const QString& name, qint64 start) {
  Label1->setText(code);
  Label2->setText(name);
  // Clamped while still 64-bit, so the cast to int cannot overflow: a start of 0 becomes 1, and
  // 20000000 becomes 9999999.
  SpinEdit1->setValue(int(std::clamp<qint64>(start, 1, SpinEdit1->maximum())));
  // With the suggested number selected, the first digit typed replaces it instead of being added
  // to it.
  SpinEdit1->selectAll();
  // Closing the dialog or pressing Esc gives nullopt, which the caller takes as "assign nothing".
  if (exec() != QDialog::Accepted) return std::nullopt;
  return SpinEdit1->value();
}

TLoadOrderForm::TLoadOrderForm(ClientContext& context, QWidget* parent) : QDialog(parent), ctx(context) {
  setObjectName(QStringLiteral("LoadOrderForm"));
  setWindowTitle(QStringLiteral("Загрузка заказа"));
  // The window is not modal, so the main window stays usable while an order is being prepared.
  setModal(false);
  resize(1000, 700);
  // The time is read through this member rather than by calling steadyMs directly, so another
  // clock can be put in its place.
  clock = steadyMs;
  loadModel = new QStandardItemModel(this);
  choiceModel = new QStandardItemModel(this);
  candidateModel = new QStandardItemModel(this);
  rejectModel = new QStandardItemModel(this);
  noEanModel = new QStandardItemModel(this);

  auto* lay = new QVBoxLayout(this);
  // The top band: the file, the buttons, the progress and the load list.
  auto* top = new QWidget(this);
  auto* tl = new QVBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  auto* file = new QHBoxLayout;
  Edit1 = named(new QLineEdit(top), "Edit1");
  SelectFileButton = named(new QPushButton(QStringLiteral("..."), top), "SelectFileButton");
  BitBtn2 = named(new QPushButton(QStringLiteral("Загрузить из файла"), top), "BitBtn2");
  BitBtn3 = named(new QPushButton(QStringLiteral("Загрузка в текущий заказ"), top), "BitBtn3");
  file->addWidget(Edit1, 1);
  file->addWidget(SelectFileButton);
  file->addWidget(BitBtn2);
  file->addWidget(BitBtn3);
  tl->addLayout(file);
  auto* progress = new QHBoxLayout;
  Label5 = named(new QLabel(QStringLiteral("Прогресс операции"), top), "Label5");
  ProgressBar1 = named(new QProgressBar(top), "ProgressBar1");
  ProgressBar1->setValue(0);
  progress->addWidget(Label5);
  progress->addWidget(ProgressBar1, 1);
  tl->addLayout(progress);
  DBGridEh1 = grid("DBGridEh1", loadModel, top);
  // Digits, Delete and Backspace are caught by eventFilter and change the quantity, as the grid
  // itself allows no editing.
  DBGridEh1->installEventFilter(this);
  tl->addWidget(band(QStringLiteral("Список для загрузки в текущий заказ"), DBGridEh1, top), 1);
  // The stretch factors 38, 30 and 28 share the height between the three bands: of 96 parts the
  // top one gets about 40 percent.
  lay->addWidget(top, 38);

  auto* middle = new QHBoxLayout;
  DBGridEh2 = grid("DBGridEh2", choiceModel, this);
  DBGridEh3 = grid("DBGridEh3", candidateModel, this);
  DBGridEh3->installEventFilter(this);
  middle->addWidget(band(QStringLiteral("Позиции требующие выбора"), DBGridEh2, this));
  middle->addWidget(band(QStringLiteral("Выбор товара"), DBGridEh3, this));
  lay->addLayout(middle, 30);

  auto* bottom = new QHBoxLayout;
  DBGridEh4 = grid("DBGridEh4", rejectModel, this);
  DBGridEh5 = grid("DBGridEh5", noEanModel, this);
  const GridColumn whole = wholeColumn(0.08);
  // The side-by-side lists of the choice are narrow: their names take as
  // many lines as they need rather than being cut.
  for (QTableView* g : {DBGridEh2, DBGridEh3}) {
    g->setWordWrap(true);
    g->setTextElideMode(Qt::ElideNone);
    // A name wraps differently once its column changes width, so the row heights follow each
    // resize, whether it comes from the fitter or from the mouse.
    connect(g->horizontalHeader(), &QHeaderView::sectionResized, g, [g] { g->resizeRowsToContents(); });
  }
  // Код, Наименование, Производитель, ШтрихКод, Цена, Кол.
  fitColumns(DBGridEh1, {whole, textColumn(0.6), textColumn(0.3), whole, whole, whole});
  // Код, Наименование, Кол (hidden).
  fitColumns(DBGridEh2, {whole, textColumn(1.0), hiddenColumn()});
  // Код, Наименование, Производитель, ШтрихКод, цена, Кол, СрокГодности, Остаток.
  fitColumns(DBGridEh3, {whole, textColumn(0.6), textColumn(0.3), whole, whole, whole, whole, whole});
  // Наименование, ШтрихКод, Количество; Наименование, Количество.
  fitColumns(DBGridEh4, {textColumn(1.0), whole, whole});
  fitColumns(DBGridEh5, {textColumn(1.0), whole});
  auto* rejectButtons = new QHBoxLayout;
  RejectPrintButton = named(new QPushButton(QStringLiteral("Печать отказа"), this), "RejectPrintButton");
  RejectExportButton = named(new QPushButton(QStringLiteral("Экспорт в xls"), this), "RejectExportButton");
  rejectButtons->addWidget(RejectPrintButton);
  rejectButtons->addWidget(RejectExportButton);
  auto* noEanButtons = new QHBoxLayout;
  NoEanPrintButton = named(new QPushButton(QStringLiteral("Печать "), this), "NoEanPrintButton");
  NoEanExportButton = named(new QPushButton(QStringLiteral("Экспорт в xls"), this), "NoEanExportButton");
  noEanButtons->addWidget(NoEanPrintButton);
  noEanButtons->addWidget(NoEanExportButton);
  bottom->addWidget(band(QStringLiteral("Отсутсвующий в прайсе товар"), DBGridEh4, this, rejectButtons));
  bottom->addWidget(band(QStringLiteral("Товар без штрих-кода"), DBGridEh5, this, noEanButtons));
  lay->addLayout(bottom, 28);
  // Push buttons in a QDialog are auto-default, so Enter pressed in the path field could otherwise
  // click one of them, for example start loading a file.
  for (QPushButton* b : {SelectFileButton, BitBtn2, BitBtn3, RejectPrintButton, RejectExportButton, NoEanPrintButton,
                         NoEanExportButton})
    b->setAutoDefault(false);

  connect(SelectFileButton, &QPushButton::clicked, this, &TLoadOrderForm::SelectFileClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TLoadOrderForm::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TLoadOrderForm::BitBtn3Click);
  connect(RejectExportButton, &QPushButton::clicked, this, &TLoadOrderForm::RejectExportClick);
  connect(NoEanExportButton, &QPushButton::clicked, this, &TLoadOrderForm::NoEanExportClick);
  // This covers the mouse; moving through the list with the arrow keys is handled by the key
  // release in eventFilter.
  connect(DBGridEh2, &QTableView::pressed, this, [this] { ShowCandidates(); });
  connect(DBGridEh2, &QTableView::activated, this, [this] { ShowCandidates(); });
  connect(DBGridEh3, &QTableView::doubleClicked, this, [this] { DBGridEh3DblClick(); });
  DBGridEh2->installEventFilter(this);
}

// show() does nothing for a window that is already open, so it is also raised and activated to
// come out from behind others.
void TLoadOrderForm::LoadOrderBtnClick() {
  show();
  raise();
  activateWindow();
}

void TLoadOrderForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The lists are read again at each showing, because the database may have changed while the
  // window was hidden.
  FormShow();
}

void TLoadOrderForm::done(int r) {
  // Accepting, rejecting and closing the dialog come through done(), so a number half typed in the
  // load list is not continued at the next opening.
  typing_.stop();
  QDialog::done(r);
}

void TLoadOrderForm::FormShow() {
  runGuarded(ctx, [&] {
    // Without an open database the window still appears, with its lists not filled.
    if (!ctx.db.isOpen()) return;
    // Must come before refreshLists, which reads the list of goods without a barcode.
    EnsureNoEanTable(ctx.db);
    Edit1->setText(ctx.settings.readString(QStringLiteral("ImportOrder"), QStringLiteral("FilePath")));
    refreshLists();
  });
}

void TLoadOrderForm::SelectFileClick() {
  runGuarded(ctx, [&] {
    const QString path = ctx.port->chooseOpenFile(QStringLiteral("Файл заказа"), ctx.workingFolder,
                                                  QStringLiteral("Текстовый файл (*.txt);;Все файлы (*)"));
    if (path.isEmpty()) return;
    Edit1->setText(path);
    // Only a path picked in the dialog is remembered for the next time; one typed into Edit1 is
    // used for loading but not stored.
    ctx.settings.writeString(QStringLiteral("ImportOrder"), QStringLiteral("FilePath"), path);
  });
}

void TLoadOrderForm::BitBtn2Click() {
  runGuarded(ctx, [&] {
    Label5->setText(QStringLiteral("Прогресс операции - загрузка данных из файла"));
    auto progress = [this](qint64 done, qint64 total) {
      // The bar counts in int while the progress comes in 64 bits, so both numbers are capped at
      // 2^30 before the cast.
      ProgressBar1->setMaximum(int(std::min<qint64>(total, 1 << 30)));
      ProgressBar1->setValue(int(std::min<qint64>(done, 1 << 30)));
    };
    try {
      LoadOrderFromFile(ctx.db, Edit1->text(), progress);
    } catch (...) {
      // The label and the bar are put back before the error goes on to runGuarded, so a failed
      // load does not leave the window looking busy.
      Label5->setText(QStringLiteral("Прогресс операции"));
      ProgressBar1->setValue(0);
      throw;
    }
    Label5->setText(QStringLiteral("Прогресс операции"));
    ProgressBar1->setValue(0);
    refreshLists();
  });
}

void TLoadOrderForm::refreshLists() {
  // Both selections are saved before the models are cleared, since clearing invalidates the
  // current indexes. The load list is remembered by row number, the choice list by code and name.
  const int row1 = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().row() : 0;
  const QPair<QString, QString> selected = selectedItem();
  loadModel->clear();
  loadModel->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Наименование"),
                                        QStringLiteral("Производитель"), QStringLiteral("ШтрихКод"),
                                        QStringLiteral("Цена"), QStringLiteral("Кол")});
  // Filled in the same loop as the model, so that loadRows_[i] is the database row shown in grid
  // row i. DBGridEh1KeyDown relies on this.
  loadRows_.clear();
  for (const LoadLine& l : loadList(ctx.db)) {
    loadModel->appendRow({item(l.code), item(l.name), item(l.producer), item(l.ean), item(l.price), item(l.quantity)});
    loadRows_.push_back(l.rowId);
  }
  // When the last line has gone, the selection moves up: with row 4 current and four rows left,
  // min(4, 3) selects row 3.
  if (loadModel->rowCount() > 0)
    DBGridEh1->setCurrentIndex(loadModel->index(std::min(row1, loadModel->rowCount() - 1), 0));

  choiceModel->clear();
  choiceModel->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Кол")});
  int selectRow = 0;
  for (const ChoiceLine& l : choiceList(ctx.db)) {
    const QColor c = l.quantity == u"0" ? kAssigned : QColor();
    // The row count before appending is the index the line is about to get. If the earlier
    // position is no longer listed, selectRow stays 0 and the first one is selected.
    if (l.code == selected.first && l.name == selected.second) selectRow = choiceModel->rowCount();
    choiceModel->appendRow({item(l.code, c), item(l.name, c), item(l.quantity, c)});
  }
  // Clearing the model resets the header's sections, so the quantity column is hidden again after
  // each refill.
  DBGridEh2->setColumnHidden(2, true);
  if (choiceModel->rowCount() > 0) DBGridEh2->setCurrentIndex(choiceModel->index(selectRow, 0));
  // Called explicitly because setCurrentIndex raises neither of the signals that lead to
  // ShowCandidates. It must follow the selection above, which decides whose candidates are shown.
  ShowCandidates();

  rejectModel->clear();
  rejectModel->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("ШтрихКод"),
                                          QStringLiteral("Количество")});
  for (const RejectLine& l : rejectList(ctx.db)) rejectModel->appendRow({item(l.name), item(l.ean), item(l.quantity)});
  noEanModel->clear();
  noEanModel->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Количество")});
  for (const RejectLine& l : noEanList(ctx.db)) noEanModel->appendRow({item(l.name), item(l.quantity)});
  // DBGridEh3 is absent from this loop because ShowCandidates refits it itself.
  for (QTableView* g : {DBGridEh1, DBGridEh2, DBGridEh4, DBGridEh5}) refit(g);
}

QPair<QString, QString> TLoadOrderForm::selectedItem() const {
  const QModelIndex i = DBGridEh2->currentIndex();
  // With nothing selected both texts are empty; refreshLists then normally finds no match and
  // takes the first row.
  if (!i.isValid()) return {};
  return {choiceModel->index(i.row(), 0).data().toString(), choiceModel->index(i.row(), 1).data().toString()};
}

void TLoadOrderForm::ShowCandidates() {
  runGuarded(ctx, [&] {
    // Cleared before the selection is checked, so candidates of an earlier position do not remain
    // when there is none now.
    candidateModel->clear();
    candidateModel->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Наименование"),
                                               QStringLiteral("Производитель"), QStringLiteral("ШтрихКод"),
                                               QStringLiteral("цена"), QStringLiteral("Кол"),
                                               QStringLiteral("СрокГодности"), QStringLiteral("Остаток")});
    if (!DBGridEh2->currentIndex().isValid()) return;
    const QPair<QString, QString> selected = selectedItem();
    for (const CandidateLine& l : candidateList(ctx.db, selected.first, selected.second)) {
      // The comparison is with the text "0"; an empty quantity does not count as assigned.
      const QColor c = l.quantity == u"0" ? kCandidateAssigned : QColor();
      candidateModel->appendRow({item(l.code, c), item(l.name, c), item(l.producer, c), item(l.ean, c),
                                 item(l.price, c), item(l.quantity, c), item(l.expiration, c), item(l.balance, c)});
    }
    refit(DBGridEh3);
  });
}

void TLoadOrderForm::DBGridEh3DblClick() {
  runGuarded(ctx, [&] {
    const QModelIndex i = DBGridEh3->currentIndex();
    // Needs a candidate, the position it is meant for and the chooseQuantity hook; if one is
    // missing the double click does nothing.
    if (!i.isValid() || !DBGridEh2->currentIndex().isValid() || !chooseQuantity) return;
    // All texts are copied out of the models before the question, because refreshLists below
    // rebuilds those models.
    const QPair<QString, QString> fileItem = selectedItem();
    const QString code = candidateModel->index(i.row(), 0).data().toString();
    const QString name = candidateModel->index(i.row(), 1).data().toString();
    // Column 5 is the candidate's quantity as text; quantityToAssign turns it into the number the
    // question starts from.
    const qint64 start = quantityToAssign(candidateModel->index(i.row(), 5).data().toString());
    const std::optional<qint64> v = chooseQuantity(code, name, start);
    if (!v) return;
    // The position from the file is identified by its code and name together, the product assigned
    // to it by its code alone.
    AssignCandidate(ctx.db, fileItem.first, fileItem.second, code, *v);
    refreshLists();
  });
}

void TLoadOrderForm::DBGridEh1KeyDown(int key) {
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
  // Accepts the same keys as eventFilter does; a key added in one place has to be added in the
  // other.
  if (!digit && key != Qt::Key_Delete && key != Qt::Key_Backspace) return;
  const int row = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().row() : -1;
  if (row < 0 || row >= int(loadRows_.size())) return;
  // The quantity now in the line is handed to startKey together with the time and the database
  // row, and startKey returns the text that the new digit is put after.
  const QString had = loadModel->index(row, 5).data().toString();
  // The number being typed belongs to its line: another line starts anew.
  const QString text = typing_.startKey(clock(), loadRows_[size_t(row)], had);
  runGuarded(ctx, [&] {
    // Qt's digit keys are consecutive, so the offset from Key_0 is the digit itself. If the text
    // so far is "1" and the key is 2, "12" is stored.
    if (digit)
      setLoadQuantity(ctx.db, loadRows_[size_t(row)], text + QChar(u'0' + (key - Qt::Key_0)));
    else
      clearOrRemoveLoadLine(ctx.db, loadRows_[size_t(row)]);
  });
  // Outside the guarded block, so the grid is read back also after a failed write and shows the
  // quantity the database holds. The row stays selected, which lets the next digit go to the same
  // line.
  refreshLists();
}

void TLoadOrderForm::BitBtn3Click() {
  runGuarded(ctx, [&] {
    // A long list takes a while to read and load: the window says so from
    // the first moment (once the questions are answered).
    std::optional<BusyWork> busy;
    // Stays false when LoadIntoCurrentOrder returns without loading; the window then remains open
    // with its lists.
    bool loaded = false;
    try {
      loaded = LoadIntoCurrentOrder(ctx, [&] {
        Label5->setText(QStringLiteral("Прогресс операции - загрузка заказа"));
        busy.emplace(this, ctx.db, ProgressBar1);
      });
      // The current order reads the price list by code: ready before it opens.
      if (loaded) EnsurePriceCodeIndex(ctx.db);
    } catch (...) {
      // The busy state is ended explicitly on both paths, so it is over before the label is
      // restored and before the error is passed on.
      busy.reset();
      Label5->setText(QStringLiteral("Прогресс операции"));
      throw;
    }
    busy.reset();
    Label5->setText(QStringLiteral("Прогресс операции"));
    if (!loaded) return;
    // This window is closed first, so that it does not stand open beside the current order window.
    close();
    if (openCurrentOrder) openCurrentOrder();
  });
}

void TLoadOrderForm::RejectExportClick() {
  runGuarded(ctx, [&] { ExportRejectList(ctx); });
}

void TLoadOrderForm::NoEanExportClick() {
  runGuarded(ctx, [&] { ExportNoEanList(ctx); });
}

bool TLoadOrderForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Digits of the numeric keypad have the same key codes in Qt, so they work here too.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == DBGridEh1 &&
        ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
      // Returning true keeps the key from the table view, which would otherwise use a typed digit
      // to search for a matching row.
      DBGridEh1KeyDown(key);
      return true;
    }
    if (watched == DBGridEh3 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // Enter on a candidate does the same as a double click and is consumed, so the dialog does
      // not handle it as well.
      DBGridEh3DblClick();
      return true;
    }
  }
  // On release the view has already moved its current row in response to the press, so the
  // candidates shown belong to the new position. The event is passed on, not consumed.
  if (watched == DBGridEh2 && event->type() == QEvent::KeyRelease) ShowCandidates();
  return QDialog::eventFilter(watched, event);
}

}  // namespace lomerin
