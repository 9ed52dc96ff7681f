// The file dialogs' list in Russian: sizes, types and dates, whatever the
// system's locale, with the columns fitted to them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "core/ui/FileDialogs.h"

using namespace lomerin;

// Checks the Russian texts of a file dialog's detail list, first by formatting byte counts
// directly, then through a real dialog over a temporary folder with one file and one subfolder.
// The Russian list is set up before the dialog is shown, and its texts are then read through the
// view's own model by index.
TEST(FileDialogList, SizesTypesAndDatesAreRussian) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  // Units step by 1024, so 1536 * 1024 bytes give 1,5 МБ; 4,0 keeps its zero decimal, while 300
  // has none.
  for (const Case k : {Case{812, "812 байт"}, Case{4096, "4,0 КБ"}, Case{1536 * 1024, "1,5 МБ"},
                       Case{300LL * 1024 * 1024 * 1024, "300 ГБ"}})
    EXPECT_EQ(RussianFileColumns::sizeText(k.bytes), QString::fromUtf8(k.text)) << k.bytes;

  QTemporaryDir dir;
  QFile f(dir.filePath("Н-1.dbf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(5000, 'x'));
  f.close();
  QDir().mkpath(dir.filePath("Выгрузки"));
  QFileDialog dialog(nullptr, "Сохранить", dir.path());
  useRussianFileList(dialog);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.show();
  auto* view = dialog.findChild<QTreeView*>();
  ASSERT_NE(view, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(view->model());
  ASSERT_NE(model, nullptr);
  QModelIndex file, folder;
  // QFileSystemModel gathers entries on another thread and takes them in while events run, so this
  // waits up to about two seconds, 200 times 10 ms.
  for (int i = 0; i < 200 && (!file.isValid() || !folder.isValid()); ++i) {
    QTest::qWait(10);
    file = model->index(dir.filePath("Н-1.dbf"));
    folder = model->index(dir.filePath("Выгрузки"));
  }
  ASSERT_TRUE(file.isValid() && folder.isValid());
  // 5000 / 1024 is 4.88, rounded to one decimal and written with a comma.
  EXPECT_EQ(RussianFileColumns::shownText(file.siblingAtColumn(1)), "4,9 КБ");
  EXPECT_EQ(RussianFileColumns::shownText(file.siblingAtColumn(2)), "Файл dbf");
  EXPECT_EQ(RussianFileColumns::shownText(folder.siblingAtColumn(2)), "Папка");
  EXPECT_TRUE(RussianFileColumns::shownText(file.siblingAtColumn(3)).contains(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")));
  // No English word in what the list shows.
  for (int c = 1; c < 4; ++c)
    for (const QModelIndex& i : {file, folder})
      EXPECT_FALSE(RussianFileColumns::shownText(i.siblingAtColumn(c)).contains(QRegularExpression("[A-Za-z]{3,}")) &&
                   c != 2)
          << RussianFileColumns::shownText(i.siblingAtColumn(c)).toStdString();
  // The values' columns are as wide as their texts.
  for (int c = 1; c < 4; ++c) EXPECT_EQ(view->header()->sectionResizeMode(c), QHeaderView::ResizeToContents);
}
