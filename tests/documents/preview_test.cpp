// The preview window: pages painted as they come into view, the page
// number, and "Сохранить в PDF".
#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"
#include "documents/InvoiceDocuments.h"
#include "documents/ui/DocumentActions.h"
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

// A two-page note in landscape: the preview opens with the whole page
// width in view, and its page counter follows the page shown.
TEST(Preview, OpensAtThePageWidthAndCountsThePageShown) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("P2"), 15);
  DocumentPreview preview(client.ctx, documents::BuildConsignmentNote(client.ctx, QStringLiteral("P2")));
  ASSERT_EQ(preview.document().pageCount(), 2);
  preview.show();
  QCoreApplication::processEvents();
  const int room = preview.Scroll->viewport()->width();
  EXPECT_LE(preview.Pages->width(), room);
  EXPECT_GE(preview.Pages->width(), room - 40);
  EXPECT_EQ(preview.PageLabel->text(), QStringLiteral("Страница 1 из 2"));
  QScrollBar* bar = preview.Scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  EXPECT_EQ(preview.PageLabel->text(), QStringLiteral("Страница 2 из 2"));
  // Zoomed by hand, the zoom stays when the window is resized.
  preview.ZoomInAction->trigger();
  const double zoom = preview.Pages->zoom();
  preview.resize(preview.width() - 100, preview.height());
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(preview.Pages->zoom(), zoom);
}

// The register and the tags of an invoice that is not priced open no
// preview: the user is told why instead.
TEST(Preview, NoneOpensForWhatIsNotReady) {
  TestClient client;
  addInvoice(client.ctx.db, QStringLiteral("U"), 3);
  addInvoice(client.ctx.db, QStringLiteral("R"), 3);
  client.ctx.db.exec(QStringLiteral("UPDATE margin SET percent = NULL, price = NULL WHERE doc = 'U'"));
  QStringList opened;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<DocumentPreview*>(QApplication::activeModalWidget())) {
      opened << dialog->document().title;
      dialog->reject();
    }
  });
  closer.start();
  PrintPriceRegister(client.ctx, nullptr, QStringLiteral("U"));
  PrintPriceTags(client.ctx, nullptr, QStringLiteral("U"));
  EXPECT_TRUE(opened.isEmpty()) << opened.join(u'|').toStdString();
  ASSERT_EQ(client.port.messages.size(), 2);
  EXPECT_TRUE(client.port.messages[0].startsWith(QStringLiteral("Не рассчитана розничная цена, расценка не напечатана (3)")));
  EXPECT_TRUE(client.port.messages[1].startsWith(QStringLiteral("Не рассчитана розничная цена, ценники не напечатаны (3)")));
  // A priced invoice opens its preview, as the check above would see.
  PrintPriceTags(client.ctx, nullptr, QStringLiteral("R"));
  EXPECT_EQ(opened, QStringList{QStringLiteral("Ценники по накладной № R")});
}

}  // namespace
