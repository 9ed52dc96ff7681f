#pragma once
// The main window: six tabs, the status bar, the menu and the timers. It
// owns the client's context (settings, database, exchange state) for the
// whole run. Handlers keep their historical names; each subsystem defines
// its own handlers in its ui/ folder, calling the operations of its core.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "core/ClientContext.h"
#include "app/Startup.h"

namespace lomerin {

class CategoryPanel;
class MainStatusBar;
class WindowPort;
class TInformationForm;
class TAttentionForm;
class FrameWindow;
class PriceGridController;
class AnnouncementsController;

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

  // Shell handlers.
  void FormCreate(const MainFormOptions& options);
  void FormShow();
  void FormClose();
  void FormResize();
  void PageControl1Change(int index);
  void PageControl1Resize();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void FontSizeChange(int position);
  void ControlPanelCollapse();
  void N2Click();
  void N4Click();
  void Label2Click();
  void InstructionButtonClick();
  void OpenSettings();
  void ApplyWindowSettings();
  void ShowPricingControls(const PricingControls& controls);

  // Connection settings.
  void SFTPCheckBoxClick();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void BillDeleteCheckBoxClick();
  void ProxyTypeChange();
  void ProxyAuthTypeChange();
  void SaveProxySettings();
  // Copies the check boxes and SFTP fields into the context that the
  // exchange operations read.
  void SyncConnectionState();

  // Price list.
  void PriceUpdateButtonClick();
  void PriceExportButtonClick();

  // Announcements.
  void TabSheet5Show();

  // Runs a handler body: an error that escapes is shown in a message box.
  template <typename F>
  void guarded(F&& body);

  // Frame.
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QWidget* TabSheet6;
  QWidget* TabSheet5;
  QWidget* TabSheet4;
  MainStatusBar* StatusBar;
  QTimer* Timer1;
  QTimer* Timer2;
  QTimer* Timer3;

  // Price tab.
  CategoryPanel* ControlPanel;
  CategoryPanel* TypeGoodsPanel;
  CategoryPanel* DescriptionGoodsPanel;
  QPushButton* PriceUpdateButton;
  QPushButton* GetBillButton;
  QPushButton* GetRejectionButton;
  QPushButton* SendOrderButton;
  QProgressBar* OperationProgress;
  QWidget* GoodsGroupHost;        // the goods group list lives here
  QWidget* DescriptionHost;       // the description memos live here
  QLabel* Label2;                 // the supplier's site
  QPlainTextEdit* MoreInfoMemo;
  QPushButton* OrderNowButton;
  QPushButton* PriceExportButton;
  QPushButton* LoadOrderBtn;
  QLabel* Label12;
  QLabel* Label7;
  QLabel* StockLabel;
  QLineEdit* FiltrEdit;
  QTableView* PriceTableEh;
  QLineEdit* FiltrTuneEdit;

  // Period pickers of the list tabs.
  QDateEdit* OrdersDateTimeStart;
  QDateEdit* OrdersDateTimeEnd;
  QDateEdit* BillDateTimeStart;
  QDateEdit* BillDateTimeEnd;
  QDateEdit* RejectDateTimeStart;
  QDateEdit* RejectDateTimeEnd;
  QDateEdit* AnnouncementDateStart;
  QDateEdit* AnnouncementDateEnd;

  // Announcements tab.
  QTableView* announcementGridEh;
  QPlainTextEdit* Memo1;

  // Invoice tab pricing controls.
  QComboBox* RoundTypeCombo;
  QComboBox* PriceTypeCombo;
  QSpinBox* MarginPercentSpin;

  // Service tab: connection panel.
  QWidget* ConnectionPanel;
  QCheckBox* SFTPCheckBox;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QLineEdit* SFtpPortEdit;
  QLineEdit* SFtpAddressEdit;
  QComboBox* ProxyType;
  QComboBox* ProxyAuthType;
  QLineEdit* ProxyServerEdit;
  QLineEdit* ProxyPortEdit;
  QLineEdit* ProxyLoginEdit;
  QLineEdit* ProxyPasswordEdit;
  // Service tab: client panel.
  QPushButton* ProgrammUpdateButton;
  QPushButton* HelpButton;
  QPushButton* InstructionButton;
  QPushButton* BitBtn1;
  QPushButton* BitBtn3;
  QCheckBox* UpdateCheck;
  QCheckBox* HelpCheck;
  QCheckBox* BillDeleteCheckBox;
  // Service tab: vital-drug maximum margins and own margin bands.
  QLineEdit* MarginJVBefore50Edit;
  QLineEdit* MarginJVOver50Before500Edit;
  QLineEdit* MarginJVOver500Edit;
  QCheckBox* JVControl;
  QComboBox* PriceTypeForJV;
  QCheckBox* MarginControl;
  QLineEdit* MarginBefore50Edit;
  QLineEdit* MarginOver50Before500Edit;
  QLineEdit* MarginOver500Before1000Edit;
  QLineEdit* MarginOver1000Before3000Edit;
  QLineEdit* MarginOver3000Before7000Edit;
  QLineEdit* MarginOver10000Edit;
  QComboBox* KindOfPrice;
  QWidget* ImportFormatPanel;
  QSlider* FontSize;
  QLabel* Label3;

  // The other windows, created once in this order.
  FrameWindow* OrderForm;
  TInformationForm* InformationForm;
  FrameWindow* InputForm;
  FrameWindow* Arhive;
  FrameWindow* ClientInfoForm;
  FrameWindow* ProgressForm;
  FrameWindow* DbServiceForm;
  FrameWindow* LoadOrderForm;
  FrameWindow* ChangeQntForm;
  FrameWindow* CenCountForm;
  FrameWindow* ProgressSertForm;
  TAttentionForm* AttentionForm;

  // The subsystems' window parts, created by their hooks.
  PriceGridController* priceGrid = nullptr;
  AnnouncementsController* announcements = nullptr;

  // Program-wide start-up flag: handlers that save a setting on change skip it.
  static bool StartupLoading;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenu();
  QWidget* buildPriceTab();
  QWidget* buildServiceTab();
  QWidget* buildAnnouncementsTab();
  QWidget* buildListTab(const QString& name, QDateEdit** start, QDateEdit** end, const QString& startName,
                        const QString& endName);
  void createWindows();
  void connectHandlers();

  std::unique_ptr<WindowPort> port_;
  bool workingFolderReady_ = false;
  bool shown_ = false;
  bool quitting_ = false;
};

template <typename F>
void TMainForm::guarded(F&& body) {
  try {
    body();
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  } catch (const std::exception& e) {
    ctx.port->showMessage(QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace lomerin
