#include "price/ui/PriceGridController.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <vector>

#include "core/ui/GridColumns.h"

#include "price/PriceModel.h"
#include "price/ui/NameIconDelegate.h"
#include "price/ui/PriceGridHeader.h"
#include "price/ui/PriceGridRoles.h"
#include "price/ui/PriceGridSearch.h"
#include "price/ui/PriceTab.h"

namespace lomerin {
namespace {

QPlainTextEdit* memo(const char* name, QWidget* parent) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QString::fromLatin1(name));
  m->setReadOnly(true);
  m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  return m;
}

// A memo keeps a text it already shows: a filter key that leaves the same
// product current neither lays it out nor paints it again.
void showText(QPlainTextEdit* m, const QString& text) {
  if (m->toPlainText() != text) m->setPlainText(text);
}

}  // namespace

PriceGridController::PriceGridController(PriceTab& form) : QObject(&form), form_(form) {
  model_ = new PriceModel(form.ctx, this);
  // A price table the grid cannot read starts the price update as if its
  // button had been pressed.
  model_->setHooks({[this] {
                      if (form_.refreshOrderView) form_.refreshOrderView();
                    },
                    [this] { form_.PriceUpdateButtonClick(); }});
  view_ = new PriceGridRoles(this);
  view_->setSourceModel(model_);

  QTableView* grid = form.PriceTableEh;
  header_ = new PriceGridHeader(grid);
  grid->setModel(view_);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setSortingEnabled(false);
  grid->setWordWrap(false);
  grid->setTextElideMode(Qt::ElideRight);
  grid->setCornerButtonEnabled(false);
  // Every row the same height: the view never measures rows, whatever
  // their number.
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setStretchLastSection(false);
  // Every cell keeps its laid-out text between frames; the name cell also
  // draws its pictures.
  grid->setItemDelegate(new PriceCellDelegate(grid));
  nameDelegate_ = new NameIconDelegate(grid);
  grid->setItemDelegateForColumn(model_->columnOf(PriceField::Name), nameDelegate_);
  grid->installEventFilter(this);
  grid->viewport()->installEventFilter(this);

  connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            model_->setCurrentRow(current.isValid() ? current.row() : -1);
            // Whatever moved the row, the description follows it once the
            // events of the move are done.
            if (describing_) return;
            describing_ = true;
            QMetaObject::invokeMethod(this, [this] {
              describing_ = false;
              ShowGoodsDescription();
            }, Qt::QueuedConnection);
          });
  connect(grid, &QAbstractItemView::doubleClicked, this, [this] { PriceTableEhDblClick(); });
  connect(header_, &QHeaderView::sectionClicked, this, &PriceGridController::PriceTableEhTitleClick);
  connect(header_, &PriceGridHeader::filterChanged, this,
          [this](int column, const QString& text) { form_.guarded([&] { model_->setColumnFilter(column, text); }); });
  connect(model_, &PriceModel::currentRowRequested, this, [this](int row) {
    moveToRow(row);
    ShowGoodsDescription();
  });
  // The widths of the numbers, prices and dates come from the loaded list,
  // measured once per load (and per font), never per filter key.
  fitter_ = new GridColumnFitter(grid);
  fitter_->setWidestSource(
      [this](int column, const TextWidthMeter& meter, int letters) { return widestLoaded(column, meter, letters); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (model_->columnCount() != laidOutColumns_ || model_->loadNumber() != measuredLoad_) applyColumnSet();
  });

  // The goods groups, all unticked.
  TypeOfGoodsList = new QListWidget(form.GoodsGroupHost);
  TypeOfGoodsList->setObjectName(QStringLiteral("TypeOfGoodsList"));
  filling_ = true;
  for (const QString& name : goodsGroupNames()) {
    auto* item = new QListWidgetItem(name, TypeOfGoodsList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  filling_ = false;
  form.GoodsGroupHost->layout()->addWidget(TypeOfGoodsList);
  connect(TypeOfGoodsList, &QListWidget::itemChanged, this, &PriceGridController::TypeOfGoodsListClickCheck);

  GoodsDescriptionMemo = memo("GoodsDescriptionMemo", form.DescriptionHost);
  MoreDescriptionMemo = memo("MoreDescriptionMemo", form.DescriptionHost);
  form.DescriptionHost->layout()->addWidget(GoodsDescriptionMemo);
  form.DescriptionHost->layout()->addWidget(MoreDescriptionMemo);
  QPalette p = form.StockLabel->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(PriceModel::stockLabelColor()));
  form.StockLabel->setPalette(p);

  connect(form.FiltrEdit, &QLineEdit::textChanged, this, &PriceGridController::FiltrEditChange);
  connect(form.FiltrTuneEdit, &QLineEdit::textChanged, this, &PriceGridController::FiltrTuneEditChange);
  applyColumnSet();
}

PriceGridController::~PriceGridController() {
  // The page deletes the controller before its widgets (PriceTab::shutDown):
  // the filters go first, so that no event of a widget being destroyed
  // reaches a controller or a window that is half gone.
  if (QTableView* grid = form_.PriceTableEh) {
    grid->removeEventFilter(this);
    grid->viewport()->removeEventFilter(this);
  }
}

bool PriceGridController::RefreshPriceGrid(const QString& sortText) {
  // The product the pharmacist is on, and where it is on the screen.
  const int before = model_->currentRow();
  const QString code = before >= 0 ? model_->code(before) : QString();
  QTableView* grid = form_.PriceTableEh;
  const int offset = before >= 0 ? grid->rowViewportPosition(before) : -1;
  const bool ok = model_->RefreshPriceGrid(sortText);
  if (ok && model_->loadedRowCount() > 0) applyColumnSet();
  // A reload comes back to that product when the new list still has it
  // (else to the remembered row, where the model has put the grid).
  if (ok && !code.isEmpty()) {
    const int found = model_->locateCode(code);
    if (found >= 0 && model_->code(found).compare(code, Qt::CaseInsensitive) == 0 && found != model_->currentRow()) {
      moveToRow(found);
      ShowGoodsDescription();
    }
    const int now = model_->currentRow();
    if (found >= 0 && now == found && offset >= 0) {
      const int rowHeight = std::max(grid->rowHeight(now), 1);
      QScrollBar* bar = grid->verticalScrollBar();
      const int top = grid->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                          ? now - offset / rowHeight
                          : grid->rowViewportPosition(now) + bar->value() - offset;
      bar->setValue(std::clamp(top, bar->minimum(), bar->maximum()));
    }
  }
  return ok;
}

bool PriceGridController::StartPriceGrid() {
  const bool ok = model_->StartPriceGrid();
  if (ok && model_->loadedRowCount() > 0) applyColumnSet();
  return ok;
}

// The widths of the chosen layout, as shares of the grid's width, and the
// columns it hides; the numbers, prices and dates as wide as their widest
// value. The filter row's texts follow the columns.
void PriceGridController::applyColumnSet() {
  QTableView* grid = form_.PriceTableEh;
  const int columns = model_->columnCount();
  const int width = grid->viewport()->width();
  std::vector<GridColumn> layout(static_cast<size_t>(std::max(columns, 0)));
  for (int c = 0; c < columns; ++c) {
    const PriceModel::ColumnWidth w = model_->columnWidth(c);
    if (w.kind == PriceModel::ColumnWidth::Hidden) continue;
    if (w.kind == PriceModel::ColumnWidth::Default) {
      layout[size_t(c)] = fixedColumn();
      continue;
    }
    // A width the user dragged the column to keeps its share of the grid.
    const int dragged = header_->rememberedWidth(c, width);
    const double share = w.percent / 100.0;
    switch (model_->field(c)) {
      case PriceField::Name:
        // The name is what the pharmacist reads: its first letters stay
        // whole beside the pictures, the other columns give way first.
        layout[size_t(c)] = readColumn(share, std::max(dragged, 0), kNameLettersKept,
                                       nameCellLayout(NameIcons::DeficitAndMark).textX);
        break;
      case PriceField::Producer:
      case PriceField::Mnn:
        layout[size_t(c)] = textColumn(share, std::max(dragged, 0));
        break;
      default:
        // The prices are drawn bold.
        layout[size_t(c)] = wholeColumn(share, std::max(dragged, 0),
                                       model_->field(c) == PriceField::Price || model_->field(c) == PriceField::PriceInPharmacy);
        break;
    }
  }
  if (model_->loadNumber() != measuredLoad_) {
    measuredLoad_ = model_->loadNumber();
    fitter_->invalidate();
  }
  fitter_->setColumns(std::move(layout));
  if (columns != laidOutColumns_) {
    QStringList texts;
    for (int c = 0; c < columns; ++c) texts << model_->columnFilter(c);
    header_->setFilterTexts(texts);
    laidOutColumns_ = columns;
  }
}

int PriceGridController::widestLoaded(int column, const TextWidthMeter& meter, int letters) const {
  const PriceField f = model_->field(column);
  QTableView* grid = form_.PriceTableEh;
  if (f == PriceField::Jv) return grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid) + 4;
  const qsizetype keep = letters > 0 ? letters : -1;
  return widestOfMany(model_->loadedTextCount(f), [&](qsizetype r) {
    // Asked from several threads at once, each text measured before the next.
    thread_local PriceModel::TextScratch s;
    const QStringView text = model_->loadedText(int(r), f, s);
    return keep > 0 ? text.left(keep) : text;
  }, meter);
}

void PriceGridController::LayoutColumns() {
  applyColumnSet();
  const int rows = model_->rowCount();
  if (rows <= 0) return;
  // A new size or font lays the columns out again and nothing more: the
  // product the pharmacist is on stays current, where it was on the screen,
  // and the description stays its own. Only a grid with no current row yet
  // goes to the remembered one.
  const int current = model_->currentRow();
  if (current >= 0 && current < rows) {
    keepCurrentRow(current);
  } else {
    moveToRow(std::clamp(model_->rememberedRow(), 0, rows - 1));
  }
  ShowGoodsDescription();
}

void PriceGridController::keepCurrentRow(int row) {
  QTableView* grid = form_.PriceTableEh;
  if (grid->currentIndex().row() != row) {
    int column = grid->currentIndex().column();
    if (column < 0 || grid->isColumnHidden(column)) column = model_->columnOf(PriceField::Name);
    grid->setCurrentIndex(view_->index(row, column));
  }
  // Scrolled only when the row has gone out of sight (a smaller window).
  grid->scrollTo(grid->currentIndex(), QAbstractItemView::EnsureVisible);
}

void PriceGridController::moveToRow(int row) {
  if (row < 0 || row >= view_->rowCount()) return;
  QTableView* grid = form_.PriceTableEh;
  int column = grid->currentIndex().column();
  if (column < 0 || grid->isColumnHidden(column)) column = model_->columnOf(PriceField::Name);
  const QModelIndex index = view_->index(row, column);
  grid->setCurrentIndex(index);
  grid->scrollTo(index);
  model_->setCurrentRow(row);
}

void PriceGridController::ShowGoodsDescription() {
  const QString nl(u'\n');
  if (model_->rowCount() == 0) {
    showText(MoreDescriptionMemo, model_->moreDescription(-1).join(nl));
    return;
  }
  const int row = model_->currentRow();
  showText(GoodsDescriptionMemo, model_->goodsDescription(row).join(nl));
  showText(MoreDescriptionMemo, model_->moreDescription(row).join(nl));
  form_.StockLabel->setText(model_->stockLabelText(row));
}

void PriceGridController::TypeOfGoodsListClickCheck(QListWidgetItem* item) {
  if (filling_ || !item) return;
  const int index = TypeOfGoodsList->row(item);
  const QList<bool> groups = model_->groupChecked();
  if (index < 0 || index >= groups.size()) return;
  const bool checked = item->checkState() == Qt::Checked;
  if (groups[index] == checked) return;
  form_.guarded([&] {
    model_->setGroupChecked(index, checked);
    if (model_->loadedRowCount() > 0) applyColumnSet();
  });
}

void PriceGridController::FiltrEditChange(const QString& text) {
  form_.guarded([&] { model_->setNameFilter(text); });
}

void PriceGridController::FiltrTuneEditChange(const QString& text) {
  if (text.isEmpty()) return;
  model_->typeAhead(text);
  form_.Timer3->start();
}

void PriceGridController::PriceTableEhTitleClick(int column) {
  form_.guarded([&] { model_->titleClick(column); });
}

void PriceGridController::PriceTableEhDblClick() {
  const int row = model_->currentRow();
  if (model_->rowCount() == 0 || row < 0) return;
  form_.guarded([&] {
    if (form_.addToOrder) form_.addToOrder(model_->code(row));
  });
}

void PriceGridController::ShowSearchDialog() {
  if (!search_) {
    search_ = new PriceGridSearch(*model_, &form_);
    connect(search_, &PriceGridSearch::found, this, [this](int row) {
      moveToRow(row);
      ShowGoodsDescription();
    });
  }
  search_->show();
  search_->raise();
  search_->activateWindow();
  search_->FindEdit->setFocus();
  search_->FindEdit->selectAll();
}

bool PriceGridController::keyPress(QKeyEvent* e) {
  if (e->matches(QKeySequence::Find)) {
    ShowSearchDialog();
    return true;
  }
  QLineEdit* tune = form_.FiltrTuneEdit;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      PriceTableEhDblClick();
      return true;
    case Qt::Key_Backspace:
      if (!tune->text().isEmpty()) tune->setText(tune->text().chopped(1));
      return true;
    default:
      break;
  }
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString typed = e->text();
  if (typed.isEmpty() || typed.front().unicode() < 32) return false;
  // The other printable keys (space to '*') do nothing in the grid: it has
  // no search of its own behind them.
  if (!PriceModel::isTypeAheadChar(typed.front())) return true;
  tune->setText(tune->text() + typed);
  tune->show();
  tune->raise();
  return true;
}

bool PriceGridController::eventFilter(QObject* watched, QEvent* event) {
  QTableView* grid = form_.PriceTableEh;
  if (watched == grid) {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Ctrl+F belongs to the grid while it has the focus.
        if (grid->hasFocus() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Find)) event->accept();
        break;
      case QEvent::KeyPress:
        // Keys typed into the filter row reach the grid too; they are not the grid's.
        if (grid->hasFocus() && keyPress(static_cast<QKeyEvent*>(event))) return true;
        break;
      case QEvent::KeyRelease:
        if (grid->hasFocus() && model_->rowCount() > 0) ShowGoodsDescription();
        break;
      case QEvent::Resize:
        // Keep the shares of the width when the grid alone changes size.
        QMetaObject::invokeMethod(this, [this] { applyColumnSet(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
  } else if (watched == grid->viewport() && event->type() == QEvent::MouseButtonPress) {
    // After the press has moved the current row.
    QMetaObject::invokeMethod(this, [this] { ShowGoodsDescription(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}


}  // namespace lomerin
