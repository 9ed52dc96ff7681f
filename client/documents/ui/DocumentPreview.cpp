#include "documents/ui/DocumentPreview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ClientContext.h"

namespace lomerin {

namespace {
constexpr int kGap = 16;  // pixels between pages and around them
}

void PrintDocument(QPrinter& printer, const report::Document& doc) {
  report::setPageLayout(printer, doc.orientation);
  // The pages the print dialog chose (all when it chose no range).
  report::Document chosen;
  const report::Document* pages = &doc;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    chosen.title = doc.title;
    chosen.orientation = doc.orientation;
    const int last = std::min(printer.toPage() > 0 ? printer.toPage() : doc.pageCount(), doc.pageCount());
    for (int i = printer.fromPage(); i <= last; ++i) chosen.pages.append(doc.pages[i - 1]);
    if (chosen.pages.isEmpty()) return;
    pages = &chosen;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // Each page at its own scale in the whole document, whichever pages are
  // printed.
  const int first = pages == &doc ? 0 : printer.fromPage() - 1;
  for (int i = 0; i < pages->pageCount(); ++i) {
    if (i > 0) printer.newPage();
    report::paintPage(painter, pages->pages[i], report::pageScale(doc, first + i));
  }
  painter.end();
}

PreviewPages::PreviewPages(const report::Document& doc, QWidget* parent)
    : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("PreviewPages"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(p);
  setZoom(1);
}

QSizeF PreviewPages::pageSize() const {
  const QRectF area = report::printableArea(doc_.orientation);
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : report::kUnitsPerInch;
  const double k = dpi / report::kUnitsPerInch * zoom_;
  return QSizeF((area.width() + 2 * report::kPageMargin) * k, (area.height() + 2 * report::kPageMargin) * k);
}

void PreviewPages::setZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  const QSizeF s = pageSize();
  const int pages = std::max(1, doc_.pageCount());
  setFixedSize(int(s.width()) + 2 * kGap, pages * (int(s.height()) + kGap) + kGap);
  update();
}

QSize PreviewPages::sizeHint() const { return size(); }

double PreviewPages::zoomForWidth(int width) const {
  const double at = pageSize().width() / zoom_;
  return at > 0 ? double(width - 2 * kGap) / at : 1.0;
}

int PreviewPages::pageAt(int y) const {
  const int step = int(pageSize().height()) + kGap;
  return std::clamp((y - kGap) / std::max(step, 1), 0, std::max(0, doc_.pageCount() - 1));
}

void PreviewPages::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  const QSizeF s = pageSize();
  const int step = int(s.height()) + kGap;
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : report::kUnitsPerInch;
  const double margin = report::kPageMargin * dpi / report::kUnitsPerInch * zoom_;
  const int first = pageAt(e->rect().top());
  const int last = pageAt(e->rect().bottom());
  for (int i = first; i <= last && i < doc_.pageCount(); ++i) {
    const QRectF sheet(kGap, kGap + double(i) * step, s.width(), s.height());
    if (!sheet.intersects(e->rect())) continue;
    painter.fillRect(sheet.translated(3, 3), QColor(80, 80, 80));
    painter.fillRect(sheet, Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(sheet.topLeft() + QPointF(margin, margin));
    painter.scale(zoom_, zoom_);
    report::paintPage(painter, doc_.pages[i], report::pageScale(doc_, i));
    painter.restore();
    ++paintedPages;
  }
}

DocumentPreview::DocumentPreview(ClientContext& ctx, report::Document doc, QWidget* parent)
    : QDialog(parent), ctx_(ctx), doc_(std::move(doc)) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(doc_.title.isEmpty() ? QStringLiteral("Предварительный просмотр") : doc_.title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("PreviewToolBar"));
  PrintAction = bar->addAction(QStringLiteral("Печать"));
  PrintAction->setObjectName(QStringLiteral("PrintAction"));
  SavePdfAction = bar->addAction(QStringLiteral("Сохранить в PDF"));
  SavePdfAction->setObjectName(QStringLiteral("SavePdfAction"));
  bar->addSeparator();
  ZoomOutAction = bar->addAction(QStringLiteral("−"));
  ZoomOutAction->setObjectName(QStringLiteral("ZoomOutAction"));
  ZoomInAction = bar->addAction(QStringLiteral("+"));
  ZoomInAction->setObjectName(QStringLiteral("ZoomInAction"));
  bar->addSeparator();
  PageLabel = new QLabel(bar);
  PageLabel->setObjectName(QStringLiteral("PageLabel"));
  bar->addWidget(PageLabel);
  layout->addWidget(bar);
  Scroll = new QScrollArea(this);
  Scroll->setObjectName(QStringLiteral("PreviewScroll"));
  Scroll->setAlignment(Qt::AlignHCenter);
  Pages = new PreviewPages(doc_, Scroll);
  Scroll->setWidget(Pages);
  layout->addWidget(Scroll, 1);

  connect(PrintAction, &QAction::triggered, this, &DocumentPreview::PrintActionClick);
  connect(SavePdfAction, &QAction::triggered, this, &DocumentPreview::SavePdfActionClick);
  connect(ZoomInAction, &QAction::triggered, this, [this] { zoomBy(1.25); });
  connect(ZoomOutAction, &QAction::triggered, this, [this] { zoomBy(1 / 1.25); });
  connect(Scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentPreview::showPageNumber);
  connect(Scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DocumentPreview::showPageNumber);
  showPageNumber();
  resize(1000, 720);
}

void DocumentPreview::zoomBy(double factor) {
  fitWidth_ = false;
  Pages->setZoom(Pages->zoom() * factor);
  showPageNumber();
}

void DocumentPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The whole width of a page in view (a landscape note too), however the
  // window is sized, until the pharmacist zooms.
  if (fitWidth_) {
    const int room = Scroll->width() - 2 * Scroll->frameWidth() - Scroll->verticalScrollBar()->sizeHint().width();
    Pages->setZoom(Pages->zoomForWidth(room));
  }
  showPageNumber();
}

void DocumentPreview::showPageNumber() {
  // The page across the middle of the view; the last one when the view
  // has come to the end.
  QScrollBar* bar = Scroll->verticalScrollBar();
  int page = Pages->pageAt(bar->value() + Scroll->viewport()->height() / 2) + 1;
  if (bar->maximum() > 0 && bar->value() == bar->maximum()) page = doc_.pageCount();
  if (doc_.pageCount() == 0) page = 0;
  PageLabel->setText(QStringLiteral("Страница %1 из %2").arg(page).arg(doc_.pageCount()));
}

void DocumentPreview::PrintActionClick() {
  runGuarded(ctx_, [&] {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(doc_.title);
    report::setPageLayout(printer, doc_.orientation);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, std::max(1, doc_.pageCount()));
    if (dialog.exec() != QDialog::Accepted) return;
    PrintDocument(printer, doc_);
  });
}

void DocumentPreview::SavePdfActionClick() {
  runGuarded(ctx_, [&] {
    QString name = doc_.title;
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    const SaveChoice c = ctx_.port->chooseSaveFile(QStringLiteral("Сохранить в PDF"), name + QStringLiteral(".pdf"),
                                                   {QStringLiteral("PDF (*.pdf)")}, 1);
    if (!c.accepted || c.path.isEmpty()) return;
    QString path = c.path;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    QString error;
    if (!report::writePdf(doc_, path, &error)) ctx_.port->showMessage(error);
  });
}

void ShowDocumentPreview(ClientContext& ctx, QWidget* parent, report::Document doc) {
  {
    DocumentPreview preview(ctx, std::move(doc), parent);
    preview.exec();
  }
  report::releaseDecodedPictures();
}

}  // namespace lomerin
