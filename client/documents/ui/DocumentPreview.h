#pragma once
// The print preview of a document: its pages one under the other, painted
// as they come into view (a long document opens at once), with "Печать"
// (the print dialog), "Сохранить в PDF" and the zoom, each with its key
// (Ctrl+P, Ctrl+S, Ctrl+plus and Ctrl+minus, Ctrl+0 back to the page width,
// Home and End to the first and the last page). The document is laid out
// before; the preview only paints it.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>

#include "documents/Report.h"

class QPrinter;

namespace lomerin {

struct ClientContext;

// The pages of a document under each other at a zoom factor.
class PreviewPages : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPages(const report::Document& doc, QWidget* parent = nullptr);
  void setZoom(double zoom);
  double zoom() const { return zoom_; }
  // The zoom at which a page fills `width` pixels (with the gaps around it).
  double zoomForWidth(int width) const;
  // The page at a vertical position of the widget (from 0).
  int pageAt(int y) const;
  QSize sizeHint() const override;
  // Pages painted so far (each paint of a page counts).
  int paintedPages = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QSizeF pageSize() const;  // at the zoom, in pixels
  const report::Document& doc_;
  double zoom_ = 1;
};

class DocumentPreview : public QDialog {
  Q_OBJECT
 public:
  DocumentPreview(ClientContext& ctx, report::Document doc, QWidget* parent = nullptr);

  const report::Document& document() const { return doc_; }
  // "Печать": the print dialog, then the pages on the chosen printer.
  void PrintActionClick();
  // "Сохранить в PDF": asks for a file name (in the folder used last) and
  // writes the document, then says where it went.
  void SavePdfActionClick();
  // The page width fills the window again, as when the preview opened.
  void fitToWidth();
  void showFirstPage();
  void showLastPage();
  bool fitsWidth() const { return fitWidth_; }

  // The file name a document is saved under, without the folder: its title
  // with the full date, the characters a file name cannot carry replaced.
  static QString fileNameFor(const report::Document& doc);
  // The folder the saving and the printing into a file start in: the one
  // used last (the settings keep it) while it exists, else the documents
  // folder.
  static QString startFolder(ClientContext& ctx);
  static void rememberFolder(ClientContext& ctx, const QString& filePath);

  QAction* PrintAction;
  QAction* SavePdfAction;
  QAction* ZoomInAction;
  QAction* ZoomOutAction;
  QAction* FitWidthAction;
  QAction* FirstPageAction;
  QAction* LastPageAction;
  QLabel* PageLabel;
  QScrollArea* Scroll;
  PreviewPages* Pages;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void showPageNumber();
  void zoomBy(double factor);
  void fitNow();
  ClientContext& ctx_;
  // The page width fills the window until the pharmacist zooms.
  bool fitWidth_ = true;
  report::Document doc_;
};

// Paints the document on a printer (the print dialog's).
void PrintDocument(QPrinter& printer, const report::Document& doc);

// Shows the document in the modal preview.
void ShowDocumentPreview(ClientContext& ctx, QWidget* parent, report::Document doc);

}  // namespace lomerin
