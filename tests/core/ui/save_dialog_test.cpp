// Where a save dialog opens and what name it gives the export.
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/ui/WindowPort.h"

using namespace lomerin;

// Checks two static helpers of WindowPort with plain strings, without opening a dialog. One picks
// the starting folder: the stored path's if it still exists, else the last save's, else a default;
// the other strips the extension that matches the filter.
TEST(SaveDialog, OpensWhereTheLastSaveWentElseInTheDocumentsNeverTheCurrentFolder) {
  QTemporaryDir dir;
  const QString stored = dir.filePath("exports");
  const QString last = dir.filePath("last");
  QDir().mkpath(stored);
  QDir().mkpath(last);
  // Set before the documents folder is asked for, since on Linux Qt derives it from HOME.
  qputenv("HOME", dir.filePath("home").toUtf8());
  QDir().mkpath(dir.filePath("home"));
  // The current folder differs from the folders expected below, so the check against dir.path()
  // catches a fall back to it.
  QDir::setCurrent(dir.path());
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
  struct Case {
    QString fileName, lastFolder, opens;
  };
  const Case cases[] = {
      {stored + "/prices", last, stored},               // a stored path: its folder
      {"Н-1", last, last},                              // a bare name: the last save's folder
      {"Н-1", QString(), fallback},                     // nothing yet: the documents
      {dir.filePath("gone/prices"), last, last},        // a stored folder since removed
      {"Н-1", dir.filePath("gone"), fallback},          // the last folder since removed
  };
  for (const Case& k : cases) {
    EXPECT_EQ(WindowPort::saveDialogFolder(k.fileName, k.lastFolder), k.opens) << k.fileName.toStdString();
    EXPECT_NE(WindowPort::saveDialogFolder(k.fileName, k.lastFolder), dir.path());
  }
}

TEST(SaveDialog, ANameTypedWithTheFormatsExtensionLosesIt) {
  struct Case {
    const char* path;
    const char* filter;
    const char* result;
  };
  // Letter case does not matter: .DBF matches *.dbf, while .dbf stays under *.xls. /d/.pdf is
  // kept, as stripping it would leave no name.
  const Case cases[] = {
      {"/d/Н-1.dbf", "dbf (*.dbf)", "/d/Н-1"},
      {"/d/Н-1.DBF", "dbf DOS (*.dbf)", "/d/Н-1"},
      {"/d/Н-1", "xls (*.xls)", "/d/Н-1"},
      {"/d/Н-1.dbf", "xls (*.xls)", "/d/Н-1.dbf"},
      {"/d/note.pdf", "PDF (*.pdf)", "/d/note"},
      {"/d/.pdf", "PDF (*.pdf)", "/d/.pdf"},
      {"/d/list", "Все файлы (*)", "/d/list"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(WindowPort::withoutFilterExtension(QString::fromUtf8(k.path), QString::fromUtf8(k.filter)),
              QString::fromUtf8(k.result))
        << k.path;
}
