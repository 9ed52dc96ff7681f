#include "price/ui/PriceGridHeader.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>

namespace lomerin {

PriceGridHeader::PriceGridHeader(QTableView* table) : GridHeader(table), table_(table) {
  setSectionResizeMode(QHeaderView::Interactive);
  setMinimumSectionSize(16);
  connect(this, &QHeaderView::sectionCountChanged, this, [this] { rebuildEdits(); });
  connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
    sectionResizedByUser(logical, newSize);
    placeEdits();
  });
  connect(this, &QHeaderView::sectionMoved, this, [this] { placeEdits(); });
  // The header follows the grid's scrolling; so do the edits.
  connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEdits(); });
  rebuildEdits();
}

QLineEdit* PriceGridHeader::filterEdit(int logicalIndex) const {
  if (logicalIndex < 0 || logicalIndex >= int(edits_.size())) return nullptr;
  return edits_[size_t(logicalIndex)];
}

void PriceGridHeader::setFilterTexts(const QStringList& texts) {
  for (size_t i = 0; i < edits_.size(); ++i) {
    const QString t = int(i) < texts.size() ? texts[int(i)] : QString();
    if (edits_[i]->text() == t) continue;
    const QSignalBlocker block(edits_[i]);
    edits_[i]->setText(t);
  }
}

int PriceGridHeader::filterRowHeight() const {
  // The text and the edit's frame.
  return fontMetrics().height() + 8;
}

QSize PriceGridHeader::sizeHint() const {
  QSize s = GridHeader::sizeHint();
  s.setHeight(s.height() + filterRowHeight());
  return s;
}

// ------------------------------------------------------------- user widths

void PriceGridHeader::mousePressEvent(QMouseEvent* e) {
  mouseDown_ = true;
  QHeaderView::mousePressEvent(e);
}

void PriceGridHeader::mouseReleaseEvent(QMouseEvent* e) {
  QHeaderView::mouseReleaseEvent(e);
  mouseDown_ = false;
}

void PriceGridHeader::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on a border fits the column to its contents.
  mouseDown_ = true;
  QHeaderView::mouseDoubleClickEvent(e);
  mouseDown_ = false;
}

void PriceGridHeader::sectionResizedByUser(int logicalIndex, int newSize) {
  // Only a press in the title row resizes a section while the mouse is
  // down; every other resize is the layout's own.
  if (!mouseDown_ || newSize <= 0) return;
  const int gridWidth = table_->viewport()->width();
  if (gridWidth <= 0) return;
  userShares_.insert(widthKey(logicalIndex), double(newSize) / gridWidth);
}

int PriceGridHeader::rememberedWidth(int logicalIndex, int gridWidth) const {
  const auto it = userShares_.constFind(widthKey(logicalIndex));
  if (it == userShares_.constEnd()) return -1;
  return std::max(int(std::lround(*it * gridWidth)), minimumSectionSize());
}

// ------------------------------------------------------------- filter row

void PriceGridHeader::updateGeometries() {
  GridHeader::updateGeometries();
  placeEdits();
}

void PriceGridHeader::rebuildEdits() {
  const int n = count();
  if (int(edits_.size()) == n) return;
  while (int(edits_.size()) > n) {
    delete edits_.back();
    edits_.pop_back();
  }
  while (int(edits_.size()) < n) {
    const int column = int(edits_.size());
    auto* e = new QLineEdit(viewport());
    e->setObjectName(QStringLiteral("PriceTableEhFilter%1").arg(column));
    // Framed, so that the row reads as a row of inputs and not as an
    // empty record of the grid.
    e->setFrame(true);
    e->setClearButtonEnabled(false);
    // Taken by a click only: Tab from the grid goes on to the window's
    // controls rather than through a field of every column.
    e->setFocusPolicy(Qt::ClickFocus);
    connect(e, &QLineEdit::textChanged, this, [this, column](const QString& t) { emit filterChanged(column, t); });
    edits_.push_back(e);
  }
  placeEdits();
}

void PriceGridHeader::placeEdits() {
  const int h = filterRowHeight();
  const int top = viewport()->height() - h;
  for (size_t i = 0; i < edits_.size(); ++i) {
    QLineEdit* e = edits_[i];
    const int logical = int(i);
    if (isSectionHidden(logical) || sectionSize(logical) <= 0) {
      e->hide();
      continue;
    }
    // The title without the sort mark names what the edit filters.
    QString title = titleText(logical);
    if (title.endsWith(QLatin1String(" V"))) title.chop(2);
    if (e->placeholderText() != title) {
      e->setPlaceholderText(title);
      e->setToolTip(QStringLiteral("Фильтр по столбцу \"%1\"").arg(title));
    }
    e->setGeometry(sectionViewportPosition(logical), top, sectionSize(logical) - 1, h);
    e->show();
  }
}

}  // namespace lomerin
