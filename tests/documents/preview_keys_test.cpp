// The preview from the keyboard: the last and the first page, the zoom and
// back to the page width, saving into the folder used last under the
// document's whole name, and the keys named in the buttons' tool tips.
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"
#include "documents/InvoiceDocuments.h"
#include "documents/OrderDocuments.h"
#include "documents/ui/DocumentPreview.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The preview shown and active, so that its keys reach it.
void showActive(DocumentPreview& preview) {
  preview.show();
  preview.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
}

TEST(PreviewKeys, EndAndHomeReachTheLastAndTheFirstPage) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("K1"), 200);  // many pages
  DocumentPreview preview(client.ctx, documents::BuildConsignmentNote(client.ctx, QStringLiteral("K1")));
  const int pages = preview.document().pageCount();
  ASSERT_GE(pages, 10);
  showActive(preview);
  const QString last = QStringLiteral("Страница %1 из %1").arg(pages);
  const QString first = QStringLiteral("Страница 1 из %1").arg(pages);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString shown;
  } cases[] = {{Qt::Key_End, Qt::NoModifier, last},
               {Qt::Key_Home, Qt::NoModifier, first},
               {Qt::Key_End, Qt::ControlModifier, last},
               {Qt::Key_Home, Qt::ControlModifier, first}};
  for (const auto& c : cases) {
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(preview.PageLabel->text(), c.shown) << QKeySequence(c.key | c.modifiers).toString().toStdString();
  }
  // The last page is in view, not only counted: its bottom shows.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  QScrollBar* bar = preview.Scroll->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(preview.Pages->pageAt(bar->value() + preview.Scroll->viewport()->height() - 20), pages - 1);
  // PageDown still goes page by page from the top.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_GT(bar->value(), 0);
}

TEST(PreviewKeys, ZoomAndBackToThePageWidth) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("K2"), 30);
  DocumentPreview preview(client.ctx, documents::BuildConsignmentNote(client.ctx, QStringLiteral("K2")));
  showActive(preview);
  const double fit = preview.Pages->zoom();
  const int room = preview.Scroll->viewport()->width();
  ASSERT_LE(preview.Pages->width(), room);
  QWidget* keys = QApplication::focusWidget();
  QTest::keyClick(keys, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_GT(preview.Pages->zoom(), fit * 1.5);
  EXPECT_GT(preview.Pages->width(), room);
  EXPECT_FALSE(preview.fitsWidth());
  QTest::keyClick(keys, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(preview.Pages->zoom(), fit);
  EXPECT_TRUE(preview.fitsWidth());
  // Smaller than the width, and back again; the width is kept on resizing.
  QTest::keyClick(keys, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(preview.Pages->zoom(), fit);
  QTest::keyClick(keys, Qt::Key_0, Qt::ControlModifier);
  preview.resize(preview.width() + 200, preview.height());
  QCoreApplication::processEvents();
  EXPECT_GT(preview.Pages->zoom(), fit);
  EXPECT_LE(preview.Pages->width(), preview.Scroll->viewport()->width());
  EXPECT_GE(preview.Pages->width(), preview.Scroll->viewport()->width() - 40);
}

TEST(PreviewKeys, SavesIntoTheFolderUsedLastUnderTheWholeDate) {
  TestClient client;
  addOrder(client.ctx.db, 7, 3);
  QTemporaryDir first, second;
  client.ctx.settings.writeString(QStringLiteral("Print"), QStringLiteral("PdfFolder"), first.path());
  {
    DocumentPreview preview(client.ctx, documents::BuildOrderDocument(client.ctx, 7));
    ASSERT_EQ(preview.document().title, QStringLiteral("Заявка от 20.12.2026"));
    showActive(preview);
    // Offered in the remembered folder, the year in the name.
    client.port.saveChoices = {SaveChoice{}};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(client.port.saveNames.size(), 1);
    EXPECT_EQ(client.port.saveNames[0], QDir(first.path()).filePath(QStringLiteral("Заявка от 20.12.2026.pdf")));
    EXPECT_TRUE(client.port.messages.isEmpty());  // cancelled: nothing said
    // Accepted as offered: written there, and the message names the file.
    client.port.saveChoices = {SaveChoice{true, client.port.saveNames[0], 1}};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(client.port.saveNames[0]));
    EXPECT_EQ(pdfPages(client.port.saveNames[0]).size(), 1);
    EXPECT_EQ(client.port.messages,
              QStringList{QStringLiteral("Документ сохранён в файл:\n") + QDir::toNativeSeparators(client.port.saveNames[0])});
    // Saved elsewhere: that folder is offered next time.
    client.port.saveChoices = {SaveChoice{true, QDir(second.path()).filePath(QStringLiteral("копия")), 1}};
    preview.SavePdfAction->trigger();
    EXPECT_TRUE(QFile::exists(QDir(second.path()).filePath(QStringLiteral("копия.pdf"))));
  }
  client.ctx.settings.reload();
  EXPECT_EQ(client.ctx.settings.readString(QStringLiteral("Print"), QStringLiteral("PdfFolder")), second.path());
  // A remembered folder that is gone: the documents folder (or home) instead.
  const QString gone = second.path();
  second.remove();
  DocumentPreview again(client.ctx, documents::BuildOrderDocument(client.ctx, 7));
  client.port.saveChoices = {SaveChoice{}};
  again.SavePdfAction->trigger();
  ASSERT_EQ(client.port.saveNames.size(), 4);
  const QString offered = QFileInfo(client.port.saveNames[3]).absolutePath();
  EXPECT_NE(offered, gone);
  EXPECT_TRUE(QFileInfo(offered).isDir()) << offered.toStdString();
  EXPECT_EQ(QFileInfo(client.port.saveNames[3]).fileName(), QStringLiteral("Заявка от 20.12.2026.pdf"));
}

// Ctrl+P: the print dialog's file to print into is in the folder used last
// and keeps the title's whole date (the dialog takes ".2026" for an
// extension when given the bare title).
TEST(PreviewKeys, PrintDialogOffersTheWholeNameInTheFolderUsedLast) {
  TestClient client;
  addOrder(client.ctx.db, 8, 2);
  QTemporaryDir folder;
  client.ctx.settings.writeString(QStringLiteral("Print"), QStringLiteral("PdfFolder"), folder.path());
  DocumentPreview preview(client.ctx, documents::BuildOrderDocument(client.ctx, 8));
  showActive(preview);
  QString offered, docName;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    docName = dialog->printer()->docName();
    if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) offered = file->text();
    dialog->reject();
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(seen);
  EXPECT_EQ(docName, QStringLiteral("Заявка от 20.12.2026.pdf"));
  EXPECT_EQ(offered, QDir(folder.path()).filePath(QStringLiteral("Заявка от 20.12.2026.pdf")));
  EXPECT_TRUE(client.port.messages.isEmpty());
}

TEST(PreviewKeys, ButtonsNameTheirKeys) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("K3"), 3);
  DocumentPreview preview(client.ctx, documents::BuildConsignmentNote(client.ctx, QStringLiteral("K3")));
  preview.show();
  QCoreApplication::processEvents();
  const struct {
    QAction* action;
    QString key;
  } cases[] = {{preview.PrintAction, "Ctrl+P"}, {preview.SavePdfAction, "Ctrl+S"}, {preview.ZoomInAction, "Ctrl++"},
               {preview.ZoomOutAction, "Ctrl+-"}, {preview.FitWidthAction, "Ctrl+0"}};
  for (const auto& c : cases) {
    // What a person sees on hovering the button.
    QToolButton* button = nullptr;
    for (QToolButton* b : preview.findChildren<QToolButton*>())
      if (b->defaultAction() == c.action) button = b;
    ASSERT_TRUE(button) << c.key.toStdString();
    EXPECT_TRUE(button->toolTip().endsWith(" (" + c.key + ")")) << button->toolTip().toStdString();
  }
  EXPECT_TRUE(preview.FirstPageAction->shortcuts().contains(QKeySequence(Qt::Key_Home)));
  EXPECT_TRUE(preview.LastPageAction->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_End)));
}

}  // namespace
