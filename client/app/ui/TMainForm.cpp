#include "app/ui/TMainForm.h"

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "announcements/Announcements.h"
#include "announcements/ui/AnnouncementsUi.h"
#include "app/Schedule.h"
#include "core/ui/Keys.h"
#include "core/AppFolders.h"
#include "core/DesktopOpen.h"
#include "core/ui/Fonts.h"
#include "core/ui/Dialogs.h"
#include "core/ui/MainTab.h"
#include "core/ui/QtTranslations.h"
#include "core/ui/StatusBar.h"
#include "core/ui/WholeTitles.h"
#include "core/ui/WindowPort.h"
#include "counterparties/ui/TClientInfoForm.h"
#include "database/ConfigRow.h"
#include "documents/ui/DocumentActions.h"
#include "documents/ui/TProgressSertForm.h"
#include "pricing/ui/PriceDialogs.h"
#include "database/ui/DbServiceForm.h"
#include "exchange/ClientSettings.h"
#include "exchange/Sessions.h"
#include "invoices/InvoiceDownload.h"
#include "invoices/ui/InvoicesTab.h"
#include "pricing/RetailPricing.h"
#include "orders/ui/CurrentOrderUi.h"
#include "orders/ui/OrdersTab.h"
#include "orders/ui/TLoadOrderForm.h"
#include "orders/ui/TOrderForm.h"
#include "price/PriceModel.h"
#include "price/ui/PriceGridController.h"
#include "price/PriceUpdate.h"
#include "price/ui/PriceTab.h"
#include "pricing/ui/PricingPanels.h"
#include "rejections/ui/RejectionsTab.h"
#include "status/StatusThread.h"
#include "transport/ui/ConnectionSettingsUi.h"
#include "update/ProgramUpdate.h"
#include "transport/ui/OperationLogWindow.h"
#include "update/RemoteHelp.h"

namespace lomerin {

// True from the middle of FormCreate to the end of FormShow. PageControl1Change returns at once
// while it is set, so tab switches made by the start-up code neither save the proxy fields nor run
// a tab's own handler.
bool TMainForm::StartupLoading = false;

namespace {

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

// Five minutes between status passes; a demonstration shortens it with
// LOMERIN_STATUS_INTERVAL (seconds, 10 at least) so that an order's
// acceptance is seen soon after it is sent.
int statusPassInterval() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("LOMERIN_STATUS_INTERVAL", &ok);
  // The result is in milliseconds: 45 gives 45000, and 3 is raised to 10 and gives 10000. A
  // variable that is unset, not a number, zero or negative gives the usual 300000.
  return ok && seconds > 0 ? qMax(seconds, 10) * 1000 : 300000;
}

}  // namespace

TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  port_ = std::make_unique<WindowPort>(this);
  ctx.port = port_.get();
  InstallWindowFontSubstitutes();
  WholeTitles::install();
  InstallQtTranslations();
  QFont f(QString::fromLatin1(kWindowFontFamily));
  f.setPointSize(8);
  setFont(f);
  setMinimumSize(1008, 600);
  resize(kDesignWidth, kDesignHeight);
  setWindowTitle(QStringLiteral("Lomerin-Клиент: ") + programVersion());

  buildMenu();
  PageControl1 = named(new QTabWidget(this), "PageControl1");
  // Made inside the window, so that they are laid out and measured in its
  // font from the start: a tab made on its own would load the desktop's
  // font (and the fallbacks of its missing characters) first, only to lay
  // everything out again once it is added.
  priceTab = new PriceTab(ctx, PageControl1);
  ordersTab = new OrdersTab(ctx, PageControl1);
  invoicesTab = new InvoicesTab(ctx, PageControl1);
  rejectionsTab = new RejectionsTab(ctx, PageControl1);
  announcementsTab = new AnnouncementsTab(ctx, PageControl1);
  TabSheet4 = buildServiceTab();
  PageControl1->addTab(priceTab, QStringLiteral("Прайс"));
  PageControl1->addTab(ordersTab, QStringLiteral("Заказы"));
  PageControl1->addTab(invoicesTab, QStringLiteral("Электронные накладные"));
  PageControl1->addTab(rejectionsTab, QStringLiteral("Отказы по заказам"));
  PageControl1->addTab(announcementsTab, QStringLiteral("Объявления"));
  PageControl1->addTab(TabSheet4, QStringLiteral("Сервис"));
  rooms_ = {priceTab,        ordersTab,      invoicesTab,      rejectionsTab,    announcementsTab,
            connectionPanel, jvMarginsPanel, marginBandsPanel, importFormatPanel};
  setCentralWidget(PageControl1);
  StatusBar = new MainStatusBar(this);
  setStatusBar(StatusBar);
  port_->attach(StatusBar, priceTab->OperationProgress);
  port_->connectionSettings = [this] {
    PageControl1->setCurrentWidget(TabSheet4);
    connectionPanel->ProxyPasswordEdit->setFocus(Qt::OtherFocusReason);
  };
  port_->closeAfterCancel = [this] { QTimer::singleShot(0, this, [this] { close(); }); };

  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(1000);
  Timer2 = named(new QTimer(this), "Timer2");
  Timer2->setInterval(statusPassInterval());
  statusRunner = new StatusRunner(ctx, this);

  // An exchange that finds no client code offers the first entry again.
  ctx.enterClientIdentity = [this] { return EnterClientIdentity(); };
  // A settings file that names another branch is the pharmacist's to accept.
  ctx.confirmBranchChange = [this](const QString& question) { return ctx.port->askYesNo(question); };
  createWindows();
  // The windows the tabs made speak in the main window's font, not the
  // desktop's; those made later get it as they are made.
  for (QDialog* d : findChildren<QDialog*>()) d->setFont(font());
  // Tab leaves every grid of the window and of its dialogs; Ctrl+Tab moves
  // between the tabs.
  leaveOnTabEverywhere(this);
  switchTabsWithCtrlTab(PageControl1);
  port_->attachNotice([this] { return AttentionForm.get(); });
  connectHandlers();
  if (!options.skipStartup) FormCreate(options);
  Timer1->start();
  Timer2->start();
  Timer1Timer();
}

TMainForm::~TMainForm() {
  // The pages go first: their grids and filters must not outlive the
  // context they read.
  Timer1->stop();
  // Stopped before the runner is deleted, so that no tick can call start() on it.
  Timer2->stop();
  // A running status pass ends before anything it could reach goes.
  delete statusRunner;
  statusRunner = nullptr;
  priceTab->shutDown();
  // Deleted by hand because Qt would delete this child only in the base class destructor, when the
  // members of this class, ctx among them, are already gone.
  delete PageControl1;
  // Closed only after the status pass has ended and the pages are gone.
  ctx.db.close();
}

void TMainForm::buildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  // The operation log, read in the window.
  QAction* log = file->addAction(QStringLiteral("Журнал операций"));
  log->setObjectName(QStringLiteral("OperationLogAction"));
  connect(log, &QAction::triggered, this, [this] {
    OperationLogWindow window(ctx, this);
    window.exec();
  });
  file->addSeparator();
  QAction* n2 = file->addAction(QStringLiteral("Выход"));
  n2->setObjectName(QStringLiteral("N2"));
  connect(n2, &QAction::triggered, this, &TMainForm::N2Click);
  QMenu* about = menuBar()->addMenu(QStringLiteral("О программе"));
  QAction* n4 = about->addAction(QStringLiteral("Справка"));
  n4->setObjectName(QStringLiteral("N4"));
  connect(n4, &QAction::triggered, this, &TMainForm::N4Click);
}

QWidget* TMainForm::buildServiceTab() {
  auto* tab = named(new QWidget(PageControl1), "TabSheet4");
  auto* grid = new QGridLayout(tab);

  connectionPanel = new ConnectionPanel(ctx, tab);
  grid->addWidget(connectionPanel, 0, 0, 2, 1);

  // The client panel.
  auto* client = named(new QGroupBox(tab), "ClientPanel");
  auto* kl = new QVBoxLayout(client);
  ProgrammUpdateButton = button("ProgrammUpdateButton", QStringLiteral("Обновление"), client);
  HelpButton = button("HelpButton", QStringLiteral("Помощь"), client);
  InstructionButton = button("InstructionButton", QStringLiteral("Инструкция"), client);
  BitBtn1 = button("BitBtn1", QStringLiteral("О клиенте"), client);
  BitBtn3 = button("BitBtn3", QStringLiteral("База данных"), client);
  for (QPushButton* b : {ProgrammUpdateButton, HelpButton, InstructionButton, BitBtn1, BitBtn3}) kl->addWidget(b);
  UpdateCheck = named(new QCheckBox(QStringLiteral("Автоматическое обновление"), client), "UpdateCheck");
  HelpCheck = named(new QCheckBox(QStringLiteral("Альтернативная помощь"), client), "HelpCheck");
  BillDeleteCheckBox = named(new QCheckBox(QStringLiteral("Удалять накладные филиалов"), client), "BillDeleteCheckBox");
  kl->addWidget(UpdateCheck);
  kl->addWidget(HelpCheck);
  kl->addWidget(BillDeleteCheckBox);
  kl->addStretch();
  grid->addWidget(client, 0, 1, 2, 1);

  jvMarginsPanel = new JvMarginsPanel(ctx, tab);
  grid->addWidget(jvMarginsPanel, 0, 2);
  marginBandsPanel = new MarginBandsPanel(ctx, tab);
  grid->addWidget(marginBandsPanel, 1, 2);
  importFormatPanel = new ImportFormatPanel(ctx, tab);
  grid->addWidget(importFormatPanel, 2, 0);

  auto* font = new QGroupBox(QStringLiteral("Размер шрифта"), tab);
  auto* fl = new QHBoxLayout(font);
  FontSize = named(new QSlider(Qt::Horizontal, font), "FontSize");
  FontSize->setRange(4, 18);
  FontSize->setValue(8);
  Label3 = named(new QLabel(QStringLiteral("-8"), font), "Label3");
  fl->addWidget(FontSize, 1);
  fl->addWidget(Label3);
  grid->addWidget(font, 2, 1);
  grid->setRowStretch(3, 1);
  return tab;
}

template <typename T>
T* TMainForm::adopt(T* window) {
  // The windows speak in the main window's font, not the desktop's, and
  // Tab leaves their grids as it leaves the main window's.
  window->setFont(font());
  leaveOnTabEverywhere(window);
  return window;
}

// Each window is made the first time it is reached: the start builds none
// of them, so the first rows are drawn sooner. A window's hooks and its
// buttons' connections are made with it.
void TMainForm::createWindows() {
  OrderForm.setMaker([this] {
    auto* w = adopt(new TOrderForm(ctx, this));
    // The current order reads the goods groups of the price tab and brings
    // the price tab back when it closes.
    w->groupFilter = [this] {
      return priceTab->priceGrid ? priceTab->priceGrid->model()->groupFilter() : QString();
    };
    w->closed = [this] { PageControl1->setCurrentIndex(0); };
    connect(w->OrderNowPrintButton, &QPushButton::clicked, w,
            [this, w] { guarded([&] { PrintCurrentOrder(ctx, w); }); });
    return w;
  });
  InformationForm.setMaker([this] { return adopt(new TInformationForm(this)); });
  ClientInfoForm.setMaker([this] { return adopt(new TClientInfoForm(ctx, this)); });
  ProgressForm.setMaker(
      [this] { return adopt(new FrameWindow(QStringLiteral("ProgressForm"), QStringLiteral("Прогресс"), this)); });
  DbServiceForm.setMaker([this] {
    auto* w = adopt(new TDbServiceForm(ctx, this));
    w->databaseReplaced = [this] {
      // The replaced database may be another pharmacy's: its title too.
      ShowDatabaseTitle(ctx);
      priceTab->RefreshPriceGrid();
    };
    return w;
  });
  LoadOrderForm.setMaker([this] {
    auto* w = adopt(new TLoadOrderForm(ctx, this));
    w->openCurrentOrder = [this] { OrderNowButtonClick(*OrderForm); };
    w->chooseQuantity = [this](const QString& code, const QString& name, qint64 start) {
      return ChangeQntForm->ask(code, name, start);
    };
    connect(w->RejectPrintButton, &QPushButton::clicked, w,
            [this, w] { guarded([&] { PrintMatchingList(ctx, w, documents::MatchingList::Rejects); }); });
    connect(w->NoEanPrintButton, &QPushButton::clicked, w,
            [this, w] { guarded([&] { PrintMatchingList(ctx, w, documents::MatchingList::NoBarcode); }); });
    return w;
  });
  ChangeQntForm.setMaker([this] { return adopt(new TChangeQntForm(this)); });
  CenCountForm.setMaker([this] { return adopt(new TCenCountForm(this)); });
  ProgressSertForm.setMaker([this] { return adopt(new TProgressSertForm(this)); });
  AttentionForm.setMaker([this] { return adopt(new TAttentionForm(this)); });
}

void TMainForm::connectHandlers() {
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::PageControl1Change);
  connect(FontSize, &QSlider::valueChanged, this, &TMainForm::FontSizeChange);
  connect(InstructionButton, &QPushButton::clicked, this, &TMainForm::InstructionButtonClick);
  connect(BillDeleteCheckBox, &QCheckBox::clicked, this, &TMainForm::BillDeleteCheckBoxClick);
  // BitBtn1Click: the counterparty register, modally.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ClientInfoForm->exec(); });

  // The invoice tab's printed documents, of its current invoice.
  InvoicesTab* bills = invoicesTab;
  auto print = [this, bills](QPushButton* b, void (*document)(ClientContext&, QWidget*, const QString&)) {
    // Nothing on an empty grid; the lines view prints its invoice
    // whichever line is current.
    connect(b, &QPushButton::clicked, this, [this, bills, document] {
      if (bills->grid.rowCount() == 0 || bills->currentDocument().isEmpty()) return;
      guarded([&] { document(ctx, this, bills->currentDocument()); });
    });
  };
  print(bills->BillPrintButton, PrintConsignmentNote);
  print(bills->PricelistPrintButton, PrintPriceTags);
  // The register from the invoice list first opens the invoice's lines,
  // whose footer sums the register's totals are; the tab stays there.
  connect(bills->MarginPrintButton, &QPushButton::clicked, this, [this, bills] {
    if (bills->grid.rowCount() == 0 || (!bills->linesView() && bills->currentRow() < 0)) return;
    guarded([&] {
      if (!bills->linesView()) bills->openInvoice();
      PrintPriceRegister(ctx, this, bills->currentDocument());
    });
  });
  connect(bills->BitBtn4, &QPushButton::clicked, this, [this, bills] {
    // The lines view: the current line's certificates; the list: the
    // whole invoice's, after the question.
    QString line;
    if (bills->linesView()) {
      const int row = bills->currentRow();
      if (row < 0) return;
      line = bills->grid.text(row, bills->grid.column(QStringLiteral("Код")));
    } else if (bills->currentRow() < 0) {
      return;
    }
    guarded([&] { PrintCertificates(ctx, this, ProgressSertForm, bills->currentDocument(), line); });
  });
  bills->askPriceTagCount = [this]() -> std::optional<int> { return CenCountForm->ask(); };

  // The price tab reaches the current order and the program update.
  priceTab->updateCheck = [this] { return UpdateCheck->isChecked(); };
  priceTab->refreshOrderView = [this] { RefreshOrderView(*OrderForm); };
  priceTab->addToOrder = [this](const QString& code) {
    // The price grid comes back to this row after its next reload.
    if (priceTab->priceGrid) priceTab->priceGrid->model()->setRememberedRow(priceTab->priceGrid->model()->currentRow());
    AddToCurrentOrder(*OrderForm, code);
  };

  auto openCurrentOrder = [this] { OrderNowButtonClick(*OrderForm); };
  auto reloadPrices = [this] { priceTab->RefreshPriceGrid(); };
  connect(priceTab->OrderNowButton, &QPushButton::clicked, this, [this] { OrderNowButtonClick(*OrderForm); });
  connect(priceTab->SendOrderButton, &QPushButton::clicked, this,
          [this] { SendOrderButtonClick(*OrderForm, priceTab->MoreInfoMemo->toPlainText()); });
  connect(priceTab->LoadOrderBtn, &QPushButton::clicked, this, [this] { LoadOrderForm->LoadOrderBtnClick(); });
  ordersTab->openCurrentOrder = openCurrentOrder;
  ordersTab->refreshPriceGrid = reloadPrices;
  ordersTab->importType = [this] { return importFormatPanel->ImportType->currentIndex(); };
  ordersTab->showPriceTab = [this] { PageControl1->setCurrentIndex(0); };
  // The price update has asked already ("Вам необходимо обновить программу...").
  priceTab->startProgramUpdate = [this] { StartProgramUpdate(); };
  connect(ProgrammUpdateButton, &QPushButton::clicked, this, &TMainForm::ProgrammUpdateButtonClick);
  connect(HelpButton, &QPushButton::clicked, this, &TMainForm::HelpButtonClick);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { DbServiceForm->exec(); });

  // "Получить накладные" of the price tab; the invoice tab prices with the
  // service tab's panels, whose own bands take the single percent's place.
  connect(priceTab->GetBillButton, &QPushButton::clicked, this, [this] {
    guarded([&] {
      CancellableWork exchange(ctx.port);
      BillDownloadOptions o;
      o.refreshOrderView = priceTab->refreshOrderView;
      GetBills(ctx, o);
    });
  });
  invoicesTab->panelSettings = [this](PricingSettings& s) {
    jvMarginsPanel->fillSettings(s);
    marginBandsPanel->fillSettings(s);
  };
  marginBandsPanel->singlePercentEnabled = [this](bool on) { invoicesTab->MarginPercentSpin->setEnabled(on); };
  // "Отказы" of the price tab and the status pass's imports refresh the current order.
  rejectionsTab->refreshOrderView = [this] { RefreshOrderView(*OrderForm, QStringLiteral("0")); };
  connect(priceTab->GetRejectionButton, &QPushButton::clicked, rejectionsTab, &RejectionsTab::GetRejectionButtonClick);
  statusRunner->rejectionHooks.refreshOrderView = rejectionsTab->refreshOrderView;

  // The print buttons of the order windows.
  connect(ordersTab->PrintOrderButton, &QPushButton::clicked, this,
          [this] { guarded([&] { PrintOrderDocument(ctx, this, ordersTab->currentOrderNumber()); }); });
}

// FormCreate: working folder, settings and database, the client settings
// left in the working folder.
void TMainForm::FormCreate(const MainFormOptions& options) {
  ctx.programFolder = options.programFolder;
  ctx.workingFolder = workingFolderFor(options.arguments, userProfileFolder());
  ctx.supplier = SupplierSettings::load(options.programFolder);
  // Remote help needs the supplier's relay (the Windows installer aside):
  // where the supplier gave none there is no button that can only say so.
  const bool helpPossible = RemoteHelpOptions().windowsPrograms || !ctx.supplier.helpRelayAddress.trimmed().isEmpty();
  HelpButton->setVisible(helpPossible);
  HelpCheck->setVisible(helpPossible);
  workingFolderReady_ = ensureWorkingFolder(ctx.workingFolder);
  if (!workingFolderReady_) return;
  guarded([&] {
    OpenSettings();
    PricingControls controls;
    if (OpenDatabase(ctx, &controls)) ShowPricingControls(controls);
    StartupLoading = true;
    if (ctx.db.isOpen()) {
      // A client settings file left in the working folder, then the title
      // with the unread announcements. A file refused (malformed, or naming
      // another branch than the pharmacist keeps) is told; the start goes on.
      guarded([&] { ImportClientSettings(ctx); });
      if (ctx.baseCaption.isEmpty() && !WindowTitleFromConfig(ctx.db).isEmpty())
        setWindowTitle(WindowTitleFromConfig(ctx.db));
      if (ctx.baseCaption.isEmpty()) ctx.baseCaption = windowTitle();
      UpdateAnnouncementTitle(ctx);
    }
    for (MainTab* room : rooms_) room->afterCreate();
  });
}

void TMainForm::OpenSettings() {
  lomerin::OpenSettings(ctx, WindowGeometry{x(), y(), kDesignWidth, kDesignHeight});
  ApplyWindowSettings();
}

void TMainForm::ApplyWindowSettings() {
  const QString fi = QStringLiteral("Form info");
  // Left and Top are where the frame's corner is, as move() places it; the
  // size is the window's own.
  const int l = ctx.settings.readInteger(fi, QStringLiteral("Left"), x());
  const int t = ctx.settings.readInteger(fi, QStringLiteral("Top"), y());
  const int w = std::max(ctx.settings.readInteger(fi, QStringLiteral("Width"), width()), minimumWidth());
  const int h = std::max(ctx.settings.readInteger(fi, QStringLiteral("Height"), height()), minimumHeight());
  const QPoint at = placeOnAScreen(QRect(l, t, w, h));
  move(at);
  resize(w, h);
  FontSize->setValue(ctx.settings.readInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), 8));
  FontSizeChange(FontSize->value());
}

// Takes values in which OpenDatabase has already replaced nulls by their defaults. The first three
// are used as list positions, so the order of the items in those boxes must match the numbers kept
// in the config row.
void TMainForm::ShowPricingControls(const PricingControls& c) {
  jvMarginsPanel->PriceTypeForJV->setCurrentIndex(c.priceTypeForJV);
  invoicesTab->RoundTypeCombo->setCurrentIndex(c.roundType);
  invoicesTab->PriceTypeCombo->setCurrentIndex(c.priceType);
  invoicesTab->MarginPercentSpin->setValue(c.marginPercent);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shown_) {
    // Qt sends a show event each time the window appears again, but FormShow must run once. The
    // flag is set before the call, so a show event arriving during FormShow does not start it a
    // second time.
    shown_ = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  guarded([&] {
    PageControl1->setCurrentIndex(0);
    // Must precede LoadConnectionChoices, since the migration may write the SFTP and
    // DirectConnection values that are read there.
    MigrateSettings(ctx.settings);
    LoadConnectionChoices(ctx);
    // setChecked does not emit clicked, so loading the value does not write it back through
    // BillDeleteCheckBoxClick.
    BillDeleteCheckBox->setChecked(ctx.billDeleteChecked);
    for (MainTab* room : rooms_) room->formShow();
    ctx.port->setStatusText(priceDateStatusText(ctx.settings));
    StartupLoading = false;
    afterShow();
  });
  // Repeated for the case where the block above is left by an error before its own reset. With the
  // flag still set, tab changes would be ignored for the rest of the run.
  StartupLoading = false;
}

void TMainForm::afterShow() {
  // A scheduled run that failed since the last start is told once.
  if (const QString notice = workingFolderReady_ ? takeScheduledRunNotice(ctx.settings) : QString(); !notice.isEmpty())
    QTimer::singleShot(0, this, [this, notice] { ctx.port->showMessage(notice); });
  // Before the first exchange the pharmacy's identity is entered once.
  if (!ctx.db.isOpen() || clientCodeSet(ctx.db)) return;
  QTimer::singleShot(0, this, [this] { EnterClientIdentity(); });
}

bool TMainForm::EnterClientIdentity() {
  // A code the server does not know has been told by the opening; the
  // entry comes again with what was typed until the codes are taken or the
  // pharmacist cancels. A demonstration supplier offers its demo code.
  QString code = ctx.supplier.demoClientCode, branch;
  bool again = false;
  while (ctx.port->askClientIdentity(&code, &branch, again)) {
    again = true;
    bool registered = false;
    guarded([&] {
      CancellableWork exchange(ctx.port);
      registered = RegisterFromServer(ctx, code, branch);
    });
    if (registered) {
      guarded([&] { priceTab->RefreshPriceGrid(); });
      return true;
    }
  }
  return false;
}

void TMainForm::closeEvent(QCloseEvent* e) {
  // Closed during an exchange: the exchange is stopped first, and the
  // window closes as soon as it has ended.
  if (port_->cancellableRunning()) {
    port_->requestCancel(true);
    e->ignore();
    return;
  }
  if (!quitting_) FormClose();
  QMainWindow::closeEvent(e);
}

void TMainForm::FormClose() {
  if (!workingFolderReady_) return;
  IniFile& s = ctx.settings;
  s.beginUpdate();
  const QString fi = QStringLiteral("Form info");
  // Saved as it is restored: the frame's corner (a maximised window's
  // place before it was maximised) and the window's size, so that the next
  // start opens it where it was.
  const QRect g = restoredGeometry();
  s.writeInteger(fi, QStringLiteral("Left"), g.x());
  s.writeInteger(fi, QStringLiteral("Top"), g.y());
  s.writeInteger(fi, QStringLiteral("Width"), g.width());
  s.writeInteger(fi, QStringLiteral("Height"), g.height());
  s.writeInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), FontSize->value());
  for (MainTab* room : rooms_) room->formClose();
  // A settings file that cannot be written has told so itself, once.
  s.endUpdate();
}

QRect TMainForm::restoredGeometry() const {
  // The frame around the window: its corner lies this far from the window's.
  const QPoint frame = geometry().topLeft() - pos();
  if (isMaximized() || isFullScreen()) {
    const QRect n = normalGeometry();
    if (n.isValid()) return QRect(n.topLeft() - frame, n.size());
  }
  return QRect(pos(), size());
}

QPoint TMainForm::placeOnAScreen(const QRect& wanted) {
  // A window whose title can be reached stays where it was saved; one off
  // every screen (a screen since taken away) opens on the main screen.
  const QRect title(wanted.x(), wanted.y(), wanted.width(), 30);
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = screen->availableGeometry().intersected(title);
    if (seen.width() >= std::min(100, wanted.width()) && seen.height() >= 10) return wanted.topLeft();
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return wanted.topLeft();
  const QRect room = primary->availableGeometry();
  return QPoint(room.x() + std::max(0, (room.width() - wanted.width()) / 2),
                room.y() + std::max(0, (room.height() - wanted.height()) / 2));
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (port_) port_->fitTitle();
  if (isVisible()) PageControl1Resize();
}

void TMainForm::PageControl1Resize() {
  if (!isVisible()) return;
  // Only the visible tab is laid out. The others get their turn in PageControl1Change when they
  // are opened.
  if (auto* room = qobject_cast<MainTab*>(PageControl1->currentWidget())) room->layoutGrids();
}

void TMainForm::PageControl1Change(int index) {
  if (StartupLoading) return;
  if (PageControl1->widget(index) != announcementsTab && workingFolderReady_) connectionPanel->SaveProxySettings();
  if (PageControl1->widget(index) == rejectionsTab) priceTab->Label12->clear();
  if (auto* room = qobject_cast<MainTab*>(PageControl1->widget(index))) {
    room->tabShown();
    // The first time the page comes to the front from the keyboard or the
    // tabs, the keys go to its grid rather than to its first field.
    if (!room->shownBefore && room->startFocus && room->startFocus->isVisible()) {
      QWidget* focus = QApplication::focusWidget();
      if (!focus || focus == PageControl1->tabBar() || room->isAncestorOf(focus)) room->startFocus->setFocus(Qt::OtherFocusReason);
    }
    room->shownBefore = true;
  }
  PageControl1Resize();
}

void TMainForm::Timer1Timer() {
  // Date and time come from one reading, so they cannot disagree around midnight.
  const QDateTime now = QDateTime::currentDateTime();
  StatusBar->panel(0)->setText(now.date().toString(u"dd.MM.yyyy") + QStringLiteral("  ") +
                               now.time().toString(u"hh:mm:ss"));
}

// Starts the background status pass; a tick that finds the previous pass
// still running starts none.
void TMainForm::Timer2Timer() {
  if (ctx.db.isOpen()) statusRunner->start();
}

// Called by the slider and by ApplyWindowSettings. The minus sign is only for the label: position
// 12 shows "-12" while the grid is given 12. The size is not stored here but in FormClose.
void TMainForm::FontSizeChange(int position) {
  Label3->setText(QStringLiteral("-") + QString::number(position));
  priceTab->setGridFontSize(position);
}

void TMainForm::N2Click() {
  // Ends at once: the window is not closed, so its settings are not saved.
  quitting_ = true;
  // Makes app.exec() return 0 in runApplication. The form then goes out of scope, so its
  // destructor still stops the status pass and closes the database.
  QCoreApplication::exit(0);
}

// "Обновление": the pharmacist agrees to the client's end first.
void TMainForm::ProgrammUpdateButtonClick() {
  // A package install is neither closed nor replaced: the update only says
  // where the new version comes from.
  if (!installedByPackage(ctx.programFolder) &&
      !ctx.port->askYesNo(QStringLiteral("Программа будет закрыта для обновления. Продолжить?")))
    return;
  StartProgramUpdate();
}

// The program update ends the client once the update module runs.
void TMainForm::StartProgramUpdate() {
  bool started = false;
  guarded([&] {
    CancellableWork exchange(ctx.port);
    started = ProgrammUpdate(ctx) == ProgramUpdateResult::Started;
  });
  if (started) N2Click();
}

void TMainForm::HelpButtonClick() {
  guarded([&] {
    CancellableWork exchange(ctx.port);
    RemoteHelpOptions options;
    options.alternative = HelpCheck->isChecked();
    RemoteHelp(ctx, options);
  });
}

void TMainForm::N4Click() {
  // The support contact is handed over before each exec(), as the window is reused.
  InformationForm->FormShow(ctx.supplier.supportContact);
  InformationForm->exec();
}

void TMainForm::InstructionButtonClick() {
  OpenWithDesktop(*ctx.port, ctx.programPath(QStringLiteral("instruction.doc")));
}

void TMainForm::BillDeleteCheckBoxClick() {
  ctx.settings.writeBool(QStringLiteral("Connection"), QStringLiteral("BillDelete"), BillDeleteCheckBox->isChecked());
  // LoadConnectionChoices reads the setting only during FormShow, so the copy in ctx has to be
  // changed here for the choice to count in this run.
  ctx.billDeleteChecked = BillDeleteCheckBox->isChecked();
}

}  // namespace lomerin
