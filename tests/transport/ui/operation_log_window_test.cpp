// "Журнал операций": the operation log read in the window, newest last,
// searched from the newest line up, and a long log shown by its end.
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "core/Text.h"
#include "support/TestClient.h"
#include "transport/OperationLog.h"
#include "transport/ui/OperationLogWindow.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QString currentLine(const OperationLogWindow& w) { return w.LogText->textCursor().block().text(); }

}  // namespace

TEST(OperationLogWindowTest, ShowsTheLogNewestLastAndFindsUpwards) {
  TestClient c;
  OperationLogWindow empty(c.ctx);
  EXPECT_TRUE(empty.LogText->toPlainText().isEmpty());
  EXPECT_TRUE(empty.FoundLabel->text().startsWith("Журнал пока пуст"));

  for (int i = 0; i < 200; ++i)
    WriteLocalOperationLog(c.ctx, QStringLiteral("Заказ %1").arg(i), i % 50 == 7 ? "отправлено успешно" : "Прайс получен");
  OperationLogWindow w(c.ctx);
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.LogText->isReadOnly());
  EXPECT_EQ(w.windowTitle(), "Журнал операций");
  const QStringList lines = w.LogText->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 200);
  EXPECT_TRUE(lines.front().contains(";Заказ 0;"));
  EXPECT_TRUE(lines.back().contains(";Заказ 199;"));
  // Scrolled to the newest line.
  EXPECT_EQ(w.LogText->verticalScrollBar()->value(), w.LogText->verticalScrollBar()->maximum());

  // Found from the newest line up, then round from the end once more.
  w.SearchEdit->setText("успешно");
  for (const char* expected : {";Заказ 157;", ";Заказ 107;", ";Заказ 57;", ";Заказ 7;", ";Заказ 157;"}) {
    EXPECT_TRUE(w.findNext());
    EXPECT_TRUE(currentLine(w).contains(expected)) << currentLine(w).toStdString() << " / " << expected;
  }
  EXPECT_EQ(w.FoundLabel->text(), "Поиск начат снова с конца журнала.");
  w.SearchEdit->setText("Накладные");
  EXPECT_FALSE(w.findNext());
  EXPECT_EQ(w.FoundLabel->text(), "В журнале нет \"Накладные\".");
}

TEST(OperationLogWindowTest, ALongLogIsReadByItsEndFromAWholeLine) {
  TestClient c;
  for (int i = 0; i < 1000; ++i) WriteLocalOperationLog(c.ctx, QStringLiteral("Обмен %1").arg(i), "Прайс получен");
  bool cut = false;
  const QStringList whole = ReadOperationLog(c.ctx, 1 << 30, &cut);
  EXPECT_FALSE(cut);
  ASSERT_EQ(whole.size(), 1000);
  const QStringList end = ReadOperationLog(c.ctx, 4000, &cut);
  EXPECT_TRUE(cut);
  ASSERT_FALSE(end.isEmpty());
  EXPECT_LT(end.size(), 1000);
  // Whole lines only, the last ones of the log.
  EXPECT_EQ(end, whole.mid(whole.size() - end.size()));
}
