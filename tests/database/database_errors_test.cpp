// What the engine reports reaches the pharmacist as a Russian sentence of
// what happened and what to do, the engine's text below it for support;
// a text of the program's own passes unchanged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/Database.h"
#include "core/DatabaseErrors.h"

using namespace lomerin;

TEST(DatabaseErrors, EngineTextsBecomeRussianSentences) {
  struct Case {
    int code;
    const char* engine;
    const char* sentence;  // the start of the first line
  };
  const Case cases[] = {
      {SQLITE_FULL, "database or disk is full", "На диске недостаточно места"},
      {0, "database or disk is full", "На диске недостаточно места"},
      {SQLITE_IOERR, "disk I/O error", "Не удалось прочитать или записать файл базы данных"},
      {SQLITE_IOERR_SHMSIZE, "disk I/O error", "Не удалось прочитать или записать файл базы данных"},
      {SQLITE_CANTOPEN, "unable to open database file", "Не удается открыть файл базы данных"},
      {SQLITE_NOTADB, "file is not a database", "Файл \"/x/base.abs\" не является базой данных программы"},
      {SQLITE_CORRUPT, "database disk image is malformed", "Файл базы данных \"/x/base.abs\" повреждён"},
      {SQLITE_READONLY, "attempt to write a readonly database", "Файл базы данных \"/x/base.abs\" или его папка"},
      {0, "*** in database main ***\nPage 5: btreeInitPage() returns error code 11", "Файл базы данных"},
      {0, "row 3 missing from index Bills_code", "Файл базы данных \"/x/base.abs\" повреждён"},
      {0, "Page 17 is never used", "Файл базы данных \"/x/base.abs\" повреждён"},
      {SQLITE_BUSY, "database is locked", "База данных \"/x/base.abs\" занята"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.engine);
    const QString text = databaseErrorText(k.code, QString::fromLatin1(k.engine), "/x/base.abs");
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(k.sentence))) << text.toStdString();
    EXPECT_TRUE(text.contains("\nДля службы поддержки: " + QString::fromLatin1(k.engine).trimmed())) << text.toStdString();
    // What to do is said.
    EXPECT_TRUE(text.contains("повторите") || text.contains("Восстановите") || text.contains("Выполните") ||
                text.contains("Повторите"))
        << text.toStdString();
  }
  // The program's own texts, and errors that are no trouble with the file.
  for (const char* own : {"В таблице nakls прежней базы нет столбца gtd", "строка не принята"})
    EXPECT_EQ(databaseErrorText(DbError(QString::fromUtf8(own))), QString::fromUtf8(own));
  EXPECT_EQ(databaseErrorText(SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.a"), "UNIQUE constraint failed: t.a");
}

// A database whose opening failed says why to whoever asks next.
TEST(DatabaseErrors, AClosedDatabaseSaysWhyItIsClosed) {
  Database db;
  EXPECT_EQ(db.errorText(), "База данных не открыта");
  EXPECT_THROW(db.open("/nonexistent-folder/base.abs", false), DbError);
  EXPECT_TRUE(db.errorText().startsWith("Не удается открыть файл базы данных \"/nonexistent-folder/base.abs\""))
      << db.errorText().toStdString();
  EXPECT_TRUE(db.errorText().contains("Для службы поддержки: unable to open database file"));
  try {
    db.prepare("SELECT 1");
    FAIL();
  } catch (const DbError& e) {
    EXPECT_EQ(e.text(), db.errorText());
  }
}
