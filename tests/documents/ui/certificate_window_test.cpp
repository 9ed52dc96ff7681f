// A certificate run from the invoice tab over a slow certificate service
// (tests/servers/cert_server.py, its slow line): the progress window's
// stop ends the run within a second and the images that came print.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"
#include "documents/ui/DocumentPreview.h"
#include "documents/ui/TProgressSertForm.h"
#include "invoices/InvoiceImport.h"
#include "invoices/InvoiceKit.h"
#include "invoices/ui/InvoicesTab.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QByteArray jpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "JPG");
  return bytes;
}

// A scan as large as a real one of its size (noise does not compress).
QByteArray noisyScan(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = QRgb(random.generate());
  }
  return jpeg(image);
}

class CertificateWindow : public MainFormFixture {
 protected:
  CertificateServer server;
  InvoicesTab* tab = nullptr;

  void SetUp() override {
    MainFormFixture::SetUp();
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    open(false);
    form->ctx.supplier.certificateServiceHost = server.base();
    tab = form->invoicesTab;
    writeFile(work("x.500"), invoiceFile({invoiceLine({{1, "Н-1"}, {2, "501"},
                                                       {3, QDate::currentDate().toString("dd.MM.yyyy")},
                                                       {4, "Аспирин"}})}));
    ASSERT_TRUE(ImportBillFile(form->ctx, work("x.500")).ok);
    showForm();
    form->PageControl1->setCurrentWidget(tab);
    QCoreApplication::processEvents();
    tab->NakladnyeTableEh->setCurrentIndex(tab->grid.index(0, 3));
    tab->openInvoice();
    ASSERT_TRUE(tab->linesView());
    tab->NakladnyeTableEh->setCurrentIndex(tab->grid.index(0, 3));

    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    server.file("img/a.jpg", jpeg(small));
    const QByteArray scan = noisyScan(480, 300);
    ASSERT_GT(scan.size(), 8192 * 8);  // more than 8 s at 8 KiB/s
    server.file("img/scan.jpg", scan);
    // The first image comes at once, the other two at 8 KiB/s.
    server.answer("501", QStringLiteral("{\"col\": 3, \"link_array\": [\"%1/img/a.jpg\", \"%1/slow/8192/img/scan.jpg\", "
                                        "\"%1/slow/8192/img/scan.jpg\"]}")
                             .arg(server.base())
                             .toUtf8());
  }
};

}  // namespace

// Each way of stopping in the progress window - its button, Esc, closing
// it - ends the run within a second of the stop, keeps the page that came
// and says how many came; the main window waits meanwhile.
TEST_F(CertificateWindow, AStopInTheProgressWindowEndsTheRunAndKeepsWhatCame) {
  TProgressSertForm* progress = form->ProgressSertForm;
  const struct {
    const char* what;
    std::function<void()> stop;
  } ways[] = {
      {"Прервать", [&] { QTest::mouseClick(progress->CancelButton, Qt::LeftButton); }},
      {"Esc", [&] { QTest::keyClick(progress, Qt::Key_Escape); }},
      {"closing the window", [&] { progress->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    script.messages.clear();
    QElapsedTimer clock;
    qint64 stoppedAt = -1, endedAt = -1;
    int pages = -1;
    bool modalWhileRunning = false, buttonShown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stoppedAt < 0 && progress->isVisible() && progress->AllProgressBar->value() >= 1 &&
          progress->LoadFileProgressBar->value() > 0) {
        // The first image is in; the second is coming down the slow line.
        modalWhileRunning = QApplication::activeModalWidget() == progress;
        buttonShown = progress->CancelButton->isVisible() && progress->CancelButton->isEnabled();
        stoppedAt = clock.elapsed();
        way.stop();
      }
      if (auto* p = qobject_cast<DocumentPreview*>(QApplication::activeModalWidget())) {
        if (endedAt < 0) endedAt = clock.elapsed();
        pages = p->document().pageCount();
        p->reject();
      }
    });
    clock.start();
    poll.start();
    tab->BitBtn4->click();
    poll.stop();
    ASSERT_GE(stoppedAt, 0) << "the first image never came";
    ASSERT_GE(endedAt, 0) << "no preview: " << script.events.join('\n').toStdString();
    const qint64 latency = endedAt - stoppedAt;
    std::cout << "[ figures  ] " << way.what << ": the run ended " << latency << " ms after the stop\n";
    EXPECT_LT(latency, 2000);
    EXPECT_TRUE(modalWhileRunning);
    EXPECT_TRUE(buttonShown);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(script.messages, QStringList{"Загрузка сертификатов прервана: загружено 1 из 3."});
    EXPECT_FALSE(progress->isVisible());
    // The main window takes input again.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}
