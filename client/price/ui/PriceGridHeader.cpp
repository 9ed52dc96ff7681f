#include "price/ui/PriceGridHeader.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>

namespace lomerin {

PriceGridHeader::PriceGridHeader(QTableView* table) : QHeaderView(Qt::Horizontal, table) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setTextElideMode(Qt::ElideRight);
  setDefaultAlignment(Qt::AlignCenter);
  table->setHorizontalHeader(this);
  connect(this, &QHeaderView::sectionCountChanged, this, [this] { rebuildEdits(); });
  connect(this, &QHeaderView::sectionResized, this, [this] { placeEdits(); });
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
  return fontMetrics().height() + 6;
}

QSize PriceGridHeader::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(s.height() + filterRowHeight());
  return s;
}

void PriceGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The title in the upper part; the edit covers the lower part.
  QHeaderView::paintSection(painter, rect.adjusted(0, 0, 0, -filterRowHeight()), logicalIndex);
}

void PriceGridHeader::updateGeometries() {
  QHeaderView::updateGeometries();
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
    e->setFrame(false);
    e->setClearButtonEnabled(false);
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
    e->setGeometry(sectionViewportPosition(logical), top, sectionSize(logical) - 1, h);
    e->show();
  }
}

}  // namespace lomerin
