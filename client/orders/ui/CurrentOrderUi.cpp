#include "orders/ui/CurrentOrderUi.h"

namespace lomerin {

// The current order window comes with the orders work; until then a double
// click in the price grid adds nothing.
void AddToCurrentOrder(TMainForm& form, const QString& code) {
  (void)form;
  (void)code;
}

void RefreshOrderView(TMainForm& form, const QString& code) {
  (void)form;
  (void)code;
}

}  // namespace lomerin
