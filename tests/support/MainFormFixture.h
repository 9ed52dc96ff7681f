#pragma once
// A main window on a temporary profile for window tests: USERPROFILE,
// supplier settings and the key folder point into a temporary folder, and
// the window's dialogs are answered by a HeadlessPort script.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "announcements/ui/AnnouncementsUi.h"
#include "app/ui/TMainForm.h"
#include "core/ui/Dialogs.h"
#include "counterparties/ui/TClientInfoForm.h"
#include "database/ui/DbServiceForm.h"
#include "documents/ui/TProgressSertForm.h"
#include "orders/ui/TLoadOrderForm.h"
#include "orders/ui/TOrderForm.h"
#include "pricing/ui/PriceDialogs.h"
#include "invoices/ui/InvoicesTab.h"
#include "orders/ui/OrdersTab.h"
#include "price/ui/PriceTab.h"
#include "pricing/ui/PricingPanels.h"
#include "rejections/ui/RejectionsTab.h"
#include "transport/ui/ConnectionSettingsUi.h"
#include "core/ui/WindowPort.h"
#include "support/TestClient.h"

namespace lomerin::test {

class MainFormFixture : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  HeadlessPort script;
  std::unique_ptr<TMainForm> form;

  void SetUp() override {
    qputenv("USERPROFILE", dir.filePath("profile").toUtf8());
    qputenv("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini").toUtf8());
    qputenv("LOMERIN_KEY_DIR", dir.filePath("keys").toUtf8());
    QDir().mkpath(dir.filePath("profile"));
    QDir().mkpath(dir.filePath("program"));
  }
  void TearDown() override {
    form.reset();
    qunsetenv("USERPROFILE");
    qunsetenv("LOMERIN_SUPPLIER_INI");
  }
  // The working folder of the profile.
  QString work(const QString& name) const { return dir.filePath("profile/Lomerin/" + name); }
  // Creates the window (FormCreate runs), gives it the script; shows it
  // (FormShow runs) unless `show` is false.
  void open(bool show = true) {
    MainFormOptions o;
    o.programFolder = dir.filePath("program");
    form = std::make_unique<TMainForm>(o);
    form->port()->script = &script;
    if (show) showForm();
  }
  // The windows made on first use, made now: for the checks that walk
  // every window of the main one.
  std::vector<QWidget*> reachEveryWindow() {
    return {form->OrderForm.get(),     form->InformationForm.get(), form->ClientInfoForm.get(),
            form->ProgressForm.get(),  form->DbServiceForm.get(),   form->LoadOrderForm.get(),
            form->ChangeQntForm.get(), form->CenCountForm.get(),    form->ProgressSertForm.get(),
            form->AttentionForm.get()};
  }
  void showForm() {
    form->show();
    QCoreApplication::processEvents();
  }
};

}  // namespace lomerin::test
