#include "shell/ui/MainFormHooks.h"

#include "announcements/Announcements.h"
#include "announcements/ui/AnnouncementsUi.h"
#include "exchange/ClientSettings.h"
#include "exchange/ui/ConnectionSettingsUi.h"
#include "shell/ui/TMainForm.h"

namespace lomerin {

void MainFormHooks::connect(TMainForm& form) { connectAnnouncements(form); }

void MainFormHooks::afterCreate(TMainForm& form) {
  if (!form.ctx.db.isOpen()) return;
  // A client settings file left in the working folder, then the title with
  // the unread announcements.
  ImportClientSettings(form.ctx);
  if (form.ctx.baseCaption.isEmpty()) form.ctx.baseCaption = form.windowTitle();
  UpdateAnnouncementTitle(form.ctx);
}

void MainFormHooks::refreshPriceGrid(TMainForm& form) { (void)form; }

void MainFormHooks::fillProxyFields(TMainForm& form) { fillProxyFieldsFromSettings(form); }

void MainFormHooks::afterShow(TMainForm& form) { (void)form; }

void MainFormHooks::layoutGrids(TMainForm& form) { (void)form; }

// The status thread comes with the order acceptance work; until then the
// five-minute timer starts nothing.
void MainFormHooks::startStatusThread(TMainForm& form) { (void)form; }

void MainFormHooks::destroy(TMainForm& form) { (void)form; }

}  // namespace lomerin
