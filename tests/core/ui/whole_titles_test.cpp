// Dialogs and message boxes are shown at least as wide as their titles
// need, so that the window manager does not cut them in the middle.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/ui/WholeTitles.h"

using namespace lomerin;

TEST(WholeTitles, ANarrowDialogOrMessageBoxIsWidenedToItsTitle) {
  WholeTitles::install();
  QDialog narrow;
  narrow.setWindowTitle("Обслуживание Базы Данных");
  narrow.resize(120, 80);
  narrow.show();
  QApplication::processEvents();
  EXPECT_GE(narrow.width(), WholeTitles::neededWidth(&narrow));
  EXPECT_GT(WholeTitles::neededWidth(&narrow), 150 + 100);

  // A box that fixes its own size when shown.
  QMessageBox box(QMessageBox::Information, "Количество ценников", "Да", QMessageBox::Ok);
  int shownWidth = 0;
  QTimer::singleShot(50, [&] {
    QApplication::processEvents();
    shownWidth = box.width();
    box.accept();
  });
  box.exec();
  EXPECT_GE(shownWidth, WholeTitles::neededWidth(&box));

  // A wide one keeps its width.
  QDialog wide;
  wide.setWindowTitle("Ввод цены");
  wide.resize(900, 80);
  wide.show();
  QApplication::processEvents();
  EXPECT_EQ(wide.width(), 900);
}
