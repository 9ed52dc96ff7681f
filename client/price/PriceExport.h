#pragma once
// The price export of the price tab ("Экспорт Прайса"): table `price` written
// to a file for the pharmacy's own accounting software, as a DBF with
// Windows texts, an XLS workbook, or a DBF with DOS texts. The client with
// code "68547" gets its own titled layout.
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;

// The save dialog's file types, by their 1-based index.
enum class PriceExportFormat { Dbf = 1, Xls = 2, DosDbf = 3 };

// The file type list of the save dialog, in index order.
QStringList priceExportFilters();

// The client whose export carries Russian column titles.
inline constexpr const char* kTitledExportClient = "68547";

// The PriceExportButton operation: asks for the target through the port's
// save dialog (type and name preselected from Config.ini [SaveDialog] and
// stored back), then exports. The extension of the chosen type is always
// appended to the chosen name (prices.xls as XLS gives prices.xls.xls).
// Errors of the database or of the writers are shown as a message and end
// the export. Returns true when the export ran to its end; false when it
// was cancelled or failed.
bool ExportPriceList(ClientContext& ctx);

// The same without the dialog: writes `name` + the type's extension.
// Titled layout with the DOS type writes nothing and counts as done.
// `written`, when given, receives the absolute path of the file written
// (empty when none was).
bool ExportPrices(ClientContext& ctx, PriceExportFormat format, const QString& name, QString* written = nullptr);

// The batch form: format "dbf", "xls" or "dos" (any letter case).
bool ExportPrices(ClientContext& ctx, const QString& format, const QString& name, QString* written = nullptr);

}  // namespace lomerin
