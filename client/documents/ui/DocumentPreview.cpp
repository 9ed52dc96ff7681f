/*
 * Shows a laid-out document on the screen and sends it to a printer or into a PDF file.
 * ShowDocumentPreview runs the dialog, which owns the document; the page widget inside keeps a
 * reference to it and paints the sheets that meet the exposed area. Screen and printer both draw
 * through report::paintPage, with a page scale taken from the whole document. The page widget
 * holds the zoom, while the dialog decides whether that zoom follows the window width. Printing
 * into a file and saving share one remembered folder in the settings.
 */
#include "documents/ui/DocumentPreview.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ClientContext.h"
#include "core/ui/Keys.h"

namespace lomerin {

namespace {
// Sizing, hit testing and painting all count with this gap, so they agree on where a sheet lies.
constexpr int kGap = 16;  // pixels between pages and around them
// Where the folder of the last saved or printed file is kept.
const QString kFolderSection = QStringLiteral("Print");
const QString kFolderKey = QStringLiteral("PdfFolder");
}

// Prints the whole document or, for a page range, a shortened copy of it. With pages 3 to 5 chosen
// out of 10, the copy holds indexes 2 to 4 and `first` is 2, so the scales are still asked for
// indexes 2, 3 and 4 of the full document.
void PrintDocument(QPrinter& printer, const report::Document& doc) {
  report::setPageLayout(printer, doc.orientation);
  // The pages the print dialog chose (all when it chose no range).
  report::Document chosen;
  const report::Document* pages = &doc;
  // The printer counts pages from 1, so a first page of 0 means that no range was set.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    chosen.title = doc.title;
    chosen.orientation = doc.orientation;
    // A missing upper end means the last page, and an end past the document is cut: 3 to 99 of 10
    // pages prints 3 to 10.
    const int last = std::min(printer.toPage() > 0 ? printer.toPage() : doc.pageCount(), doc.pageCount());
    for (int i = printer.fromPage(); i <= last; ++i) chosen.pages.append(doc.pages[i - 1]);
    // A range wholly past the end leaves nothing; returning before begin() starts no print job.
    if (chosen.pages.isEmpty()) return;
    pages = &chosen;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // Each page at its own scale in the whole document, whichever pages are
  // printed.
  const int first = pages == &doc ? 0 : printer.fromPage() - 1;
  for (int i = 0; i < pages->pageCount(); ++i) {
    // begin() has already opened the first sheet, so a new one is asked for only before the later
    // pages; otherwise a blank sheet would come out first.
    if (i > 0) printer.newPage();
    report::paintPage(painter, pages->pages[i], report::pageScale(doc, first + i));
  }
  painter.end();
}

// The document is kept by reference, so the caller must keep it in place for as long as the pages
// are painted or measured.
PreviewPages::PreviewPages(const report::Document& doc, QWidget* parent)
    : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("PreviewPages"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(p);
  // Also gives the widget its first fixed size, which the scroll area needs for its range.
  setZoom(1);
}

// The sheet is the printable area with a margin on both sides, turned from report units into
// pixels. Where the screen's dpi equals kUnitsPerInch, one unit is one pixel at zoom 1 and two at
// zoom 2. A screen that reports no dpi is treated that way too.
QSizeF PreviewPages::pageSize() const {
  const QRectF area = report::printableArea(doc_.orientation);
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : report::kUnitsPerInch;
  const double k = dpi / report::kUnitsPerInch * zoom_;
  return QSizeF((area.width() + 2 * report::kPageMargin) * k, (area.height() + 2 * report::kPageMargin) * k);
}

void PreviewPages::setZoom(double zoom) {
  // The limits hold for the buttons and for the fit to width alike, since both come through here.
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  const QSizeF s = pageSize();
  const int pages = std::max(1, doc_.pageCount());
  // Each page takes its height and one gap, with one more gap above the first: three pages 1000
  // high need 3 * 1016 + 16 = 3064. The height is cut to whole pixels here as in pageAt and
  // paintEvent; rounding it differently in one place would shift the later pages. An empty
  // document gets the room of one page.
  setFixedSize(int(s.width()) + 2 * kGap, pages * (int(s.height()) + kGap) + kGap);
  update();
}

QSize PreviewPages::sizeHint() const { return size(); }

double PreviewPages::zoomForWidth(int width) const {
  // Dividing by the current zoom gives the page width at zoom 1. A page 800 wide there, in 1032
  // pixels, gives (1032 - 32) / 800 = 1.25. The result is not limited here; setZoom does that.
  const double at = pageSize().width() / zoom_;
  return at > 0 ? double(width - 2 * kGap) / at : 1.0;
}

int PreviewPages::pageAt(int y) const {
  const int step = int(pageSize().height()) + kGap;
  // The gap below a page counts as that page: with a step of 1016, y = 1031 is still page 0 and y
  // = 1032 is page 1. Positions outside the sheets go to the nearest end. An empty document also
  // gives 0, so callers must check the page count before using the index.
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
  // The second condition keeps an empty document from reaching doc_.pages, as pageAt answers 0 for
  // it.
  for (int i = first; i <= last && i < doc_.pageCount(); ++i) {
    const QRectF sheet(kGap, kGap + double(i) * step, s.width(), s.height());
    // The exposed strip may touch only the gap beside or below this sheet.
    if (!sheet.intersects(e->rect())) continue;
    // The shadow goes first, so that the white sheet covers all of it but the right and bottom
    // edges.
    painter.fillRect(sheet.translated(3, 3), QColor(80, 80, 80));
    painter.fillRect(sheet, Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Moved before scaling, because the margin is already in zoomed pixels; the other way round it
    // would be zoomed twice. The save and restore around this let the next sheet start from plain
    // widget coordinates.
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
  // This must be the member doc_: the constructor's argument has been moved from and ends with the
  // constructor, while the pages keep their reference.
  Pages = new PreviewPages(doc_, Scroll);
  Scroll->setWidget(Pages);
  layout->addWidget(Scroll, 1);

  FitWidthAction = bar->addAction(QStringLiteral("По ширине"));
  FitWidthAction->setObjectName(QStringLiteral("FitWidthAction"));
  // The first and the last page have keys but no buttons.
  FirstPageAction = new QAction(QStringLiteral("Первая страница"), this);
  FirstPageAction->setObjectName(QStringLiteral("FirstPageAction"));
  LastPageAction = new QAction(QStringLiteral("Последняя страница"), this);
  LastPageAction->setObjectName(QStringLiteral("LastPageAction"));
  // With no button to sit on, these actions are added to the dialog itself; a shortcut works only
  // for an action that belongs to a widget.
  addAction(FirstPageAction);
  addAction(LastPageAction);
  giveKeys(PrintAction, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  giveKeys(SavePdfAction, {QKeySequence(Qt::CTRL | Qt::Key_S)});
  giveKeys(ZoomInAction, {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  giveKeys(ZoomOutAction, {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  giveKeys(FitWidthAction, {QKeySequence(Qt::CTRL | Qt::Key_0)});
  giveKeys(FirstPageAction, {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)});
  giveKeys(LastPageAction, {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)});
  ZoomInAction->setToolTip(withKeyHint(QStringLiteral("Крупнее"), ZoomInAction->shortcut()));
  ZoomOutAction->setToolTip(withKeyHint(QStringLiteral("Мельче"), ZoomOutAction->shortcut()));
  FitWidthAction->setToolTip(withKeyHint(QStringLiteral("Страница по ширине окна"), FitWidthAction->shortcut()));

  connect(PrintAction, &QAction::triggered, this, &DocumentPreview::PrintActionClick);
  connect(FitWidthAction, &QAction::triggered, this, &DocumentPreview::fitToWidth);
  connect(FirstPageAction, &QAction::triggered, this, &DocumentPreview::showFirstPage);
  connect(LastPageAction, &QAction::triggered, this, &DocumentPreview::showLastPage);
  connect(SavePdfAction, &QAction::triggered, this, &DocumentPreview::SavePdfActionClick);
  // The two steps are inverse, so one in and one out returns to the same zoom (1 to 1.25 to 1),
  // except where setZoom's limits cut a step.
  connect(ZoomInAction, &QAction::triggered, this, [this] { zoomBy(1.25); });
  connect(ZoomOutAction, &QAction::triggered, this, [this] { zoomBy(1 / 1.25); });
  connect(Scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentPreview::showPageNumber);
  // A zoom can change the range while the position stays the same, so the label listens to both
  // signals.
  connect(Scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DocumentPreview::showPageNumber);
  showPageNumber();
  resize(1000, 720);
}

void DocumentPreview::zoomBy(double factor) {
  // From here on resizing the window leaves the zoom alone, until fitToWidth sets the flag again.
  fitWidth_ = false;
  Pages->setZoom(Pages->zoom() * factor);
  showPageNumber();
}

void DocumentPreview::fitNow() {
  // Measured from the outer width with room for the vertical scroll bar kept free, whether it is
  // shown or not. The viewport's own width changes as the bar comes and goes, and the zoom would
  // change with it.
  const int room = Scroll->width() - 2 * Scroll->frameWidth() - Scroll->verticalScrollBar()->sizeHint().width();
  Pages->setZoom(Pages->zoomForWidth(room));
}

void DocumentPreview::fitToWidth() {
  // The page in view stays in view at the new zoom.
  QScrollBar* bar = Scroll->verticalScrollBar();
  // The place is kept as a share of the height: position 1500 of 3000 is 0.5, which becomes 3000
  // when the pages grow to 6000. It has to be read before fitNow changes the height.
  const double at = Pages->height() > 0 ? double(bar->value()) / Pages->height() : 0;
  fitWidth_ = true;
  fitNow();
  bar->setValue(int(at * Pages->height()));
  showPageNumber();
}

void DocumentPreview::showFirstPage() {
  Scroll->verticalScrollBar()->setValue(0);
  showPageNumber();
}

void DocumentPreview::showLastPage() {
  QScrollBar* bar = Scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  showPageNumber();
}

void DocumentPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The whole width of a page in view (a landscape note too), however the
  // window is sized, until the pharmacist zooms.
  if (fitWidth_) fitNow();
  // The middle of the view moves with the window height even when the scroll bar does not.
  showPageNumber();
}

void DocumentPreview::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The pages take the keys: PageDown and the arrows move through them.
  Scroll->setFocus();
}

void DocumentPreview::showPageNumber() {
  // The page across the middle of the view; the last one when the view
  // has come to the end.
  QScrollBar* bar = Scroll->verticalScrollBar();
  int page = Pages->pageAt(bar->value() + Scroll->viewport()->height() / 2) + 1;
  // In a tall window the middle may still lie on an earlier page at the very end. A maximum of 0
  // means that nothing scrolls, and then the page in the middle stands.
  if (bar->maximum() > 0 && bar->value() == bar->maximum()) page = doc_.pageCount();
  // An empty document reads 0 of 0, not 1 of 0.
  if (doc_.pageCount() == 0) page = 0;
  PageLabel->setText(QStringLiteral("Страница %1 из %2").arg(page).arg(doc_.pageCount()));
}

QString DocumentPreview::fileNameFor(const report::Document& doc) {
  QString name = doc.title.trimmed();
  // Each such character becomes an underscore: a title ending in "12/5" gives "12_5.pdf". A blank
  // title falls back to a general name.
  name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
  if (name.isEmpty()) name = QStringLiteral("Документ");
  return name + QStringLiteral(".pdf");
}

QString DocumentPreview::startFolder(ClientContext& ctx) {
  const QString kept = ctx.settings.readString(kFolderSection, kFolderKey).trimmed();
  const QFileInfo folder(kept);
  // A relative path is passed over, as it would depend on the current directory; so is a folder
  // that no longer exists.
  if (!kept.isEmpty() && folder.isAbsolute() && folder.isDir()) return folder.absoluteFilePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void DocumentPreview::rememberFolder(ClientContext& ctx, const QString& filePath) {
  const QString folder = QFileInfo(filePath).absolutePath();
  // A folder the settings file cannot carry whole is not kept.
  ctx.settings.writeString(kFolderSection, kFolderKey, folder);
  // Reading the value back shows whether it was kept whole. If not, the key goes, and startFolder
  // falls back to the documents folder.
  if (ctx.settings.readString(kFolderSection, kFolderKey) != folder) ctx.settings.deleteKey(kFolderSection, kFolderKey);
}

void DocumentPreview::PrintActionClick() {
  runGuarded(ctx_, [&] {
    QPrinter printer(QPrinter::HighResolution);
    // The print dialog makes the name of a file to print into from the
    // document's name less what it takes for an extension: with ".pdf"
    // given, the date in the title stays whole.
    const QString fileName = fileNameFor(doc_);
    printer.setDocName(fileName);
    report::setPageLayout(printer, doc_.orientation);
    // The dialog works on this same printer object, which is how the chosen printer and page range
    // reach PrintDocument.
    QPrintDialog dialog(&printer, this);
    // The upper limit is at least 1, so that an empty document still gives the dialog a valid
    // range.
    dialog.setMinMax(1, std::max(1, doc_.pageCount()));
    // The file, when printed into one, goes to the folder used last.
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
      file->setText(QDir(startFolder(ctx_)).filePath(fileName));
    if (dialog.exec() != QDialog::Accepted) return;
    PrintDocument(printer, doc_);
    const QString written = printer.outputFileName();
    // The name is empty when the pages go to paper; then no folder is kept and no message shown.
    if (!written.isEmpty() && QFileInfo::exists(written)) {
      rememberFolder(ctx_, written);
      ctx_.port->showMessage(QStringLiteral("Документ сохранён в файл:\n") +
                             QDir::toNativeSeparators(QFileInfo(written).absoluteFilePath()));
    }
  });
}

void DocumentPreview::SavePdfActionClick() {
  runGuarded(ctx_, [&] {
    const QString suggested = QDir(startFolder(ctx_)).filePath(fileNameFor(doc_));
    const SaveChoice c = ctx_.port->chooseSaveFile(QStringLiteral("Сохранить в PDF"), suggested,
                                                   {QStringLiteral("PDF (*.pdf)")}, 1);
    if (!c.accepted || c.path.isEmpty()) return;
    QString path = QFileInfo(c.path).absoluteFilePath();
    // The ending is compared without regard to case: "a.PDF" stays, "a" becomes "a.pdf" and
    // "a.txt" becomes "a.txt.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    QString error;
    // After a failed write the error is shown and the remembered folder stays as it was.
    if (!report::writePdf(doc_, path, &error)) {
      ctx_.port->showMessage(error);
      return;
    }
    rememberFolder(ctx_, path);
    ctx_.port->showMessage(QStringLiteral("Документ сохранён в файл:\n") + QDir::toNativeSeparators(path));
  });
}

void ShowDocumentPreview(ClientContext& ctx, QWidget* parent, report::Document doc) {
  {
    // The inner block destroys the dialog before the decoded pictures are released, so no preview
    // is left that could paint with them.
    DocumentPreview preview(ctx, std::move(doc), parent);
    preview.exec();
  }
  report::releaseDecodedPictures();
}

}  // namespace lomerin
