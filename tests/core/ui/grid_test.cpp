// What every grid shares: the widths of its columns, its titles in one or
// two lines or smaller and whole in a tool tip, the widest value of a
// column, and a long step on the window's thread shown as working.
#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <numeric>

#include "core/Database.h"
#include "core/ui/BusyWork.h"
#include "core/ui/GridColumns.h"
#include "core/ui/GridHeader.h"

using namespace lomerin;

namespace {

int sum(const std::vector<int>& w) { return std::accumulate(w.begin(), w.end(), 0); }

// A grid of 1000 pixels: a name (40 %), a producer (20 %), a price (5 %)
// that needs `price` pixels, a hidden code and a check box of 30 pixels.
std::vector<int> widths(int price, int width = 1000, int textMinimum = 60) {
  return fitColumnWidths({textColumn(0.40), textColumn(0.20), wholeColumn(0.05), hiddenColumn(), fixedColumn(30)},
                         {0, 0, price, 0, 0}, width, 100, textMinimum);
}

TEST(GridColumns, ValuesTakeWhatTheyNeedAndTheNamesShareTheRest) {
  // Room for everything: every column at its share.
  EXPECT_EQ(widths(40), (std::vector<int>{400, 200, 50, 0, 30}));
  // A price that needs more than its share, with room left over: the names keep theirs.
  EXPECT_EQ(widths(300), (std::vector<int>{400, 200, 300, 0, 30}));
  // Not enough room: the names give it up two to one, and the grid is filled exactly.
  const std::vector<int> w = widths(610);
  EXPECT_EQ(w[2], 610);
  EXPECT_EQ(sum(w), 1000);
  EXPECT_NEAR(double(w[0]) / w[1], 2.0, 0.02);
  // Far too little: the names keep a few letters each and the grid scrolls.
  const std::vector<int> narrow = widths(950);
  EXPECT_EQ(narrow[0], 60);
  EXPECT_EQ(narrow[1], 60);
  EXPECT_GT(sum(narrow), 1000);
  // A starting width in pixels instead of a share; a Fixed column at the grid's default.
  EXPECT_EQ(fitColumnWidths({textColumn(0, 435), wholeColumn(0, 50), fixedColumn()}, {0, 80, 0}, 800, 100, 60),
            (std::vector<int>{435, 80, 100}));
}

TEST(GridColumns, TheWidestTextIsMeasuredAsTheFontLaysItOut) {
  const QFont font = QApplication::font();
  const TextWidthMeter meter(font);
  WidestText widest(meter);
  const QStringList texts{"12,50", "4249,37", "1,1", "01.12.2027", "999,99", "4249,37"};
  int want = 0;
  for (const QString& t : texts) {
    widest.add(t);
    want = std::max(want, QFontMetrics(font).horizontalAdvance(t));
  }
  EXPECT_GE(widest.width(), want);
  EXPECT_LE(widest.width(), want + 2);
  EXPECT_EQ(WidestText(meter).width(), 0);
}

struct TitleCase {
  const char* title;
  const char* roomOf;  // the room is as wide as this text, plus a pixel
  const char* shown;   // "" when the title is shown smaller or cut
  bool smaller;
  bool elided;
};

TEST(GridHeaderTitles, OneLineTwoLinesSmallerOrCut) {
  const QFont font = QApplication::font();
  const TitleCase cases[] = {
      {"Наименование", "Наименование", "Наименование", false, false},
      {"Отказанное количество", "Отказанное", "Отказанное\nколичество", false, false},
      {"Аптечная_цена", "Аптечная_", "Аптечная_\nцена", false, false},
      {"ПроизБезНДС", "БезНДС", "Произ\nБезНДС", false, false},
      {"Мин\\заказ", "заказ", "Мин\\\nзаказ", false, false},
      // A title a little too wide is drawn one size smaller, never less:
      // "Остато" is narrower than "Остаток" one size smaller.
      {"Остаток", "", "", true, false},
      {"Остаток", "Остато", "", false, true},
      {"Остаток", "О", "", false, true},
  };
  QFont oneLess = font;
  oneLess.setPointSizeF(font.pointSizeF() - 1);
  for (const TitleCase& k : cases) {
    SCOPED_TRACE(k.title);
    // No room text: as wide as the title one size smaller.
    const int room = *k.roomOf ? QFontMetrics(font).horizontalAdvance(QString::fromUtf8(k.roomOf)) + 1
                               : QFontMetrics(oneLess).horizontalAdvance(QString::fromUtf8(k.title)) + 1;
    const GridHeader::TitleLayout l = GridHeader::layOutTitle(QString::fromUtf8(k.title), font, room);
    if (*k.shown) EXPECT_EQ(l.lines.join(u'\n'), QString::fromUtf8(k.shown));
    EXPECT_EQ(l.font.pointSizeF() < font.pointSizeF(), k.smaller);
    EXPECT_EQ(l.elided, k.elided);
    if (!l.elided)
      for (const QString& line : l.lines) EXPECT_LE(QFontMetrics(l.font).horizontalAdvance(line), room);
    if (!l.elided) EXPECT_LE(GridHeader::narrowestRoom(QString::fromUtf8(k.title), font), room);
    EXPECT_GE(l.font.pointSizeF(), font.pointSizeF() - 1 - 1e-6);
  }
}

TEST(GridHeaderTitles, TheRowGrowsToTwoLinesAndATitleShowsWholeInItsToolTip) {
  QStandardItemModel model(1, 2);
  model.setHorizontalHeaderLabels({"Наименование товара", "Отказанное количество"});
  QTableView view;
  view.setModel(&model);
  GridHeader* h = useGridHeader(&view);
  EXPECT_EQ(useGridHeader(&view), h);
  view.resize(600, 200);
  view.show();
  view.setColumnWidth(0, 400);
  view.setColumnWidth(1, 400);
  EXPECT_EQ(h->titleLines(), 1);
  const int oneLine = h->sizeHint().height();
  view.setColumnWidth(1, QFontMetrics(h->font()).horizontalAdvance("Отказанное") + 10);
  EXPECT_EQ(h->titleLines(), 2);
  EXPECT_EQ(h->shownTitle(1), "Отказанное\nколичество");
  EXPECT_GT(h->sizeHint().height(), oneLine);

  const QPoint at(h->sectionViewportPosition(1) + 5, h->height() / 2);
  QHelpEvent tip(QEvent::ToolTip, at, h->viewport()->mapToGlobal(at));
  QApplication::sendEvent(h->viewport(), &tip);
  EXPECT_EQ(QToolTip::text(), "Отказанное количество");
  QToolTip::hideText();
}

// The long statement runs while the bar moves and the busy cursor shows;
// afterwards both are as they were.
TEST(BusyWorkTest, TheBarMovesWhileTheDatabaseWorks) {
  Database db;
  db.open(":memory:");
  QProgressBar bar;
  bar.setRange(0, 7);
  bar.setValue(3);
  bar.show();
  {
    BusyWork busy(&bar, db, &bar, 0);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    db.scalar("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) SELECT sum(i) FROM n");
    EXPECT_GT(busy.ticks(), 3);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(bar.maximum(), 7);
  EXPECT_EQ(bar.value(), 3);
}

}  // namespace
