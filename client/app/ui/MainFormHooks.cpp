#include "app/ui/MainFormHooks.h"

#include "announcements/Announcements.h"
#include "announcements/ui/AnnouncementsUi.h"
#include "database/ConfigRow.h"
#include "exchange/ClientSettings.h"
#include "exchange/Sessions.h"
#include "transport/ui/ConnectionSettingsUi.h"
#include "price/ui/PriceGridController.h"
#include "app/ui/TMainForm.h"

#include <QTimer>

namespace lomerin {

void MainFormHooks::connect(TMainForm& form) {
  connectPriceGrid(form);
  connectAnnouncements(form);
}

void MainFormHooks::afterCreate(TMainForm& form) {
  if (!form.ctx.db.isOpen()) return;
  // A client settings file left in the working folder, then the title with
  // the unread announcements.
  ImportClientSettings(form.ctx);
  if (form.ctx.baseCaption.isEmpty()) form.ctx.baseCaption = form.windowTitle();
  UpdateAnnouncementTitle(form.ctx);
}

void MainFormHooks::refreshPriceGrid(TMainForm& form) {
  if (form.priceGrid) form.priceGrid->RefreshPriceGrid();
}

void MainFormHooks::fillProxyFields(TMainForm& form) { fillProxyFieldsFromSettings(form); }

void MainFormHooks::afterShow(TMainForm& form) {
  // Before the first exchange the pharmacy's identity is entered once.
  if (!form.ctx.db.isOpen() || clientCodeSet(form.ctx.db)) return;
  QTimer::singleShot(0, &form, [&form] {
    QString code, branch;
    if (!form.ctx.port->askClientIdentity(&code, &branch)) return;
    form.guarded([&] {
      if (RegisterFromServer(form.ctx, code, branch)) refreshPriceGrid(form);
    });
  });
}

void MainFormHooks::layoutGrids(TMainForm& form) {
  if (!form.isVisible()) return;
  // Tab 0: the price grid's columns, then back to the remembered row.
  if (form.PageControl1->currentIndex() == 0 && form.priceGrid) form.priceGrid->LayoutColumns();
}

// The status thread comes with the order acceptance work; until then the
// five-minute timer starts nothing.
void MainFormHooks::startStatusThread(TMainForm& form) { (void)form; }

void MainFormHooks::destroy(TMainForm& form) { (void)form; }

}  // namespace lomerin
