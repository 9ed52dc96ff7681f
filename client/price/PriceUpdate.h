#pragma once
// "Обновить прайс": fetches the client's price variant from the server and
// loads it, after an optional program version check.
#include <QDate>
#include <QString>
#include <functional>

namespace lomerin {

class IniFile;

struct ClientContext;

// The server file of a price variant ("PriceOb.abf", "Price2.abf", ...);
// empty for a variant that is not a number from 0 to 99.
QString priceVariantFile(const QString& priceNumber);

// Removes the downloaded price file and its inflated text that a killed
// update left in the working folder (both only ever live during an update).
void RemovePriceLeftovers(const ClientContext& ctx);

// The second status panel's text at start: the date of the last loaded
// list, or the warning that none was loaded.
QString priceDateStatusText(const IniFile& settings);

struct PriceUpdateOptions {
  bool updateCheck = false;  // "Автоматическое обновление" ticked
  // Called when the user agreed to update the program; the session is
  // closed by then.
  std::function<void()> startProgramUpdate;
  // Rebuild the price grid after a successful update.
  std::function<void()> refreshPriceGrid;
  // Refresh the current order view at the end of every run.
  std::function<void()> refreshOrderView;
};

enum class PriceUpdateResult { Updated, NotUpdated, ProgramUpdate };

PriceUpdateResult UpdatePriceList(ClientContext& ctx, const PriceUpdateOptions& options);

// The stale-list check over FTP: the date of the "modify=" fact in the
// captured FEAT and MLST reply lines, wherever the fact stands (with or
// without the "250-" of the first reply line). The fact is UTC; the date
// returned is the local day of that moment, to be compared with today's
// local date. Invalid when there is no such fact or it is not a date.
QDate mlstModificationDate(const QString& capture);

}  // namespace lomerin
