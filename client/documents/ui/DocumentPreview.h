#pragma once
// The print preview of a document: Qt's preview with its print button, and
// "Сохранить в PDF". The document is laid out before; the preview only
// paints its pages.
#include <QPrintPreviewDialog>

#include "documents/Report.h"

class QPrinter;

namespace lomerin {

struct ClientContext;

class DocumentPreview : public QPrintPreviewDialog {
  Q_OBJECT
 public:
  DocumentPreview(ClientContext& ctx, report::Document doc, QWidget* parent = nullptr);

  const report::Document& document() const { return doc_; }
  // "Сохранить в PDF": asks for a file name and writes the document.
  void SavePdfActionClick();
  QAction* SavePdfAction;

 private:
  ClientContext& ctx_;
  report::Document doc_;
};

// Paints the document on a printer (the preview's and the print dialog's).
void PrintDocument(QPrinter& printer, const report::Document& doc);

// Shows the document in the modal preview.
void ShowDocumentPreview(ClientContext& ctx, QWidget* parent, report::Document doc);

}  // namespace lomerin
