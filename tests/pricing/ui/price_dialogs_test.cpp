// "Количество ценников" as the pharmacist sees it: its title whole in the
// title bar, the note that Esc keeps the number, and Esc keeping it.
#include <QApplication>
#include <QFontDatabase>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "pricing/ui/PriceDialogs.h"

using namespace lomerin;

namespace {

// The title as a title bar sets it: bold, in the window's face and in the
// desktop's usual sans face, somewhat larger than the window's text; the
// frame's icon and three buttons beside it take about 28 pixels each.
int titleBarNeed(const QWidget& w) {
  int widest = 0;
  for (QFont f : {w.font(), QFont(QStringLiteral("DejaVu Sans"))}) {
    f.setBold(true);
    f.setPointSizeF((w.font().pointSizeF() > 0 ? w.font().pointSizeF() : 10) * 1.2);
    widest = std::max(widest, QFontMetrics(f).horizontalAdvance(w.windowTitle()));
  }
  return widest + 4 * 28;
}

}  // namespace

TEST(PriceTagCountDialog, TitleWholeAndEscKeepsTheNumberAsItSays) {
  QWidget main;
  main.resize(800, 600);
  main.show();
  TCenCountForm dialog(&main);
  EXPECT_EQ(dialog.windowTitle(), "Количество ценников");
  int shownWidth = 0;
  bool noteWhole = false;
  QString note;
  QTimer::singleShot(50, [&] {
    QApplication::processEvents();
    shownWidth = dialog.width();
    note = dialog.Label2->text();
    // The note is read whole: on its lines, within the label.
    const QRect need = dialog.Label2->fontMetrics().boundingRect(dialog.Label2->contentsRect(), Qt::TextWordWrap, note);
    noteWhole = dialog.Label2->isVisible() && need.width() <= dialog.Label2->contentsRect().width() &&
                need.height() <= dialog.Label2->contentsRect().height();
    QTest::keyClick(dialog.SpinEdit1, Qt::Key_7);
    QTest::keyClick(dialog.SpinEdit1, Qt::Key_Escape);
  });
  const int n = dialog.ask();
  EXPECT_GE(shownWidth, titleBarNeed(dialog)) << "the title is cut at " << shownWidth;
  EXPECT_TRUE(noteWhole) << note.toStdString();
  EXPECT_TRUE(note.contains("Esc")) << note.toStdString();
  EXPECT_TRUE(note.contains("сохраняют")) << note.toStdString();
  // Esc keeps what was typed, as the note says.
  EXPECT_EQ(n, 7);
}
