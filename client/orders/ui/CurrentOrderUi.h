#pragma once
// The current order's entry points that the main window wires to the
// other windows: adding a product of the price grid, rebuilding the view,
// the price tab's "Текущий заказ" and "Отправить заказ".
#include <QString>

namespace lomerin {

class TOrderForm;

// Double click or Enter on a price grid row: adds the product with this code
// to the current order and opens the current order window on its row.
void AddToCurrentOrder(TOrderForm& form, const QString& code);

// Rebuilds the current order view and its totals; selects the product with
// this code unless it is "0" or empty. The window need not be visible.
void RefreshOrderView(TOrderForm& form, const QString& code = QStringLiteral("0"));

// OrderNowButtonClick: the view rebuilt, the window opened modally.
void OrderNowButtonClick(TOrderForm& form);

// SendOrderButtonClick with MoreInfoMemo's text.
void SendOrderButtonClick(TOrderForm& form, const QString& note);

}  // namespace lomerin
