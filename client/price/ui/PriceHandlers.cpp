// The price tab's buttons.
#include "orders/ui/CurrentOrderUi.h"
#include "price/PriceExport.h"
#include "price/PriceUpdate.h"
#include "app/ui/MainFormHooks.h"
#include "app/ui/TMainForm.h"

namespace lomerin {

void TMainForm::PriceUpdateButtonClick() {
  guarded([&] {
    PriceUpdateOptions options;
    options.updateCheck = UpdateCheck->isChecked();
    options.refreshPriceGrid = [this] {
      MainFormHooks::refreshPriceGrid(*this);
      PriceTableEh->setFocus();
    };
    options.refreshOrderView = [this] { RefreshOrderView(*this); };
    UpdatePriceList(ctx, options);
  });
  // Stands outside the lambda, so leaving the lambda early does not skip it, provided guarded
  // itself returns. The refresh callbacks above run when UpdatePriceList calls them, not here.
  PriceUpdateButton->setEnabled(true);
}

void TMainForm::PriceExportButtonClick() {
  guarded([&] { ExportPriceList(ctx); });
}

}  // namespace lomerin
