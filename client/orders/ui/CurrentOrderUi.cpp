#include "orders/ui/CurrentOrderUi.h"

#include "orders/CurrentOrder.h"
#include "orders/OrderSending.h"
#include "orders/ui/TOrderForm.h"

namespace lomerin {

void AddToCurrentOrder(TOrderForm& form, const QString& code) {
  runGuarded(form.ctx, [&] {
    addProductToOrder(form.ctx.db, code);
    form.RefreshOrderView(code);
    form.openModal();
  });
}

void RefreshOrderView(TOrderForm& form, const QString& code) {
  try {
    form.RefreshOrderView(code);
  } catch (const DbError&) {
    // A price table of an older layout: the price grid has said so and
    // started the price update; the view stays empty until then.
    form.view.clear();
    form.model->reload();
    form.updateFooter();
  } catch (const OperationError& e) {
    form.ctx.port->showMessage(e.text());
  }
}

void OrderNowButtonClick(TOrderForm& form) {
  runGuarded(form.ctx, [&] {
    form.RefreshOrderView(QStringLiteral("0"));
    form.openModal();
  });
}

void SendOrderButtonClick(TOrderForm& form, const QString& note) {
  runGuarded(form.ctx, [&] {
    CancellableWork exchange(form.ctx.port);
    SendOrderHooks hooks;
    hooks.orderSent = [&form] {
      form.model->reload();
      form.updateFooter();
    };
    // An order left from an earlier run is sent as the order window would
    // show it now, though the window has not been opened since the start.
    if (!form.view.built()) form.RefreshOrderView(QStringLiteral("0"));
    SendOrder(form.ctx, form.view, note, hooks);
  });
  form.ctx.port->setControlEnabled(QStringLiteral("SendOrderButton"), true);
}

}  // namespace lomerin
