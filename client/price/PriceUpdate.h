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

// The stale-list check: the 8 characters after "250-modify=" (reachability
// test on) or "modify=" in the captured MLST text, as YYYYMMDD. Invalid
// when they do not form a date.
QDate mlstModificationDate(const QString& capture, bool testConnection);

}  // namespace lomerin
