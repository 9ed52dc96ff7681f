#pragma once
// How every grid lays its columns out. Each column starts at the width its
// tab always gave it (a share of the grid's width, or pixels); a column of
// numbers, money, dates or codes ("whole") is never narrower than its widest
// value in the grid's current font, measured from the data and the footer,
// as a spreadsheet's fit does; the text columns share the room that is
// left, down to a few letters each; when even that does not fit, the grid
// scrolls sideways.
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringView>
#include <QWidget>
#include <array>
#include <functional>
#include <thread>
#include <vector>

class QAbstractItemModel;
class QTableView;

namespace lomerin {

enum class ColumnFit {
  Hidden,
  Text,   // shares the room the other columns leave
  Whole,  // never narrower than its widest value
  Fixed,  // keeps its width (pixels, or the grid's default when 0)
};

struct GridColumn {
  ColumnFit fit = ColumnFit::Hidden;
  double share = 0;   // of the grid's width
  int pixels = 0;     // the starting width instead of the share, when > 0
  bool bold = false;  // Whole: some of its cells are drawn bold
  // Text: the column never gives up the room its texts' first so many
  // letters take (and `extra` pixels beside them, for pictures); the other
  // text columns and the values' spare room go first.
  int leastLetters = 0;
  int extra = 0;
};

inline GridColumn hiddenColumn() { return {}; }
inline GridColumn textColumn(double share, int pixels = 0) { return {ColumnFit::Text, share, pixels, false}; }
// A text column the pharmacist reads first: its first `letters` letters
// stay whole while any other column can give way.
inline GridColumn readColumn(double share, int pixels, int letters, int extra = 0) {
  return {ColumnFit::Text, share, pixels, true, letters, extra};
}
inline GridColumn wholeColumn(double share, int pixels = 0, bool bold = false) {
  return {ColumnFit::Whole, share, pixels, bold};
}
inline GridColumn fixedColumn(int pixels = 0) { return {ColumnFit::Fixed, 0, pixels, false}; }

// Widths of texts in one font, cheap enough for every row of a long list:
// the characters' advances added up, then the widest texts measured as the
// font lays them out. Once made, its estimates may be asked from several
// threads at once (exact() only from the thread that made it).
class TextWidthMeter {
 public:
  explicit TextWidthMeter(const QFont& font);
  // The sum of the characters' advances.
  double estimate(QStringView text) const { return units(text) / double(kUnit); }
  // The same in 1/64 pixels.
  qint64 units(QStringView text) const;
  // No text of `length` characters of the measured kinds is wider than this
  // (1/64 pixels).
  qint64 widestFor(qsizetype length) const { return length * widest_; }
  // As the font lays the text out, in whole pixels.
  int exact(QStringView text) const;
  const QFont& font() const { return font_; }
  static constexpr int kUnit = 64;

 private:
  QFont font_;
  QFontMetricsF metrics_;
  // Latin and Cyrillic in 1/64 pixels; a character past them counts as
  // the widest of them.
  std::array<qint32, 0x500> advances_;
  qint32 widest_ = 0;
};

// Keeps the widest of many texts: the few whose estimates come near the
// widest estimate are measured exactly at the end.
class WidestText {
 public:
  explicit WidestText(const TextWidthMeter& meter) : meter_(meter) {}
  void add(QStringView text);
  // Takes in what another (of the same meter) found.
  void merge(const WidestText& other);
  // The width in pixels of the widest text added; 0 when none.
  int width() const;

 private:
  const TextWidthMeter& meter_;
  qint64 best_ = 0;  // 1/64 pixels
  std::vector<QString> near_;
};

// The width in pixels of the widest of n texts (text(i) the i-th, asked
// from several threads at once for a long run: in parts at once, the few
// widest measured exactly here).
template <typename TextAt>
int widestOfMany(qsizetype n, const TextAt& text, const TextWidthMeter& meter) {
  const int parts = n >= 65536 ? 4 : 1;
  std::vector<WidestText> found(static_cast<size_t>(parts), WidestText(meter));
  auto scan = [&](int part) {
    for (qsizetype i = n * part / parts, e = n * (part + 1) / parts; i < e; ++i) found[size_t(part)].add(text(i));
  };
  std::vector<std::thread> threads;
  for (int p = 1; p < parts; ++p) threads.emplace_back(scan, p);
  scan(0);
  for (std::thread& t : threads) t.join();
  for (int p = 1; p < parts; ++p) found[0].merge(found[size_t(p)]);
  return found[0].width();
}

// The widths of a grid's columns for a grid `width` pixels wide. needed:
// for each Whole column its widest value with the cell's margins (pixels);
// defaultWidth: a Fixed column's width when it gives none; textMinimum: the
// narrowest a text column is made; a Text column with a `needed` width (its
// first letters) is made no narrower than that. When the text columns at
// their narrowest still do not fit, the values give up what they have
// beyond their widest value.
std::vector<int> fitColumnWidths(const std::vector<GridColumn>& columns, const std::vector<int>& needed,
                                 int width, int defaultWidth, int textMinimum);

// What a cell of the grid takes beside its text: the margins at both sides,
// the grid line and a little air (a value touching the line reads as cut).
int columnPadding(const QTableView* view);

// Lays out the columns of one grid: when its columns are set, when it is
// resized, when its font changes and when its rows change (the widest
// values are measured again, once).
class GridColumnFitter : public QObject {
  Q_OBJECT
 public:
  explicit GridColumnFitter(QTableView* view);

  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return columns_; }

  // Where the widest values come from: by default every cell of the
  // model's column (its text, or a check box). A long list gives its own:
  // the width in pixels of the column's widest value in `meter`'s font
  // (of their first `letters` letters when letters > 0).
  using WidestSource = std::function<int(int column, const TextWidthMeter& meter, int letters)>;
  void setWidestSource(WidestSource source);
  // Texts under the columns that must fit too (a footer row), in its font.
  void setFooterTexts(std::function<QString(int column)> text, std::function<QFont()> font);
  // The data changed: the widest values are measured again at the next layout.
  void invalidate() { measured_ = false; }

  // Sets the widths now.
  void layout();
  // The width a Whole column needs now (its widest value and the cell's
  // margins); 0 for other columns.
  int neededWidth(int column);
  // The room a cell leaves its text in a column of this width.
  int textRoom(int columnWidth) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void measure();
  int padding() const;
  void watchModel();
  void modelChanged();
  QTableView* view_;
  // Kept apart: events of the viewport still come while the grid is being
  // destroyed, when it can no longer be asked for its viewport.
  QPointer<QWidget> viewport_;
  QPointer<QAbstractItemModel> model_;
  bool pending_ = false;
  std::vector<GridColumn> columns_;
  std::vector<int> needed_;
  WidestSource source_;
  std::function<QString(int)> footerText_;
  std::function<QFont()> footerFont_;
  bool measured_ = false;
  bool laying_ = false;
};

// A row of texts under a grid, each under its column: it follows the
// columns' widths, their hiding and the grid's sideways scrolling.
class GridFooter : public QWidget {
  Q_OBJECT
 public:
  explicit GridFooter(QTableView* view, QWidget* parent = nullptr);

  // The label under a column (made on first use).
  QLabel* label(int column);
  // Puts one of this footer's labels under another column.
  void setColumn(QLabel* label, int column);
  // Left aligned, as the grid's cells are.
  void setText(int column, const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  // The text under a column; empty when none.
  QString text(int column) const;

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Entry {
    QPointer<QLabel> label;
    int column;
  };
  void place();
  QTableView* view_;
  QPointer<QWidget> viewport_;  // as the fitter keeps it
  std::vector<Entry> entries_;
};

}  // namespace lomerin
