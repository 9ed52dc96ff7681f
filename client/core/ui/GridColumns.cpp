/*
 * Fits the columns of a table to the width of its viewport and keeps a row of labels lined up
 * under them. GridColumnFitter measures what the columns need, from the model or from a source the
 * grid supplies, and fitColumnWidths divides the room. The needs stay in needed_ until measured_
 * is cleared, so a resize divides anew without reading the rows again. GridFooter listens to the
 * header, so its labels follow when the fitter, the user or a scroll moves a column.
 */
#include "core/ui/GridColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QRawFont>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "core/ui/GridHeader.h"

namespace lomerin {

// ------------------------------------------------------------ measuring

TextWidthMeter::TextWidthMeter(const QFont& font) : font_(font), metrics_(font) {
  // Only the characters the font itself draws are measured: asking the
  // advance of one it lacks (a control character, most of Greek and IPA in
  // a Cyrillic face) loads the fallback faces that have it, many font
  // files at the window's start. Those count as the widest, as the
  // characters past the table do.
  const QRawFont face = QRawFont::fromFont(font);
  // Marks the characters not measured. They get their width in a second pass, because the widest
  // advance is known only once the whole table has been gone through.
  constexpr qint32 kLacking = -1;
  for (char16_t c = 0; c < advances_.size(); ++c) {
    const bool drawn = c >= 0x20 && !(c >= 0x7f && c < 0xa0) && (!face.isValid() || face.supportsCharacter(QChar(c)));
    advances_[c] = drawn ? qint32(std::ceil(metrics_.horizontalAdvance(QChar(c)) * kUnit)) : kLacking;
    if (drawn) widest_ = std::max(widest_, advances_[c]);
  }
  for (qint32& a : advances_)
    if (a == kLacking) a = widest_;
}

// A quick estimate in kUnit parts of a pixel: it adds up single advances from the table, without
// kerning or shaping. A character past the table counts as the widest, and a surrogate pair as two
// of them.
qint64 TextWidthMeter::units(QStringView text) const {
  qint64 sum = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    sum += u < advances_.size() ? advances_[u] : widest_;
  }
  return sum;
}

int TextWidthMeter::exact(QStringView text) const {
  return int(std::ceil(metrics_.horizontalAdvance(text.toString())));
}

namespace {
// Texts whose estimate lies this close to the widest are measured exactly.
constexpr qint64 kNear = 3 * TextWidthMeter::kUnit / 2;
// Bounds the number of exact measurings for a column of many nearly equal texts. Further ones are
// not stored, but best_ still takes their estimate.
constexpr size_t kMostNear = 48;
}  // namespace

// Keeps the candidates for the widest text by estimate, since measuring each text exactly would be
// slow. The margin is one and a half pixels: with a best of 100, a text estimated at 98 is dropped
// and one at 99 is kept for width() to measure.
void WidestText::add(QStringView text) {
  if (text.isEmpty()) return;
  // A text too short to come near the widest is not measured at all.
  if (meter_.widestFor(text.size()) < best_ - kNear) return;
  const qint64 e = meter_.units(text);
  if (e < best_ - kNear) return;
  if (e > best_) {
    best_ = e;
    // A wider best moves the margin up, so texts kept earlier may now lie too far below it.
    std::erase_if(near_, [&](const QString& t) { return meter_.units(t) < best_ - kNear; });
  }
  if (near_.size() >= kMostNear) return;
  for (const QString& t : near_)
    if (t == text) return;
  near_.push_back(text.toString());
}

// Both sides must be measured with the same font, as their estimates are compared directly. best_
// is taken over by itself because the text it came from may not be among the stored ones.
void WidestText::merge(const WidestText& other) {
  best_ = std::max(best_, other.best_);
  std::erase_if(near_, [&](const QString& t) { return meter_.units(t) < best_ - kNear; });
  for (const QString& t : other.near_) add(t);
}

// The estimate is rounded up to whole pixels, 80.2 becoming 81, and an exact width replaces it
// only when larger.
int WidestText::width() const {
  int w = int((best_ + TextWidthMeter::kUnit - 1) / TextWidthMeter::kUnit);
  for (const QString& t : near_) w = std::max(w, meter_.exact(t));
  return w;
}

// ------------------------------------------------------------ the widths

std::vector<int> fitColumnWidths(const std::vector<GridColumn>& columns, const std::vector<int>& needed,
                                 int width, int defaultWidth, int textMinimum) {
  // Works in three steps: each column gets its starting width; if the text columns do not fit in
  // what is left, Whole columns may give up spare room; then the text columns share the rest. The
  // sum can still exceed the width when the least widths do not fit.
  const size_t n = columns.size();
  std::vector<int> w(n, 0);
  // A width in pixels goes before a share; a share of 0.25 in a width of 800 starts at 200.
  auto start = [&](const GridColumn& c) {
    return c.pixels > 0 ? c.pixels : int(std::lround(c.share * width));
  };
  int taken = 0;
  std::vector<size_t> texts;
  int natural = 0;
  for (size_t i = 0; i < n; ++i) {
    const GridColumn& c = columns[i];
    switch (c.fit) {
      case ColumnFit::Hidden:
        break;
      case ColumnFit::Fixed:
        w[i] = c.pixels > 0 ? c.pixels : defaultWidth;
        taken += w[i];
        break;
      case ColumnFit::Whole:
        // Never narrower than its measured values, even when the share asks for less.
        w[i] = std::max({start(c), i < needed.size() ? needed[i] : 0, 1});
        taken += w[i];
        break;
      case ColumnFit::Text:
        w[i] = std::max(start(c), 1);
        natural += w[i];
        texts.push_back(i);
        break;
    }
  }
  // Can be negative when the Fixed and Whole columns alone are wider than the view. When the text
  // columns fit, room left over stays unused.
  int left = width - taken;
  if (texts.empty() || left >= natural) return w;
  // The narrowest each text column is made: a few letters (or its own
  // width, when that is less), a column read first its first letters.
  auto leastOf = [&](size_t i) {
    // With a textMinimum of 60, a column 40 wide may keep its 40, but if its first letters need 90
    // it gets 90, more than it started with.
    const int floor = i < needed.size() && columns[i].leastLetters > 0 ? needed[i] : 0;
    return floor > 0 ? std::max(floor, std::min(w[i], textMinimum)) : std::min(w[i], textMinimum);
  };
  // When even that does not fit, the values give up their spare room.
  int leastTotal = 0;
  for (size_t i : texts) leastTotal += leastOf(i);
  if (left < leastTotal) {
    int spare = 0;
    for (size_t i = 0; i < n; ++i)
      if (columns[i].fit == ColumnFit::Whole) spare += w[i] - std::max(i < needed.size() ? needed[i] : 0, 1);
    // No more is taken than the text columns lack, and no more than the Whole columns have beyond
    // their needs.
    const int give = std::min(spare, leastTotal - left);
    int given = 0;
    for (size_t i = 0; i < n && spare > 0; ++i) {
      if (columns[i].fit != ColumnFit::Whole) continue;
      const int own = w[i] - std::max(i < needed.size() ? needed[i] : 0, 1);
      // Each gives in proportion to its own spare room. Three columns with 10 to spare each, asked
      // for 20, give 6 each; the loop below takes the missing 2 from the first. The product is
      // made in long long so that it cannot overflow an int.
      const int part = int((long long)give * own / spare);
      w[i] -= part;
      given += part;
    }
    // What rounding left goes from the first value with room to spare.
    for (size_t i = 0; i < n && given < give; ++i) {
      if (columns[i].fit != ColumnFit::Whole) continue;
      const int room = std::min(w[i] - std::max(i < needed.size() ? needed[i] : 0, 1), give - given);
      w[i] -= room;
      given += room;
    }
    left += given;
  }
  // The text columns give up room in proportion to their widths, none
  // below its narrowest.
  std::vector<size_t> free = texts;
  int budget = left;
  // A column whose proportional share would fall below its least is fixed there and leaves the
  // sharing. That changes the budget and the total for the others, so the round starts again. With
  // 200 for columns of 300 and 100 and a least of 60, the second would get 50; it is fixed at 60
  // and the first gets 140.
  for (bool again = true; again && !free.empty();) {
    again = false;
    long long total = 0;
    for (size_t i : free) total += w[i];
    for (size_t k = 0; k < free.size(); ++k) {
      const size_t i = free[k];
      const int least = leastOf(i);
      if (total > 0 && double(budget) * w[i] / double(total) < least) {
        w[i] = least;
        budget -= least;
        free.erase(free.begin() + qsizetype(k));
        again = true;
        break;
      }
    }
  }
  // Every text column is at its least, so there is nothing left to divide.
  if (free.empty()) return w;
  long long total = 0;
  for (size_t i : free) total += w[i];
  int given = 0;
  size_t widest = free.front();
  for (size_t i : free) {
    const int share = int(double(std::max(budget, 0)) * w[i] / double(total));
    if (w[i] > w[widest]) widest = i;
    w[i] = share;
    given += share;
  }
  // The shares were cut to whole pixels; one column takes the remainder so that they add up to the
  // budget. A budget of 100 for three equal columns gives 33 twice and 34 once.
  w[widest] += std::max(budget, 0) - given;
  return w;
}

// ------------------------------------------------------------ the fitter

GridColumnFitter::GridColumnFitter(QTableView* view) : QObject(view), view_(view), viewport_(view->viewport()) {
  // Both are watched because the font change arrives at the view and the resize that matters at
  // its viewport.
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  watchModel();
}

// setColumns calls this again, so a model put into the view after construction is picked up then.
// The old model is disconnected first, or its changes would go on causing new measurings.
void GridColumnFitter::watchModel() {
  QAbstractItemModel* m = view_->model();
  if (m == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (!m) return;
  connect(m, &QAbstractItemModel::modelReset, this, &GridColumnFitter::modelChanged);
  connect(m, &QAbstractItemModel::rowsInserted, this, &GridColumnFitter::modelChanged);
  connect(m, &QAbstractItemModel::rowsRemoved, this, &GridColumnFitter::modelChanged);
  connect(m, &QAbstractItemModel::dataChanged, this, &GridColumnFitter::modelChanged);
  connect(m, &QAbstractItemModel::layoutChanged, this, &GridColumnFitter::modelChanged);
}

void GridColumnFitter::modelChanged() {
  // A grid with a source of its own says itself when its rows are new.
  if (source_) return;
  measured_ = false;
  // Many signals in a row, such as hundreds of row insertions, end in one queued layout instead of
  // one each. If a resize or setColumns has measured by then, the queued call does nothing.
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        if (!measured_) layout();
      },
      Qt::QueuedConnection);
}

// Shares and pixels do not enter into the measuring, so changing only those avoids reading all the
// rows again.
void GridColumnFitter::setColumns(std::vector<GridColumn> columns) {
  // Other shares keep what was measured; other kinds of column do not.
  bool same = columns.size() == columns_.size();
  for (size_t c = 0; same && c < columns.size(); ++c)
    same = columns[c].fit == columns_[c].fit && columns[c].bold == columns_[c].bold &&
           columns[c].leastLetters == columns_[c].leastLetters && columns[c].extra == columns_[c].extra;
  if (!same) measured_ = false;
  columns_ = std::move(columns);
  watchModel();
  layout();
}

// Only marks the widths as out of date; the next layout or neededWidth asks the source. From here
// on the model's signals are ignored.
void GridColumnFitter::setWidestSource(WidestSource source) {
  source_ = std::move(source);
  measured_ = false;
}

void GridColumnFitter::setFooterTexts(std::function<QString(int)> text, std::function<QFont()> font) {
  footerText_ = std::move(text);
  footerFont_ = std::move(font);
  measured_ = false;
}

// The room for text inside a column. It leaves out the 3 spare pixels of columnPadding: with a
// margin of 3 and a grid line, a text of 90 gets a column of 100, which has room for 93.
int GridColumnFitter::textRoom(int columnWidth) const {
  const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
  return columnWidth - (view_->showGrid() ? 1 : 0) - 2 * margin;
}

int GridColumnFitter::padding() const { return columnPadding(view_); }

int columnPadding(const QTableView* view) {
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  return 2 * margin + (view->showGrid() ? 1 : 0) + 3;
}

// Fills needed_ for Whole columns and for Text columns with leastLetters; the others stay at 0,
// which fitColumnWidths reads as no need of their own.
void GridColumnFitter::measure() {
  needed_.assign(columns_.size(), 0);
  QFont regular = view_->font();
  QFont bold = regular;
  bold.setBold(true);
  const TextWidthMeter plain(regular), heavy(bold);
  QAbstractItemModel* model = view_->model();
  const int indicator = view_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view_) + 4;
  const auto* header = qobject_cast<const GridHeader*>(view_->horizontalHeader());
  for (size_t c = 0; c < columns_.size(); ++c) {
    const GridColumn& column = columns_[c];
    if (column.fit == ColumnFit::Text && column.leastLetters > 0) {
      // The first letters of the widest texts, and the pictures beside them.
      const TextWidthMeter& meter = column.bold ? heavy : plain;
      int widest = 0;
      if (source_) {
        widest = source_(int(c), meter, column.leastLetters);
      } else if (model && int(c) < model->columnCount()) {
        WidestText w(meter);
        // Reads every row. The view into the temporary text lasts only for the call of add, which
        // copies what it keeps.
        for (int r = 0, rows = model->rowCount(); r < rows; ++r)
          w.add(QStringView(model->data(model->index(r, int(c)), Qt::DisplayRole).toString()).left(column.leastLetters));
        widest = w.width();
      }
      // With no text the need stays 0, so that extra and padding alone do not set a least width.
      needed_[c] = widest > 0 ? widest + column.extra + padding() : 0;
      continue;
    }
    if (columns_[c].fit != ColumnFit::Whole) continue;
    const TextWidthMeter& meter = columns_[c].bold ? heavy : plain;
    int widest = 0;
    if (source_) {
      // The 0 in place of a letter count asks for the whole text.
      widest = source_(int(c), meter, 0);
    } else if (model && int(c) < model->columnCount()) {
      WidestText w(meter);
      // One cell with a check state is enough to reserve room for the box in the whole column.
      bool check = false;
      for (int r = 0, rows = model->rowCount(); r < rows; ++r) {
        const QModelIndex i = model->index(r, int(c));
        w.add(model->data(i, Qt::DisplayRole).toString());
        if (!check && model->data(i, Qt::CheckStateRole).isValid()) check = true;
      }
      widest = w.width() + (check ? indicator : 0);
    }
    // The footer's text stands under the values in the same column, so it must fit too, in its own
    // font.
    if (footerText_) {
      QFont f = footerFont_ ? footerFont_() : regular;
      if (columns_[c].bold) f.setBold(true);
      widest = std::max(widest, TextWidthMeter(f).exact(footerText_(int(c))));
    }
    needed_[c] = widest > 0 ? widest + padding() : 0;
    // A title that cannot be read even in two small lines does not help
    // the values under it.
    if (header) needed_[c] = std::max(needed_[c], header->narrowestSection(int(c)));
  }
  measured_ = true;
}

// Measures first when the widths are out of date, so it may read the whole model. A column out of
// range gives 0.
int GridColumnFitter::neededWidth(int column) {
  if (!measured_) measure();
  return column >= 0 && size_t(column) < needed_.size() ? needed_[size_t(column)] : 0;
}

void GridColumnFitter::layout() {
  // Setting widths can show or hide a scroll bar, which resizes the viewport and leads back here
  // through eventFilter; laying_ stops that.
  if (laying_ || columns_.empty()) return;
  laying_ = true;
  if (!measured_) measure();
  int width = view_->viewport()->width();
  if (width <= 0) width = view_->width();
  const int textMinimum = view_->fontMetrics().averageCharWidth() * 6 + padding();
  const std::vector<int> w =
      fitColumnWidths(columns_, needed_, width, view_->horizontalHeader()->defaultSectionSize(), textMinimum);
  const int count = view_->model() ? view_->model()->columnCount() : 0;
  // The model may have more or fewer columns than were described, so the loop stops at the shorter
  // of the two. Only real changes are set, which spares the header's signals and the repainting
  // they cause.
  for (int c = 0; c < count && size_t(c) < w.size(); ++c) {
    const bool hide = columns_[size_t(c)].fit == ColumnFit::Hidden;
    if (view_->isColumnHidden(c) != hide) view_->setColumnHidden(c, hide);
    if (!hide && view_->columnWidth(c) != w[size_t(c)]) view_->setColumnWidth(c, w[size_t(c)]);
  }
  laying_ = false;
}

bool GridColumnFitter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::FontChange) {
    measured_ = false;
    // Queued because a filter sees the event before the view has handled it.
    QMetaObject::invokeMethod(this, [this] { layout(); }, Qt::QueuedConnection);
  } else if (watched == viewport_ && event->type() == QEvent::Resize) {
    const auto* r = static_cast<QResizeEvent*>(event);
    // A change of height alone does not affect the widths.
    if (r->oldSize().width() != r->size().width()) layout();
  }
  return QObject::eventFilter(watched, event);
}

// ------------------------------------------------------------ the footer

GridFooter::GridFooter(QTableView* view, QWidget* parent) : QWidget(parent), view_(view), viewport_(view->viewport()) {
  // Each signal that can shift or resize a section places the labels again; the scroll bar is
  // needed as well because scrolling changes no section's size.
  QHeaderView* h = view->horizontalHeader();
  connect(h, &QHeaderView::sectionResized, this, [this] { place(); });
  connect(h, &QHeaderView::sectionMoved, this, [this] { place(); });
  connect(h, &QHeaderView::geometriesChanged, this, [this] { place(); });
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Creates the label when the column has none yet, so setText works without preparation, while
// text() only looks and gives an empty string.
QLabel* GridFooter::label(int column) {
  for (const Entry& e : entries_)
    if (e.label && e.column == column) return e.label;
  auto* l = new QLabel(this);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setContentsMargins(3, 0, 3, 0);
  entries_.push_back({l, column});
  place();
  return l;
}

// Moves an existing label under another column, keeping its text and alignment.
void GridFooter::setColumn(QLabel* label, int column) {
  for (Entry& e : entries_)
    if (e.label == label) e.column = column;
  place();
}

void GridFooter::setText(int column, const QString& text, Qt::Alignment alignment) {
  QLabel* l = label(column);
  l->setAlignment(alignment);
  l->setText(text);
}

QString GridFooter::text(int column) const {
  for (const Entry& e : entries_)
    if (e.label && e.column == column) return e.label->text();
  return {};
}

QSize GridFooter::sizeHint() const { return QSize(QWidget::sizeHint().width(), fontMetrics().height() + 8); }

void GridFooter::place() {
  QHeaderView* h = view_->horizontalHeader();
  QWidget* top = window();
  // The footer and the view need not be parent and child, so the position goes through their
  // common window, which both must be in. It gives the viewport's left edge in the footer's
  // coordinates, past any row header.
  const int origin = mapFrom(top, view_->viewport()->mapTo(top, QPoint(0, 0))).x();
  const int right = origin + view_->viewport()->width();
  for (const Entry& e : entries_) {
    if (!e.label) continue;
    const int c = e.column;
    const bool shown = c >= 0 && c < h->count() && !h->isSectionHidden(c) && h->sectionSize(c) > 0;
    // The section position already includes scrolling: with origin 20 and a section at -30 that is
    // 80 wide, x is -10 and the label ends at 70, so it stays shown.
    const int x = origin + (shown ? h->sectionViewportPosition(c) : 0);
    const int w = shown ? h->sectionSize(c) : 0;
    if (!shown || x >= right || x + w <= origin) {
      e.label->hide();
      continue;
    }
    e.label->setGeometry(x, 0, w, height());
    e.label->show();
  }
}

bool GridFooter::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == view_ || watched == viewport_) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
    place();
  return QWidget::eventFilter(watched, event);
}

void GridFooter::resizeEvent(QResizeEvent* e) {
  // The labels take the footer's full height, so they are placed again when it changes.
  QWidget::resizeEvent(e);
  place();
}

}  // namespace lomerin
