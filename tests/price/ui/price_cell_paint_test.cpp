// The price grid's cells keep their laid-out texts between frames; drawn so,
// they look exactly as the style draws any cell.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include "price/ui/PriceCellDelegate.h"

using namespace lomerin;

namespace {

QImage render(QTableView& view) {
  view.viewport()->update();
  QApplication::processEvents();
  return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(PriceCellPaint, CellsLookAsTheStyleDrawsThem) {
  QStandardItemModel model(6, 3);
  const QString texts[] = {QStringLiteral("Аспирин таб. 500мг №20"),
                           QStringLiteral("Очень длинное наименование, которое не помещается в ячейку целиком"),
                           QString(), QStringLiteral("12,50"), QStringLiteral("O'Brien's Lab"), QStringLiteral("Ёж")};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 3; ++c) {
      auto* item = new QStandardItem(texts[(r + c) % 6]);
      if (c == 1) {
        QFont bold;
        bold.setBold(true);
        item->setFont(bold);
        item->setForeground(QBrush(QColor(0, 0, 255)));
      }
      if (r == 2) item->setBackground(QBrush(QColor(255, 168, 18)));
      if (c == 2) item->setCheckState(r % 2 ? Qt::Checked : Qt::Unchecked);
      model.setItem(r, c, item);
    }
  QTableView view;
  view.setModel(&model);
  view.setWordWrap(false);
  view.setTextElideMode(Qt::ElideRight);
  view.horizontalHeader()->resizeSection(0, 120);
  view.horizontalHeader()->resizeSection(1, 90);
  view.resize(400, 260);
  view.show();
  // The current cell, a text cell of the selected row, shows the focus frame.
  QApplication::setActiveWindow(&view);
  view.setFocus();
  view.selectRow(3);
  view.setCurrentIndex(model.index(3, 1));
  ASSERT_TRUE(view.hasFocus());
  const QImage plain = render(view);

  auto* delegate = new PriceCellDelegate(&view);
  view.setItemDelegate(delegate);
  const QImage cached = render(view);
  EXPECT_GT(delegate->cachedTexts(), 0);
  const QImage again = render(view);  // the second frame from what was kept

  ASSERT_EQ(plain.size(), cached.size());
  int differing = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) differing += plain.pixel(x, y) != cached.pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(cached, again);
}
