#pragma once
// The current order window's entry points that other windows call: adding
// the product of a grid row to the order, and rebuilding the order view.
#include <QString>

namespace lomerin {

struct ClientContext;

// Double click or Enter on a price grid row: adds the product with this code
// to the current order and opens the current order window.
void AddToCurrentOrder(ClientContext& ctx, const QString& code);

// Rebuilds the current order view and its totals; selects the product with
// this code when one is given.
void RefreshOrderView(ClientContext& ctx, const QString& code = {});

}  // namespace lomerin
