#include "orders/ui/CurrentOrderUi.h"

namespace lomerin {

// The current order window comes with the orders work; until then a double
// click in the price grid adds nothing.
void AddToCurrentOrder(ClientContext& ctx, const QString& code) {
  (void)ctx;
  (void)code;
}

void RefreshOrderView(ClientContext& ctx, const QString& code) {
  (void)ctx;
  (void)code;
}

}  // namespace lomerin
