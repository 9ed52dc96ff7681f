// The preview window: pages painted as they come into view, the page
// number, and "Сохранить в PDF".
#include <QCoreApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"
#include "documents/InvoiceDocuments.h"
#include "documents/ui/DocumentPreview.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

TEST(Preview, PaintsWhatIsSeenAndSavesPdf) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("P1"), 30);
  DocumentPreview preview(client.ctx, documents::BuildConsignmentNote(client.ctx, QStringLiteral("P1")));
  preview.show();
  QCoreApplication::processEvents();
  preview.Pages->grab(QRect(0, 0, 200, 200));
  EXPECT_GE(preview.Pages->paintedPages, 1);
  EXPECT_LE(preview.Pages->paintedPages, 2);
  EXPECT_EQ(preview.PageLabel->text(), QStringLiteral("Страница 1 из 3"));
  QScrollBar* bar = preview.Scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(preview.PageLabel->text(), QStringLiteral("Страница 3 из 3"));
  const double zoom = preview.Pages->zoom();
  const int height = preview.Pages->height();
  preview.ZoomInAction->trigger();
  EXPECT_GT(preview.Pages->zoom(), zoom);
  EXPECT_GT(preview.Pages->height(), height);

  QTemporaryDir out;
  SaveChoice choice;
  choice.accepted = true;
  choice.path = out.filePath("note");  // the extension is added
  client.port.saveChoices = {choice, SaveChoice{}};
  preview.SavePdfAction->trigger();
  ASSERT_TRUE(QFile::exists(out.filePath("note.pdf")));
  EXPECT_EQ(pdfPages(out.filePath("note.pdf")).size(), 3);
  preview.SavePdfAction->trigger();  // cancelled: nothing happens
  EXPECT_TRUE(client.port.messages.isEmpty());
}

}  // namespace
