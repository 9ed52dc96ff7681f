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

// The main window's title is shortened from its end, a word at a time:
// the program, the client and the region stay whole.
TEST(WholeTitles, ALongTitleIsShortenedFromItsEnd) {
  const QString title = "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье на Садовой Регион: Московская область "
                        "У Вас не прочитано 12 сообщений";
  QWidget w;
  struct Case {
    int width;
    bool whole;
  };
  for (const Case k : {Case{2000, true}, Case{1044, false}, Case{700, false}}) {
    w.resize(k.width, 300);
    const QString shown = WholeTitles::fittedTitle(title, &w);
    if (k.whole) {
      EXPECT_EQ(shown, title);
      continue;
    }
    EXPECT_TRUE(shown.endsWith(" …")) << shown.toStdString();
    EXPECT_TRUE(title.startsWith(shown.chopped(2))) << shown.toStdString();
    QWidget probe;
    probe.setWindowTitle(shown);
    probe.resize(k.width, 300);
    EXPECT_LE(WholeTitles::neededWidth(&probe), k.width) << k.width;
  }
  // At the design width the client and the region stay whole.
  w.resize(1044, 300);
  EXPECT_TRUE(WholeTitles::fittedTitle(title, &w).contains("Регион: Московская область"))
      << WholeTitles::fittedTitle(title, &w).toStdString();
}
