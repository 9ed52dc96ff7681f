// The price tab's buttons.
#include "shell/ui/TMainForm.h"

namespace lomerin {

void TMainForm::PriceUpdateButtonClick() {}

void TMainForm::PriceExportButtonClick() {}

}  // namespace lomerin
