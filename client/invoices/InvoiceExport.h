#pragma once
// "Экспорт" of the invoice tab: the lines of one invoice written for the
// pharmacy's stock-keeping software as a dBASE table or an Excel workbook,
// with the texts in the Windows code page or in the DOS code page 866. The
// rows are staged in table `export` (created anew for every export and
// emptied after it), every value as its text in the program's format.
//
// An Excel file of a DOS type holds in its cells the characters that the
// DOS bytes make when Windows reads them as Windows-1251 (the one byte that
// code page leaves undefined, "Ш" of DOS, a character of its own), as the
// stock-keeping programs that read these workbooks and turn the cells back
// into DOS bytes expect.
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;

// The save dialog's file types, by their 1-based index.
enum class InvoiceExportType { DosDbf = 1, DosXls = 2, Dbf = 3, Xls = 4 };

QStringList invoiceExportFilters();

// The progress window of a long export: caption, text and a bar from 1 to n.
class ExportProgress {
 public:
  virtual ~ExportProgress() = default;
  virtual void open(const QString& caption, const QString& text, int count) = 0;
  virtual void step(int position) = 0;
  virtual void close() = 0;
};

// Writes the invoice `doc` to `name` + ".dbf" or ".xls" (the extension is
// always appended). Errors of the database or of the writer are shown and
// end the export; the progress window is closed in any case. True when the
// file was written.
bool ExportInvoice(ClientContext& ctx, const QString& doc, InvoiceExportType type, const QString& name,
                   ExportProgress* progress = nullptr);

// The batch form: type "dbf-dos", "xls-dos", "dbf" or "xls".
bool ExportInvoice(ClientContext& ctx, const QString& doc, const QString& type, const QString& name);

// BillExportButtonClick after the document number is known: asks for the
// file through the save dialog (the number as the proposed name), then
// exports. False when cancelled or failed.
bool ExportInvoiceAsked(ClientContext& ctx, const QString& doc, ExportProgress* progress = nullptr);

}  // namespace lomerin
