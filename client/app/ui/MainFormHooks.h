#pragma once
// The places where the subsystems' windows plug into the main window's
// frame. Each function calls the subsystems in a fixed order.
namespace lomerin {

class TMainForm;

struct MainFormHooks {
  // After the controls exist: the subsystems connect their handlers.
  static void connect(TMainForm& form);
  // End of FormCreate: the client settings left in the working folder.
  static void afterCreate(TMainForm& form);
  // FormShow step 1: the price grid, no sort.
  static void refreshPriceGrid(TMainForm& form);
  // FormShow step 12 with no proxy enabled: fill the four proxy fields.
  static void fillProxyFields(TMainForm& form);
  // End of FormShow.
  static void afterShow(TMainForm& form);
  // PageControl1Resize: lay the current tab's grid out again.
  static void layoutGrids(TMainForm& form);
  // Timer2: the background status pass.
  static void startStatusThread(TMainForm& form);
  static void destroy(TMainForm& form);
};

}  // namespace lomerin
