#include "documents/ui/DocumentPreview.h"

#include <QAction>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QToolBar>

#include "core/ClientContext.h"

namespace lomerin {

void PrintDocument(QPrinter& printer, const report::Document& doc) {
  report::setPageLayout(printer, doc.orientation);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  report::paintDocument(painter, printer, doc);
  painter.end();
}

DocumentPreview::DocumentPreview(ClientContext& ctx, report::Document doc, QWidget* parent)
    : QPrintPreviewDialog(parent), ctx_(ctx), doc_(std::move(doc)) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(doc_.title.isEmpty() ? QStringLiteral("Предварительный просмотр") : doc_.title);
  printer()->setPageOrientation(doc_.orientation == report::Orientation::Landscape ? QPageLayout::Landscape
                                                                                  : QPageLayout::Portrait);
  report::setPageLayout(*printer(), doc_.orientation);
  connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintDocument(*p, doc_); });
  SavePdfAction = new QAction(QStringLiteral("Сохранить в PDF"), this);
  SavePdfAction->setObjectName(QStringLiteral("SavePdfAction"));
  connect(SavePdfAction, &QAction::triggered, this, &DocumentPreview::SavePdfActionClick);
  if (QToolBar* bar = findChild<QToolBar*>()) {
    bar->addSeparator();
    bar->addAction(SavePdfAction);
  } else {
    addAction(SavePdfAction);
  }
  resize(1000, 700);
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
  DocumentPreview preview(ctx, std::move(doc), parent);
  preview.exec();
}

}  // namespace lomerin
