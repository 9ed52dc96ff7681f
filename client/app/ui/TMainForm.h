#pragma once
// The main window: a frame of six tabs, the status bar, the menu and the
// timers. It owns the client's context (settings, database, exchange state)
// for the whole run. Each tab page and each panel of the service tab is a
// class of its subsystem's ui/ folder; the frame creates them once, places
// them, calls their steps at start, show and close, and connects the hooks
// through which one subsystem's window reaches another's.
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/ui/OnFirstUse.h"

namespace lomerin {

class MainStatusBar;
class WindowPort;
class TInformationForm;
class TAttentionForm;
class FrameWindow;
class TDbServiceForm;
class MainTab;
class PriceTab;
class OrdersTab;
class InvoicesTab;
class RejectionsTab;
class AnnouncementsTab;
class ConnectionPanel;
class JvMarginsPanel;
class MarginBandsPanel;
class ImportFormatPanel;
class TOrderForm;
class TLoadOrderForm;
class TChangeQntForm;
class TClientInfoForm;
class TProgressSertForm;
class TCenCountForm;
class StatusRunner;

struct MainFormOptions {
  QStringList arguments;  // without the program name
  QString programFolder;
  // Tests: skip the start-up's working folder choice and use this context.
  bool skipStartup = false;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(const MainFormOptions& options, QWidget* parent = nullptr);
  ~TMainForm() override;

  ClientContext ctx;
  WindowPort* port() const { return port_.get(); }
  bool workingFolderReady() const { return workingFolderReady_; }
  static constexpr int kDesignWidth = 1044;
  static constexpr int kDesignHeight = 581;

  // Frame handlers.
  void FormCreate(const MainFormOptions& options);
  void FormShow();
  void FormClose();
  void PageControl1Change(int index);
  void PageControl1Resize();
  void Timer1Timer();
  void Timer2Timer();
  void FontSizeChange(int position);
  void N2Click();
  void N4Click();
  void InstructionButtonClick();
  void ProgrammUpdateButtonClick();
  void StartProgramUpdate();
  void HelpButtonClick();
  void BillDeleteCheckBoxClick();
  // The first entry of the pharmacy's codes, asked again after a code the
  // server refused; true when the codes were taken.
  bool EnterClientIdentity();
  void OpenSettings();
  void ApplyWindowSettings();
  void ShowPricingControls(const PricingControls& controls);

  // Runs a handler body: an error that escapes is shown in a message box.
  template <typename F>
  void guarded(F&& body) {
    runGuarded(ctx, std::forward<F>(body));
  }

  // The frame.
  QTabWidget* PageControl1;
  MainStatusBar* StatusBar;
  QTimer* Timer1;
  QTimer* Timer2;

  // The background status pass that Timer2 starts.
  StatusRunner* statusRunner;

  // The tab pages, in the order of the tabs.
  PriceTab* priceTab;                // TabSheet1 "Прайс"
  OrdersTab* ordersTab;              // TabSheet2 "Заказы"
  InvoicesTab* invoicesTab;          // TabSheet3 "Электронные накладные"
  RejectionsTab* rejectionsTab;      // TabSheet6 "Отказы по заказам"
  AnnouncementsTab* announcementsTab;  // TabSheet5 "Объявления"
  QWidget* TabSheet4;                // "Сервис"

  // The service tab: the subsystems' panels and the frame's own controls.
  ConnectionPanel* connectionPanel;
  JvMarginsPanel* jvMarginsPanel;
  MarginBandsPanel* marginBandsPanel;
  ImportFormatPanel* importFormatPanel;
  QPushButton* ProgrammUpdateButton;
  QPushButton* HelpButton;
  QPushButton* InstructionButton;
  QPushButton* BitBtn1;
  QPushButton* BitBtn3;
  QCheckBox* UpdateCheck;
  QCheckBox* HelpCheck;
  QCheckBox* BillDeleteCheckBox;
  QSlider* FontSize;
  QLabel* Label3;

  // The other windows, each made the first time it is reached, with the
  // main window's font and connections.
  OnFirstUse<TOrderForm> OrderForm;
  OnFirstUse<TInformationForm> InformationForm;
  // "Ввод цены" and "Архив Цен по товару" belong to the invoice tab.
  OnFirstUse<TClientInfoForm> ClientInfoForm;
  OnFirstUse<FrameWindow> ProgressForm;
  OnFirstUse<TDbServiceForm> DbServiceForm;
  OnFirstUse<TLoadOrderForm> LoadOrderForm;
  OnFirstUse<TChangeQntForm> ChangeQntForm;
  OnFirstUse<TCenCountForm> CenCountForm;
  OnFirstUse<TProgressSertForm> ProgressSertForm;
  OnFirstUse<TAttentionForm> AttentionForm;

  // Program-wide start-up flag: handlers that save a setting on change skip it.
  static bool StartupLoading;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 public:
  // The frame's corner and the window's size as the next start restores
  // them (a maximised window's from before it was maximised).
  QRect restoredGeometry() const;
  // Where a window saved at `wanted` opens: there, unless no screen shows
  // its title; then in the middle of the main screen.
  static QPoint placeOnAScreen(const QRect& wanted);

 private:
  void buildMenu();
  QWidget* buildServiceTab();
  void createWindows();
  // A window made on first use: the main window's font, Tab out of its grids.
  template <typename T>
  T* adopt(T* window);
  void connectHandlers();
  void afterShow();

  // Every page and panel, for the steps the frame calls on all of them.
  std::vector<MainTab*> rooms_;
  std::unique_ptr<WindowPort> port_;
  bool workingFolderReady_ = false;
  bool shown_ = false;
  bool quitting_ = false;
};

}  // namespace lomerin
