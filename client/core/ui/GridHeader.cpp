#include "core/ui/GridHeader.h"

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <vector>

namespace lomerin {
namespace {

constexpr int kTitleMargin = 3;    // room left free at each side of a title
// A title is made smaller, before it is cut, down to one size less than
// the grid's text and no further: smaller ones cannot be read.
double smallestFactor(const QFont& font) {
  if (font.pointSizeF() > 0) return std::max(font.pointSizeF() - 1.0, 1.0) / font.pointSizeF();
  if (font.pixelSize() > 0) return std::max(font.pixelSize() - 1.0, 1.0) / font.pixelSize();
  return 1.0;
}

// The two lines a title is best broken into: the pair whose wider line is
// narrowest. Empty when the title has no place to break.
QStringList bestBreak(const QString& title, const QFontMetrics& fm, int* width) {
  QStringList best;
  // Stays 0 when there is no break, so callers check that the list is not empty before using the
  // width.
  int bestWidth = 0;
  for (qsizetype i = 1; i < title.size(); ++i) {
    const QChar before = title[i - 1];
    QString first, second;
    // A space is dropped at the break, while a mark stays at the end of the first line:
    // "net_price" gives "net_" and "price".
    if (before.isSpace()) {
      first = title.left(i - 1).trimmed();
      second = title.mid(i).trimmed();
    } else if (before == u'_' || before == u'\\' || before == u'/' || before == u'-' ||
               (before.isLower() && title[i].isUpper())) {
      first = title.left(i);
      second = title.mid(i);
    } else {
      continue;
    }
    if (first.isEmpty() || second.isEmpty()) continue;
    const int w = std::max(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
    if (best.isEmpty() || w < bestWidth) {
      best = {first, second};
      bestWidth = w;
    }
  }
  *width = bestWidth;
  return best;
}

QFont scaled(const QFont& font, double factor) {
  QFont f = font;
  // A font set in pixels reports a point size of -1, so its pixel size is scaled instead, with a
  // floor of 1.
  if (font.pointSizeF() > 0)
    f.setPointSizeF(font.pointSizeF() * factor);
  else
    f.setPixelSize(std::max(1, int(font.pixelSize() * factor)));
  return f;
}

}  // namespace

GridHeader::TitleLayout GridHeader::layOutTitle(const QString& title, const QFont& font, int room) {
  TitleLayout l;
  l.font = font;
  if (title.isEmpty() || QFontMetrics(font).horizontalAdvance(title) <= room) {
    l.lines = {title};
    return l;
  }
  // Two lines at the font's size, then both forms smaller, step by step.
  const double smallest = smallestFactor(font);
  std::vector<double> factors;
  for (double f = 1.0; f > smallest + 1e-9; f -= 0.0625) factors.push_back(f);
  factors.push_back(smallest);
  for (const double factor : factors) {
    const QFont f = factor < 1.0 ? scaled(font, factor) : font;
    const QFontMetrics fm(f);
    if (factor < 1.0 && fm.horizontalAdvance(title) <= room) {
      l.font = f;
      l.lines = {title};
      return l;
    }
    int width = 0;
    const QStringList lines = bestBreak(title, fm, &width);
    if (!lines.isEmpty() && width <= room) {
      l.font = f;
      l.lines = lines;
      return l;
    }
  }
  l.lines = {QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(room, 0))};
  l.elided = true;
  return l;
}

int GridHeader::narrowestRoom(const QString& title, const QFont& font) {
  if (title.isEmpty()) return 0;
  const QFont f = scaled(font, smallestFactor(font));
  const QFontMetrics fm(f);
  int width = fm.horizontalAdvance(title);
  int broken = 0;
  if (!bestBreak(title, fm, &broken).isEmpty()) width = std::min(width, broken);
  return width;
}

int GridHeader::narrowestSection(int logicalIndex) const {
  return narrowestRoom(titleText(logicalIndex), titleFont(logicalIndex)) + 2 * kTitleMargin;
}

GridHeader::GridHeader(QTableView* table) : QHeaderView(Qt::Horizontal, table), table_(table) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignCenter);
  setTextElideMode(Qt::ElideRight);
  table->setHorizontalHeader(this);
  connect(this, &QHeaderView::sectionResized, this, [this] { updateLines(); });
  connect(this, &QHeaderView::sectionCountChanged, this, [this] { updateLines(); });
}

void GridHeader::setModel(QAbstractItemModel* model) {
  // Only the connections made here are dropped; QHeaderView keeps others to the same model and
  // handles them itself.
  for (const QMetaObject::Connection& c : modelConnections_) disconnect(c);
  modelConnections_.clear();
  QHeaderView::setModel(model);
  if (!model) return;
  // A title that changes (a sort mark) may need another line.
  modelConnections_ = {connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { updateLines(); }),
                       connect(model, &QAbstractItemModel::modelReset, this, [this] { updateLines(); })};
}

QVariantList GridHeader::titleFace(int logicalIndex) const {
  QAbstractItemModel* m = model();
  if (!m) return {};
  QVariantList face;
  for (int role : {int(Qt::DisplayRole), int(Qt::FontRole), int(Qt::TextAlignmentRole), int(Qt::ForegroundRole),
                   int(Qt::BackgroundRole), int(Qt::DecorationRole)})
    face << m->headerData(logicalIndex, orientation(), role);
  const int visual = visualIndex(logicalIndex);
  face << wholeColumnSelected(logicalIndex) << wholeColumnSelected(this->logicalIndex(visual - 1))
       << wholeColumnSelected(this->logicalIndex(visual + 1));
  return face;
}

bool GridHeader::wholeColumnSelected(int logicalIndex) const {
  if (logicalIndex < 0 || !selectionModel()) return false;
  return orientation() == Qt::Horizontal ? selectionModel()->isColumnSelected(logicalIndex, rootIndex())
                                         : selectionModel()->isRowSelected(logicalIndex, rootIndex());
}

void GridHeader::doItemsLayout() {
  // The sections as QHeaderView lays them out after a reset, then instead
  // of the whole row only the titles that read otherwise than when they
  // were drawn (a sort mark that moved). A change in the number of columns
  // repaints all of it.
  const int before = count();
  initializeSections();
  if (count() != before || !model() || highlightSections() || isSortIndicatorShown()) {
    drawnFaces_.clear();
    QHeaderView::doItemsLayout();
    return;
  }
  updateGeometries();
  repaintChangedTitles();
}

void GridHeader::repaintChangedTitles() {
  for (int c = 0; c < count() && c < int(drawnFaces_.size()); ++c) {
    QVariantList& drawn = drawnFaces_[size_t(c)];
    if (drawn.isEmpty() || drawn == titleFace(c)) continue;
    drawn.clear();
    if (isSectionHidden(c)) continue;
    viewport()->update(titleArea(QRect(sectionViewportPosition(c), 0, sectionSize(c), viewport()->height())));
  }
}

void GridHeader::currentChanged(const QModelIndex& current, const QModelIndex& old) {
  // Only a header that highlights shows which cell is current.
  if (highlightSections()) QHeaderView::currentChanged(current, old);
}

void GridHeader::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  // A row selected in the grid spans every column: QHeaderView would
  // repaint the whole row for it, though without highlighting a title
  // shows no more of the selection than whether columns are selected whole.
  if (highlightSections()) {
    QHeaderView::selectionChanged(selected, deselected);
    return;
  }
  repaintChangedTitles();
}

QString GridHeader::titleText(int logicalIndex) const {
  return model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

QFont GridHeader::titleFont(int logicalIndex) const {
  // The model may set the weight (a sorted column is bold); the family and
  // size are the header's.
  QFont f = font();
  if (!model()) return f;
  const QVariant v = model()->headerData(logicalIndex, Qt::Horizontal, Qt::FontRole);
  // resolve() fills in from the header's font whatever the model's font leaves unset.
  if (v.isValid() && v.canConvert<QFont>()) f = v.value<QFont>().resolve(font());
  return f;
}

int GridHeader::titleRoom(int logicalIndex) const { return sectionSize(logicalIndex) - 2 * kTitleMargin; }

GridHeader::TitleLayout GridHeader::titleLayout(int logicalIndex) const {
  return layOutTitle(titleText(logicalIndex), titleFont(logicalIndex), titleRoom(logicalIndex));
}

QString GridHeader::shownTitle(int logicalIndex) const { return titleLayout(logicalIndex).lines.join(u'\n'); }

QString GridHeader::titleToolTip(int logicalIndex) const {
  if (!model()) return {};
  const QString tip = model()->headerData(logicalIndex, Qt::Horizontal, Qt::ToolTipRole).toString();
  return tip.isEmpty() ? titleText(logicalIndex) : tip;
}

void GridHeader::updateLines() {
  int lines = 1;
  for (int c = 0; c < count() && lines < 2; ++c)
    if (!isSectionHidden(c) && sectionSize(c) > 0) lines = std::max(lines, int(titleLayout(c).lines.size()));
  // Leaving here when nothing changed also ends the loop that a new layout resizing the sections
  // could otherwise start.
  if (lines == lines_) return;
  lines_ = lines;
  updateGeometry();
  emit geometriesChanged();
}

int GridHeader::titleRowHeight() const {
  // The base height already holds one line: with 20 for it and a line spacing of 13, two lines
  // give 33.
  return QHeaderView::sizeHint().height() + (lines_ - 1) * QFontMetrics(font()).lineSpacing();
}

QSize GridHeader::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(titleRowHeight());
  return s;
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  const QRect area = titleArea(rect);
  if (!area.isValid()) return;
  if (logicalIndex >= int(drawnFaces_.size())) drawnFaces_.resize(size_t(logicalIndex) + 1);
  const bool whole = QRegion(area & viewport()->rect()).subtracted(painting_).isEmpty();
  drawnFaces_[size_t(logicalIndex)] = whole ? titleFace(logicalIndex) : QVariantList{QVariant()};
  QStyleOptionHeader opt;
  initStyleOption(&opt);
  initStyleOptionForIndex(&opt, logicalIndex);
  opt.rect = area;
  // The face and the sort mark by the style, the title here.
  opt.text.clear();
  opt.icon = QIcon();
  painter->save();
  style()->drawControl(QStyle::CE_Header, &opt, painter, this);
  painter->restore();

  const TitleLayout l = titleLayout(logicalIndex);
  const QRect textRect = area.adjusted(kTitleMargin, 1, -kTitleMargin, -1);
  const QFontMetrics fm(l.font);
  const int height = int(l.lines.size()) * fm.lineSpacing();
  int y = textRect.top() + std::max(0, (textRect.height() - height) / 2);
  painter->save();
  painter->setClipRect(area, Qt::IntersectClip);
  painter->setFont(l.font);
  painter->setPen(opt.palette.color(QPalette::ButtonText));
  for (const QString& line : l.lines) {
    const QRect lineRect(textRect.left(), y, textRect.width(), fm.lineSpacing());
    painter->drawText(lineRect, (l.elided ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, line);
    y += fm.lineSpacing();
  }
  painter->restore();
}

void GridHeader::paintEvent(QPaintEvent* e) {
  painting_ = e->region();
  QHeaderView::paintEvent(e);
  painting_ = QRegion();
}

bool GridHeader::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    // Negative past the last section, where an open tip is hidden.
    const int logical = logicalIndexAt(he->pos());
    const QString tip = logical >= 0 ? titleToolTip(logical) : QString();
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), tip, viewport(),
                         QRect(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height()));
    // Reported as handled, so that QHeaderView does not show a tip of its own.
    return true;
  }
  return QHeaderView::viewportEvent(e);
}

bool GridHeader::event(QEvent* e) {
  const bool done = QHeaderView::event(e);
  if (e->type() == QEvent::FontChange) updateLines();
  return done;
}

// A replaced header takes its settings and connections with it, so call this before configuring
// the header or building a GridFooter on the table.
GridHeader* useGridHeader(QTableView* table) {
  if (auto* h = qobject_cast<GridHeader*>(table->horizontalHeader())) return h;
  return new GridHeader(table);
}

}  // namespace lomerin
