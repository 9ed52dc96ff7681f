#include "app/ui/TMainForm.h"

#include "price/PriceUpdate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "database/ConfigRow.h"
#include "core/AppFolders.h"
#include "core/ui/CategoryPanel.h"
#include "core/ui/Dialogs.h"
#include "app/ui/MainFormHooks.h"
#include "core/ui/StatusBar.h"
#include "core/ui/WindowPort.h"

namespace lomerin {

bool TMainForm::StartupLoading = false;

namespace {

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

QLineEdit* edit(const char* name, QWidget* parent) { return named(new QLineEdit(parent), name); }

QLabel* redLabel(const char* name, QWidget* parent) {
  auto* l = named(new QLabel(parent), name);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  l->setPalette(p);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QComboBox* combo(const char* name, const QStringList& entries, QWidget* parent) {
  auto* c = named(new QComboBox(parent), name);
  c->addItems(entries);
  return c;
}

}  // namespace

TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  port_ = std::make_unique<WindowPort>(this);
  ctx.port = port_.get();
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  setMinimumSize(1008, 600);
  resize(kDesignWidth, kDesignHeight);
  setWindowTitle(QStringLiteral("Lomerin-Клиент: ") + programVersion());

  buildMenu();
  PageControl1 = named(new QTabWidget(this), "PageControl1");
  TabSheet1 = buildPriceTab();
  TabSheet2 = buildListTab(QStringLiteral("TabSheet2"), &OrdersDateTimeStart, &OrdersDateTimeEnd,
                           QStringLiteral("OrdersDateTimeStart"), QStringLiteral("OrdersDateTimeEnd"));
  TabSheet3 = buildListTab(QStringLiteral("TabSheet3"), &BillDateTimeStart, &BillDateTimeEnd,
                           QStringLiteral("BillDateTimeStart"), QStringLiteral("BillDateTimeEnd"));
  {
    // The invoice tab's pricing choices (rounding, pricing type, margin).
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Округление"), TabSheet3));
    RoundTypeCombo = combo("RoundTypeCombo",
                           {QStringLiteral("До сотых рубля"), QStringLiteral("До десятичных рубля"),
                            QStringLiteral("До одного рубля")},
                           TabSheet3);
    row->addWidget(RoundTypeCombo);
    row->addWidget(new QLabel(QStringLiteral("Расчет цены"), TabSheet3));
    PriceTypeCombo = combo("PriceTypeCombo",
                           {QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТсНДС"), QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
                            QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"), QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТсНДС"),
                            QStringLiteral("Все - ПОСТсНДС*НАЦ"), QStringLiteral("Все - ПОСТбезНДС*НАЦ"),
                            QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТсНДС"), QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
                            QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"), QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТсНДС")},
                           TabSheet3);
    row->addWidget(PriceTypeCombo);
    row->addWidget(new QLabel(QStringLiteral("% наценки"), TabSheet3));
    MarginPercentSpin = named(new QSpinBox(TabSheet3), "MarginPercentSpin");
    MarginPercentSpin->setRange(-1000, 100000);
    row->addWidget(MarginPercentSpin);
    row->addStretch();
    static_cast<QVBoxLayout*>(TabSheet3->layout())->insertLayout(1, row);
  }
  TabSheet6 = buildListTab(QStringLiteral("TabSheet6"), &RejectDateTimeStart, &RejectDateTimeEnd,
                           QStringLiteral("RejectDateTimeStart"), QStringLiteral("RejectDateTimeEnd"));
  TabSheet5 = buildAnnouncementsTab();
  TabSheet4 = buildServiceTab();
  PageControl1->addTab(TabSheet1, QStringLiteral("Прайс"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Заказы"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Электронные накладные"));
  PageControl1->addTab(TabSheet6, QStringLiteral("Отказы по заказам"));
  PageControl1->addTab(TabSheet5, QStringLiteral("Объявления"));
  PageControl1->addTab(TabSheet4, QStringLiteral("Сервис"));
  setCentralWidget(PageControl1);
  StatusBar = new MainStatusBar(this);
  setStatusBar(StatusBar);

  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(1000);
  Timer2 = named(new QTimer(this), "Timer2");
  Timer2->setInterval(300000);
  Timer3 = named(new QTimer(this), "Timer3");
  Timer3->setInterval(2000);

  createWindows();
  connectHandlers();
  if (!options.skipStartup) FormCreate(options);
  Timer1->start();
  Timer2->start();
  Timer1Timer();
}

TMainForm::~TMainForm() {
  MainFormHooks::destroy(*this);
  ctx.db.close();
}

void TMainForm::buildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  QAction* n2 = file->addAction(QStringLiteral("Выход"));
  n2->setObjectName(QStringLiteral("N2"));
  connect(n2, &QAction::triggered, this, &TMainForm::N2Click);
  QMenu* about = menuBar()->addMenu(QStringLiteral("О программе"));
  QAction* n4 = about->addAction(QStringLiteral("Справка"));
  n4->setObjectName(QStringLiteral("N4"));
  connect(n4, &QAction::triggered, this, &TMainForm::N4Click);
}

QWidget* TMainForm::buildPriceTab() {
  auto* tab = named(new QWidget, "TabSheet1");
  auto* outer = new QHBoxLayout(tab);

  // The category panel group on the left.
  auto* left = new QWidget(tab);
  left->setFixedWidth(230);
  auto* leftLay = new QVBoxLayout(left);
  leftLay->setContentsMargins(0, 0, 0, 0);
  ControlPanel = named(new CategoryPanel(QStringLiteral("Управление"), left), "ControlPanel");
  PriceUpdateButton = button("PriceUpdateButton", QStringLiteral("Обновить прайс"), ControlPanel->content());
  GetBillButton = button("GetBillButton", QStringLiteral("Получить накладные"), ControlPanel->content());
  GetRejectionButton = button("GetRejectionButton", QStringLiteral("Отказы"), ControlPanel->content());
  SendOrderButton = button("SendOrderButton", QStringLiteral("Отправить заказ"), ControlPanel->content());
  for (QPushButton* b : {PriceUpdateButton, GetBillButton, GetRejectionButton, SendOrderButton})
    ControlPanel->contentLayout()->addWidget(b);
  ControlPanel->contentLayout()->addWidget(new QLabel(QStringLiteral("Прогресс"), ControlPanel->content()));
  OperationProgress = named(new QProgressBar(ControlPanel->content()), "OperationProgress");
  OperationProgress->setTextVisible(false);
  OperationProgress->setValue(0);
  ControlPanel->contentLayout()->addWidget(OperationProgress);
  leftLay->addWidget(ControlPanel);

  TypeGoodsPanel = named(new CategoryPanel(QStringLiteral("Группы товаров"), left), "TypeGoodsPanel");
  GoodsGroupHost = named(new QWidget(TypeGoodsPanel->content()), "GoodsGroupHost");
  new QVBoxLayout(GoodsGroupHost);
  GoodsGroupHost->layout()->setContentsMargins(0, 0, 0, 0);
  TypeGoodsPanel->contentLayout()->addWidget(GoodsGroupHost);
  TypeGoodsPanel->setCollapsed(true);
  leftLay->addWidget(TypeGoodsPanel);

  DescriptionGoodsPanel = named(new CategoryPanel(QStringLiteral("Описание товара"), left), "DescriptionGoodsPanel");
  DescriptionHost = named(new QWidget(DescriptionGoodsPanel->content()), "DescriptionHost");
  new QVBoxLayout(DescriptionHost);
  DescriptionHost->layout()->setContentsMargins(0, 0, 0, 0);
  DescriptionGoodsPanel->contentLayout()->addWidget(DescriptionHost, 1);
  DescriptionGoodsPanel->contentLayout()->addWidget(new QLabel(QStringLiteral("Перейти на наш сайт"), DescriptionGoodsPanel->content()));
  Label2 = named(new QLabel(DescriptionGoodsPanel->content()), "Label2");
  Label2->setCursor(Qt::PointingHandCursor);
  QPalette lp = Label2->palette();
  lp.setColor(QPalette::WindowText, Qt::blue);
  Label2->setPalette(lp);
  DescriptionGoodsPanel->contentLayout()->addWidget(Label2);
  leftLay->addWidget(DescriptionGoodsPanel, 1);
  outer->addWidget(left);

  // The right side: order note, export, import, notices, filter, grid.
  auto* right = new QWidget(tab);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  auto* note = new QGroupBox(right);
  auto* nl = new QVBoxLayout(note);
  nl->addWidget(new QLabel(QStringLiteral("Дополнительная информация о заказе"), note));
  MoreInfoMemo = named(new QPlainTextEdit(note), "MoreInfoMemo");
  MoreInfoMemo->setMaximumHeight(48);
  nl->addWidget(MoreInfoMemo);
  OrderNowButton = button("OrderNowButton", QStringLiteral("Текущий заказ"), note);
  nl->addWidget(OrderNowButton);
  top->addWidget(note, 1);
  auto* exportBox = new QVBoxLayout;
  PriceExportButton = button("PriceExportButton", QStringLiteral("Экспорт"), right);
  PriceExportButton->setEnabled(false);
  exportBox->addWidget(PriceExportButton);
  exportBox->addWidget(new QLabel(QStringLiteral("Экспорт Прайса"), right));
  LoadOrderBtn = button("LoadOrderBtn", QStringLiteral("Импорт"), right);
  exportBox->addWidget(LoadOrderBtn);
  exportBox->addWidget(new QLabel(QStringLiteral("Импорт заказа"), right));
  top->addLayout(exportBox);
  auto* notices = new QVBoxLayout;
  Label12 = redLabel("Label12", right);
  Label7 = redLabel("Label7", right);
  StockLabel = redLabel("StockLabel", right);
  notices->addWidget(Label12);
  notices->addWidget(Label7);
  notices->addWidget(StockLabel);
  top->addLayout(notices, 1);
  rl->addLayout(top);
  auto* filter = new QHBoxLayout;
  filter->addWidget(new QLabel(QStringLiteral("Фильтр прайса"), right));
  FiltrEdit = edit("FiltrEdit", right);
  filter->addWidget(FiltrEdit, 1);
  rl->addLayout(filter);
  PriceTableEh = named(new QTableView(right), "PriceTableEh");
  PriceTableEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  PriceTableEh->setSelectionMode(QAbstractItemView::SingleSelection);
  PriceTableEh->verticalHeader()->setDefaultSectionSize(18);
  PriceTableEh->verticalHeader()->hide();
  rl->addWidget(PriceTableEh, 1);
  outer->addWidget(right, 1);

  // The type-ahead box floats over the grid, 113 pixels above the bottom.
  FiltrTuneEdit = edit("FiltrTuneEdit", tab);
  FiltrTuneEdit->setFixedWidth(200);
  FiltrTuneEdit->hide();
  return tab;
}

QWidget* TMainForm::buildListTab(const QString& name, QDateEdit** start, QDateEdit** end,
                                 const QString& startName, const QString& endName) {
  auto* tab = new QWidget;
  tab->setObjectName(name);
  auto* lay = new QVBoxLayout(tab);
  auto* period = new QHBoxLayout;
  period->addWidget(new QLabel(QStringLiteral("C"), tab));
  *start = new QDateEdit(tab);
  (*start)->setObjectName(startName);
  (*start)->setCalendarPopup(true);
  (*start)->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  period->addWidget(*start);
  period->addWidget(new QLabel(QStringLiteral("По"), tab));
  *end = new QDateEdit(tab);
  (*end)->setObjectName(endName);
  (*end)->setCalendarPopup(true);
  (*end)->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  period->addWidget(*end);
  period->addStretch();
  lay->addLayout(period);
  auto* body = new QWidget(tab);
  body->setObjectName(name + QStringLiteral("Body"));
  new QVBoxLayout(body);
  lay->addWidget(body, 1);
  return tab;
}

QWidget* TMainForm::buildAnnouncementsTab() {
  QWidget* tab = buildListTab(QStringLiteral("TabSheet5"), &AnnouncementDateStart, &AnnouncementDateEnd,
                              QStringLiteral("AnnouncementDateStart"), QStringLiteral("AnnouncementDateEnd"));
  QWidget* body = tab->findChild<QWidget*>(QStringLiteral("TabSheet5Body"));
  announcementGridEh = named(new QTableView(body), "announcementGridEh");
  announcementGridEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  announcementGridEh->setSelectionMode(QAbstractItemView::SingleSelection);
  announcementGridEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  announcementGridEh->verticalHeader()->hide();
  Memo1 = named(new QPlainTextEdit(body), "Memo1");
  Memo1->setReadOnly(true);
  body->layout()->addWidget(announcementGridEh);
  body->layout()->addWidget(Memo1);
  return tab;
}

QWidget* TMainForm::buildServiceTab() {
  auto* tab = named(new QWidget, "TabSheet4");
  auto* grid = new QGridLayout(tab);

  // "Настройка  соединения"
  auto* conn = named(new QGroupBox(QStringLiteral("Настройка  соединения"), tab), "ConnectionPanel");
  ConnectionPanel = conn;
  auto* cl = new QFormLayout(conn);
  SFTPCheckBox = named(new QCheckBox(QStringLiteral("SFTP"), conn), "SFTPCheckBox");
  SFTPCheckBox->setChecked(true);
  CheckBox1 = named(new QCheckBox(QStringLiteral("Использовать прямой сервер"), conn), "CheckBox1");
  CheckBox1->setChecked(true);
  CheckBox2 = named(new QCheckBox(QStringLiteral("Проверка связи"), conn), "CheckBox2");
  CheckBox3 = named(new QCheckBox(QStringLiteral("Активный режим"), conn), "CheckBox3");
  cl->addRow(SFTPCheckBox);
  cl->addRow(CheckBox1);
  cl->addRow(CheckBox2);
  cl->addRow(CheckBox3);
  SFtpAddressEdit = edit("SFtpAddressEdit", conn);
  SFtpPortEdit = edit("SFtpPortEdit", conn);
  SFtpPortEdit->setText(QStringLiteral("2222"));
  cl->addRow(QStringLiteral("Адрес"), SFtpAddressEdit);
  cl->addRow(QStringLiteral("SFTP-порт"), SFtpPortEdit);
  ProxyType = combo("ProxyType",
                    {QStringLiteral("Прямое"), QStringLiteral("Proxy"), QStringLiteral("Socks4"), QStringLiteral("Socks4A"),
                     QStringLiteral("Socks5"), QStringLiteral("HttpProxy"), QStringLiteral("Свой Сервер")},
                    conn);
  cl->addRow(QStringLiteral("Тип соединения"), ProxyType);
  ProxyAuthType = combo("ProxyAuthType",
                        {QStringLiteral("Опреляется"), QStringLiteral("Нет"), QStringLiteral("Базовая"),
                         QStringLiteral("Цифровая"), QStringLiteral("NTLM")},
                        conn);
  ProxyAuthType->setCurrentIndex(-1);
  ProxyAuthType->setEnabled(false);
  cl->addRow(QStringLiteral("Тип авторизации"), ProxyAuthType);
  ProxyServerEdit = edit("ProxyServerEdit", conn);
  ProxyPortEdit = edit("ProxyPortEdit", conn);
  ProxyLoginEdit = edit("ProxyLoginEdit", conn);
  ProxyPasswordEdit = edit("ProxyPasswordEdit", conn);
  ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* e : {ProxyServerEdit, ProxyPortEdit, ProxyLoginEdit, ProxyPasswordEdit}) e->setEnabled(false);
  cl->addRow(QStringLiteral("Сервер"), ProxyServerEdit);
  cl->addRow(QStringLiteral("Порт"), ProxyPortEdit);
  cl->addRow(QStringLiteral("Логин"), ProxyLoginEdit);
  cl->addRow(QStringLiteral("Пароль"), ProxyPasswordEdit);
  grid->addWidget(conn, 0, 0, 2, 1);

  // The client panel.
  auto* client = new QGroupBox(tab);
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

  // "Максимальные наценки на ЖНВЛС"
  auto* jv = new QGroupBox(QStringLiteral("Максимальные наценки на ЖНВЛС"), tab);
  auto* jl = new QFormLayout(jv);
  MarginJVBefore50Edit = edit("MarginJVBefore50Edit", jv);
  MarginJVOver50Before500Edit = edit("MarginJVOver50Before500Edit", jv);
  MarginJVOver500Edit = edit("MarginJVOver500Edit", jv);
  jl->addRow(QStringLiteral("До 50 рублей"), MarginJVBefore50Edit);
  jl->addRow(QStringLiteral("От 50 до 500 рублей"), MarginJVOver50Before500Edit);
  jl->addRow(QStringLiteral("Свыше 500 рублей"), MarginJVOver500Edit);
  JVControl = named(new QCheckBox(QStringLiteral("Автоматический контроль"), jv), "JVControl");
  jl->addRow(JVControl);
  PriceTypeForJV = combo("PriceTypeForJV",
                         {QStringLiteral("от цены производителя без НДС"), QStringLiteral("от цены производителя с НДС"),
                          QStringLiteral("от цены поставщика без НДС"), QStringLiteral("от цены поставщика с НДС")},
                         jv);
  jl->addRow(PriceTypeForJV);
  grid->addWidget(jv, 0, 2);

  // "Наценки товаров"
  auto* bands = new QGroupBox(QStringLiteral("Наценки товаров"), tab);
  auto* bl = new QFormLayout(bands);
  MarginControl = named(new QCheckBox(QStringLiteral("Использовать свои наценки"), bands), "MarginControl");
  bl->addRow(MarginControl);
  MarginBefore50Edit = edit("MarginBefore50Edit", bands);
  MarginOver50Before500Edit = edit("MarginOver50Before500Edit", bands);
  MarginOver500Before1000Edit = edit("MarginOver500Before1000Edit", bands);
  MarginOver1000Before3000Edit = edit("MarginOver1000Before3000Edit", bands);
  MarginOver3000Before7000Edit = edit("MarginOver3000Before7000Edit", bands);
  MarginOver10000Edit = edit("MarginOver10000Edit", bands);
  bl->addRow(QStringLiteral("До 50 рублей"), MarginBefore50Edit);
  bl->addRow(QStringLiteral("От 50 до 500 рублей"), MarginOver50Before500Edit);
  bl->addRow(QStringLiteral("От 500 до 1000 рублей"), MarginOver500Before1000Edit);
  bl->addRow(QStringLiteral("От 1000 до 3000 рублей"), MarginOver1000Before3000Edit);
  bl->addRow(QStringLiteral("От 3000 до 7000 рублей"), MarginOver3000Before7000Edit);
  bl->addRow(QStringLiteral("Свыше 10000 рублей"), MarginOver10000Edit);
  KindOfPrice = combo("KindOfPrice",
                      {QStringLiteral("ПроизводительБезНДС"), QStringLiteral("ПроизводительСНДС"),
                       QStringLiteral("ЦенаБезНДС"), QStringLiteral("ЦенаСНДС")},
                      bands);
  bl->addRow(QStringLiteral("Тип контроля цены"), KindOfPrice);
  grid->addWidget(bands, 1, 2);

  ImportFormatPanel = named(new QGroupBox(QStringLiteral("Формат импорта заявок"), tab), "ImportFormatPanel");
  new QVBoxLayout(ImportFormatPanel);
  grid->addWidget(ImportFormatPanel, 2, 0);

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

void TMainForm::createWindows() {
  OrderForm = new FrameWindow(QStringLiteral("OrderForm"), QStringLiteral("Текущий заказ"), this);
  InformationForm = new TInformationForm(this);
  InputForm = new FrameWindow(QStringLiteral("InputForm"), QStringLiteral("Ввод цены"), this);
  Arhive = new FrameWindow(QStringLiteral("Arhive"), QStringLiteral("Архив Цен по товару"), this);
  ClientInfoForm = new FrameWindow(QStringLiteral("ClientInfoForm"), QStringLiteral("О клиенте"), this);
  ProgressForm = new FrameWindow(QStringLiteral("ProgressForm"), QStringLiteral("Прогресс"), this);
  DbServiceForm = new FrameWindow(QStringLiteral("DbServiceForm"), QStringLiteral("Обслуживание Базы Данных"), this);
  LoadOrderForm = new FrameWindow(QStringLiteral("LoadOrderForm"), QStringLiteral("Загрузка заказа"), this);
  ChangeQntForm = new FrameWindow(QStringLiteral("ChangeQntForm"), QStringLiteral("Выбор количества"), this);
  CenCountForm = new FrameWindow(QStringLiteral("CenCountForm"), QStringLiteral("Количество ценников"), this);
  ProgressSertForm =
      new FrameWindow(QStringLiteral("ProgressSertForm"), QStringLiteral("Прогресс загрузки сертификатов"), this);
  AttentionForm = new TAttentionForm(this);
}

void TMainForm::connectHandlers() {
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
  connect(Timer3, &QTimer::timeout, this, &TMainForm::Timer3Timer);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::PageControl1Change);
  connect(FontSize, &QSlider::valueChanged, this, &TMainForm::FontSizeChange);
  connect(ControlPanel, &CategoryPanel::collapsed, this, &TMainForm::ControlPanelCollapse);
  connect(InstructionButton, &QPushButton::clicked, this, &TMainForm::InstructionButtonClick);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ClientInfoForm->exec(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { DbServiceForm->exec(); });
  connect(LoadOrderBtn, &QPushButton::clicked, this, [this] { LoadOrderForm->show(); });
  Label2->installEventFilter(this);
  connect(SFTPCheckBox, &QCheckBox::clicked, this, &TMainForm::SFTPCheckBoxClick);
  connect(CheckBox1, &QCheckBox::clicked, this, &TMainForm::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &TMainForm::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::clicked, this, &TMainForm::CheckBox3Click);
  connect(BillDeleteCheckBox, &QCheckBox::clicked, this, &TMainForm::BillDeleteCheckBoxClick);
  connect(ProxyType, &QComboBox::activated, this, &TMainForm::ProxyTypeChange);
  connect(ProxyAuthType, &QComboBox::activated, this, &TMainForm::ProxyAuthTypeChange);
  for (QLineEdit* e : {SFtpAddressEdit, SFtpPortEdit})
    connect(e, &QLineEdit::textChanged, this, &TMainForm::SyncConnectionState);
  connect(PriceUpdateButton, &QPushButton::clicked, this, &TMainForm::PriceUpdateButtonClick);
  connect(PriceExportButton, &QPushButton::clicked, this, &TMainForm::PriceExportButtonClick);
  connect(JVControl, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{MarginJVBefore50Edit, MarginJVOver50Before500Edit,
                                                      MarginJVOver500Edit, PriceTypeForJV})
      w->setEnabled(!on);
  });
  MainFormHooks::connect(*this);
}

// FormCreate: working folder, settings and database, the client settings
// left in the working folder.
void TMainForm::FormCreate(const MainFormOptions& options) {
  ctx.programFolder = options.programFolder;
  ctx.workingFolder = workingFolderFor(options.arguments, userProfileFolder());
  ctx.supplier = SupplierSettings::load(options.programFolder);
  workingFolderReady_ = ensureWorkingFolder(ctx.workingFolder);
  if (!workingFolderReady_) return;
  guarded([&] {
    OpenSettings();
    PricingControls controls;
    if (OpenDatabase(ctx, &controls)) ShowPricingControls(controls);
    StartupLoading = true;
    MainFormHooks::afterCreate(*this);
  });
}

void TMainForm::OpenSettings() {
  lomerin::OpenSettings(ctx, WindowGeometry{geometry().x(), geometry().y(), kDesignWidth, kDesignHeight});
  ApplyWindowSettings();
}

void TMainForm::ApplyWindowSettings() {
  const QString fi = QStringLiteral("Form info");
  const QRect g = geometry();
  const int l = ctx.settings.readInteger(fi, QStringLiteral("Left"), g.x());
  const int t = ctx.settings.readInteger(fi, QStringLiteral("Top"), g.y());
  const int w = ctx.settings.readInteger(fi, QStringLiteral("Width"), g.width());
  const int h = ctx.settings.readInteger(fi, QStringLiteral("Height"), g.height());
  move(l, t);
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  FontSize->setValue(ctx.settings.readInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), 8));
  FontSizeChange(FontSize->value());
}

void TMainForm::ShowPricingControls(const PricingControls& c) {
  PriceTypeForJV->setCurrentIndex(c.priceTypeForJV);
  RoundTypeCombo->setCurrentIndex(c.roundType);
  PriceTypeCombo->setCurrentIndex(c.priceType);
  MarginPercentSpin->setValue(c.marginPercent);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TMainForm::FormShow() {
  guarded([&] {
    PageControl1->setCurrentIndex(0);
    PriceTableEh->setFocus();
    MainFormHooks::refreshPriceGrid(*this);
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    for (auto [s, e] : {std::pair{OrdersDateTimeStart, OrdersDateTimeEnd}, std::pair{BillDateTimeStart, BillDateTimeEnd},
                        std::pair{RejectDateTimeStart, RejectDateTimeEnd},
                        std::pair{AnnouncementDateStart, AnnouncementDateEnd}}) {
      s->setDate(first);
      e->setDate(today);
    }
    IniFile& s = ctx.settings;
    const QString calc = QStringLiteral("Calculate");
    if (ctx.db.isOpen()) {
      const QVariant m50 = configValue(ctx.db, QStringLiteral("m50"));
      const QVariant o50 = configValue(ctx.db, QStringLiteral("o50d500"));
      const QVariant o500 = configValue(ctx.db, QStringLiteral("o500"));
      if (!m50.isNull() && !o50.isNull() && !o500.isNull()) {
        MarginJVBefore50Edit->setText(m50.toString());
        MarginJVOver50Before500Edit->setText(o50.toString());
        MarginJVOver500Edit->setText(o500.toString());
      }
    }
    const bool jvAuto = s.readBool(calc, QStringLiteral("jv_auto"), true);
    if (!jvAuto) {
      MarginJVBefore50Edit->setText(s.readString(calc, QStringLiteral("max_b50")));
      MarginJVOver50Before500Edit->setText(s.readString(calc, QStringLiteral("max_f50to500")));
      MarginJVOver500Edit->setText(s.readString(calc, QStringLiteral("max_f500")));
    }
    MigrateSettings(s);
    LoadConnectionChoices(ctx);
    CheckBox1->setChecked(ctx.directServerChecked);
    CheckBox2->setChecked(ctx.testConnectionChecked);
    CheckBox3->setChecked(ctx.ftpActiveChecked);
    SFTPCheckBox->setChecked(ctx.sftpChecked);
    BillDeleteCheckBox->setChecked(ctx.billDeleteChecked);
    bool autojv = true;
    if (ctx.db.isOpen()) autojv = configValue(ctx.db, QStringLiteral("autojv")).toBool();
    JVControl->setChecked(autojv);
    JVControl->setChecked(jvAuto);
    for (QWidget* w : std::initializer_list<QWidget*>{MarginJVBefore50Edit, MarginJVOver50Before500Edit,
                                                      MarginJVOver500Edit, PriceTypeForJV})
      w->setEnabled(!JVControl->isChecked());
    ctx.port->setStatusText(priceDateStatusText(s));
    StartupLoading = false;
    KindOfPrice->setCurrentIndex(s.readInteger(calc, QStringLiteral("KindOfPrice"), 3));
    MarginControl->setChecked(s.readBool(calc, QStringLiteral("rascen"), false));
    const std::pair<const char*, QLineEdit*> bands[] = {
        {"b50", MarginBefore50Edit},           {"f50to500", MarginOver50Before500Edit},
        {"f500to1000", MarginOver500Before1000Edit}, {"f1000to3000", MarginOver1000Before3000Edit},
        {"f3000to7000", MarginOver3000Before7000Edit}, {"f10000", MarginOver10000Edit}};
    for (const auto& [key, e] : bands) e->setText(s.readString(calc, QString::fromLatin1(key), QStringLiteral("20")));
    const QString px = QStringLiteral("Proxy");
    if (s.readBool(px, QStringLiteral("enable"), false)) {
      ProxyType->setCurrentIndex(s.readInteger(px, QStringLiteral("Type"), 0));
      ProxyTypeChange();
    } else {
      ProxyType->setCurrentIndex(s.readInteger(px, QStringLiteral("Type"), 0));
      MainFormHooks::fillProxyFields(*this);
    }
    SyncConnectionState();
    Label2->setText(ctx.supplier.supplierSiteUrl);
    Label2->setToolTip(ctx.supplier.supplierSiteUrl);
    MainFormHooks::afterShow(*this);
  });
  StartupLoading = false;
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (!quitting_) FormClose();
  QMainWindow::closeEvent(e);
}

void TMainForm::FormClose() {
  if (!workingFolderReady_) return;
  IniFile& s = ctx.settings;
  s.beginUpdate();
  const QString fi = QStringLiteral("Form info");
  const QRect g = geometry();
  s.writeInteger(fi, QStringLiteral("Left"), g.x());
  s.writeInteger(fi, QStringLiteral("Top"), g.y());
  s.writeInteger(fi, QStringLiteral("Width"), g.width());
  s.writeInteger(fi, QStringLiteral("Height"), g.height());
  s.writeInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), FontSize->value());
  const QString calc = QStringLiteral("Calculate");
  if (!JVControl->isChecked()) {
    s.writeString(calc, QStringLiteral("max_b50"), MarginJVBefore50Edit->text());
    s.writeString(calc, QStringLiteral("max_f50to500"), MarginJVOver50Before500Edit->text());
    s.writeString(calc, QStringLiteral("max_f500"), MarginJVOver500Edit->text());
  }
  s.writeBool(calc, QStringLiteral("rascen"), MarginControl->isChecked());
  s.writeString(calc, QStringLiteral("b50"), MarginBefore50Edit->text());
  s.writeString(calc, QStringLiteral("f50to500"), MarginOver50Before500Edit->text());
  s.writeString(calc, QStringLiteral("f500to1000"), MarginOver500Before1000Edit->text());
  s.writeString(calc, QStringLiteral("f1000to3000"), MarginOver1000Before3000Edit->text());
  s.writeString(calc, QStringLiteral("f3000to7000"), MarginOver3000Before7000Edit->text());
  s.writeString(calc, QStringLiteral("f10000"), MarginOver10000Edit->text());
  s.writeInteger(calc, QStringLiteral("KindOfPrice"), KindOfPrice->currentIndex());
  s.writeBool(calc, QStringLiteral("jv_auto"), JVControl->isChecked());
  SaveProxySettings();
  if (!s.endUpdate()) ctx.port->showMessage(s.lastError());
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  FormResize();
  if (isVisible()) PageControl1Resize();
}

void TMainForm::FormResize() {
  // The type-ahead box keeps 113 pixels above the window's bottom.
  const QPoint inTab = TabSheet1->mapFrom(this, QPoint(0, height() - 113));
  FiltrTuneEdit->move(std::max(PriceTableEh->mapTo(TabSheet1, QPoint(0, 0)).x() + 8, 240), inTab.y());
}

void TMainForm::PageControl1Resize() { MainFormHooks::layoutGrids(*this); }

void TMainForm::PageControl1Change(int index) {
  if (StartupLoading) return;
  if (index != 4) SaveProxySettings();
  if (index == 3) Label12->clear();
  if (index == 4) TabSheet5Show();
  PageControl1Resize();
}

void TMainForm::Timer1Timer() {
  const QDateTime now = QDateTime::currentDateTime();
  StatusBar->panel(0)->setText(now.date().toString(u"dd.MM.yyyy") + QStringLiteral("  ") +
                               now.time().toString(u"hh:mm:ss"));
}

void TMainForm::Timer2Timer() { MainFormHooks::startStatusThread(*this); }

void TMainForm::Timer3Timer() {
  FiltrTuneEdit->clear();
  FiltrTuneEdit->hide();
  Timer3->stop();
}

void TMainForm::FontSizeChange(int position) {
  Label3->setText(QStringLiteral("-") + QString::number(position));
  QFont f = PriceTableEh->font();
  f.setPointSize(position);
  PriceTableEh->setFont(f);
  PriceTableEh->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 4);
}

void TMainForm::ControlPanelCollapse() { ControlPanel->setCollapsed(false); }

void TMainForm::N2Click() {
  // Ends at once: the window is not closed, so its settings are not saved.
  quitting_ = true;
  QCoreApplication::exit(0);
}

void TMainForm::N4Click() {
  InformationForm->FormShow(ctx.supplier.supportContact);
  InformationForm->exec();
}

void TMainForm::Label2Click() {
  const QString url = Label2->toolTip();
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
    Label2Click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::InstructionButtonClick() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ctx.programPath(QStringLiteral("instruction.doc"))));
}

void TMainForm::SyncConnectionState() {
  ctx.sftpChecked = SFTPCheckBox->isChecked();
  ctx.directServerChecked = CheckBox1->isChecked();
  ctx.testConnectionChecked = CheckBox2->isChecked();
  ctx.ftpActiveChecked = CheckBox3->isChecked();
  ctx.billDeleteChecked = BillDeleteCheckBox->isChecked();
  ctx.sftpAddressEdit = SFtpAddressEdit->text();
  ctx.sftpPortEdit = SFtpPortEdit->text();
}

}  // namespace lomerin
