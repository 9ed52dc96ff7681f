/*
 * Builds the widgets of the price tab and passes their events on: clicks go to the price update
 * and the export, and the work of the grid goes to one PriceGridController. The constructor
 * creates that controller after the widgets, since it is given the whole tab. formShow then starts
 * the grid and fills in the supplier's site. The pointer priceGrid is null again after shutDown,
 * so each use here tests it first. The tab is also the event filter of Label2 and FiltrEdit, which
 * gives a plain label its click and the filter its way into the grid.
 */
#include "price/ui/PriceTab.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "core/ui/CategoryPanel.h"
#include "core/ui/Keys.h"
#include "price/PriceExport.h"
#include "price/PriceModel.h"
#include "price/PriceUpdate.h"
#include "price/ui/PriceGridController.h"

namespace lomerin {

namespace {

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

// Colour and weight are set on copies of the label's own palette and font and handed back, so its
// family, size and other colours stay as they were.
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

// The room of a label whose text comes and goes with the current row: as
// large as the label with its longest text, whatever it shows. A label
// that sits in a layout asks the whole window to be laid out again on every
// change of its text, and the tab widget then repaints all of itself; this
// room has no layout, so the request ends here and only the label is
// repainted.
class LabelRoom : public QWidget {
 public:
  // Takes the label over as its child, which is what removes it from the surrounding layout; the
  // longest text is kept only to be measured.
  LabelRoom(QLabel* label, QString longest, QWidget* parent)
      : QWidget(parent), label_(label), longest_(std::move(longest)) {
    label_->setParent(this);
    label_->installEventFilter(this);
    setSizePolicy(label_->sizePolicy());
    measure();
  }
  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return minimum_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // With no layout inside the room nothing else sizes the label, so it is stretched over the
    // whole room by hand on every resize.
    label_->setGeometry(rect());
  }
  // Measured again once the label itself has its new font or style.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == label_ && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)) {
      measure();
      // Tells the layout around the room that the hints have changed. The event itself is not
      // swallowed: it still goes on to the label.
      updateGeometry();
    }
    return QWidget::eventFilter(watched, e);
  }

 private:
  void measure() {
    // Measured on a label that is never shown, with the real one's font and style, so the real
    // label keeps the text it has at the moment.
    QLabel probe(longest_);
    probe.setFont(label_->font());
    probe.setStyle(label_->style());
    hint_ = probe.sizeHint();
    minimum_ = probe.minimumSizeHint();
  }
  QLabel* label_;
  QString longest_;
  QSize hint_, minimum_;
};

}  // namespace

// The widgets belong to their Qt parents and are not deleted by hand; priceGrid is the exception,
// which shutDown deletes.
PriceTab::PriceTab(ClientContext& context, QWidget* parent) : MainTab(context, QStringLiteral("TabSheet1"), parent) {
  auto* outer = new QHBoxLayout(this);

  // The category panel group on the left.
  auto* left = new QWidget(this);
  // placeTypeAhead relies on this width: its smallest x, 240, lies just to the right of a panel
  // 230 wide.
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
  // A layout built with a widget as its parent installs itself on that widget, so the pointer need
  // not be kept; the host stays empty here.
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
  DescriptionGoodsPanel->contentLayout()->addWidget(
      new QLabel(QStringLiteral("Перейти на наш сайт"), DescriptionGoodsPanel->content()));
  Label2 = named(new QLabel(DescriptionGoodsPanel->content()), "Label2");
  Label2->setCursor(Qt::PointingHandCursor);
  QPalette lp = Label2->palette();
  lp.setColor(QPalette::WindowText, Qt::blue);
  Label2->setPalette(lp);
  DescriptionGoodsPanel->contentLayout()->addWidget(Label2);
  // The stretch of 1 gives this panel the height that the two panels above it leave free.
  leftLay->addWidget(DescriptionGoodsPanel, 1);
  outer->addWidget(left);

  // The right side: order note, export, import, notices, filter, grid.
  auto* right = new QWidget(this);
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
  // redLabel has already made StockLabel bold at this point, so the room is measured with the
  // wider letters.
  notices->addWidget(new LabelRoom(StockLabel, QString::fromUtf8(PriceModel::kStockText), right));
  top->addLayout(notices, 1);
  rl->addLayout(top);
  auto* filter = new QHBoxLayout;
  filter->addWidget(new QLabel(QStringLiteral("Фильтр прайса"), right));
  FiltrEdit = named(new QLineEdit(right), "FiltrEdit");
  filter->addWidget(FiltrEdit, 1);
  rl->addLayout(filter);
  PriceTableEh = named(new QTableView(right), "PriceTableEh");
  PriceTableEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  PriceTableEh->setSelectionMode(QAbstractItemView::SingleSelection);
  // The vertical header sets the height of the rows even while it is hidden; setGridFontSize later
  // replaces these 18 pixels.
  PriceTableEh->verticalHeader()->setDefaultSectionSize(18);
  PriceTableEh->verticalHeader()->hide();
  rl->addWidget(PriceTableEh, 1);
  outer->addWidget(right, 1);

  // The type-ahead box floats over the grid, 113 pixels above the window's
  // bottom; Timer3 hides it two seconds after the last key.
  FiltrTuneEdit = named(new QLineEdit(this), "FiltrTuneEdit");
  // The box is in no layout, so placeTypeAhead has to position it. As a child of the tab created
  // after the left and right sides, it is stacked above them.
  FiltrTuneEdit->setFixedWidth(200);
  FiltrTuneEdit->hide();
  Timer3 = named(new QTimer(this), "Timer3");
  // The timer repeats by default; Timer3Timer stops it, so one start hides the box once.
  Timer3->setInterval(2000);

  connect(Timer3, &QTimer::timeout, this, &PriceTab::Timer3Timer);
  // The panel is opened again as soon as it reports being collapsed, so the exchange buttons and
  // the progress bar stay in view.
  connect(ControlPanel, &CategoryPanel::collapsed, this, &PriceTab::ControlPanelCollapse);
  connect(PriceUpdateButton, &QPushButton::clicked, this, &PriceTab::PriceUpdateButtonClick);
  connect(PriceExportButton, &QPushButton::clicked, this, &PriceTab::PriceExportButtonClick);
  Label2->installEventFilter(this);
  // The controller receives the tab itself, so this stays below the creation of the widgets it may
  // reach, the grid and FiltrTuneEdit among them.
  priceGrid = new PriceGridController(*this);

  // The morning's work from the keyboard: Tab leaves the grid, the main
  // buttons have keys, Enter or Down in the filter goes on to the grid.
  startFocus = PriceTableEh;
  leaveOnTab(PriceTableEh);
  // Otherwise Tab would be typed into the note as a character instead of moving on.
  MoreInfoMemo->setTabChangesFocus(true);
  giveKeys(PriceUpdateButton, {QKeySequence(Qt::Key_F5)});
  giveKeys(GetBillButton, {QKeySequence(Qt::Key_F6)});
  giveKeys(GetRejectionButton, {QKeySequence(Qt::Key_F7)});
  giveKeys(OrderNowButton, {QKeySequence(Qt::Key_F8)});
  // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are given.
  giveKeys(SendOrderButton, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  FiltrEdit->setToolTip(QStringLiteral("Часть названия; Enter или стрелка вниз — к прайсу"));
  FiltrEdit->installEventFilter(this);
}

// The base classes delete the child widgets after this body, so the controller goes while the grid
// still exists.
PriceTab::~PriceTab() { shutDown(); }

// May be called more than once: after the first call the pointer is null and the later ones, the
// destructor's included, do nothing.
void PriceTab::shutDown() {
  if (!priceGrid) return;
  delete priceGrid;
  priceGrid = nullptr;
}

void PriceTab::PriceUpdateButtonClick() {
  guarded([&] {
    CancellableWork exchange(ctx.port);
    PriceUpdateOptions options;
    // Calling an empty std::function throws, so an unset hook is tested first and counts as "no".
    // refreshOrderView below is tested only when the update calls it, so it may be set later.
    options.updateCheck = updateCheck && updateCheck();
    options.startProgramUpdate = startProgramUpdate;
    options.refreshPriceGrid = [this] {
      RefreshPriceGrid();
      PriceTableEh->setFocus();
    };
    options.refreshOrderView = [this] {
      if (refreshOrderView) refreshOrderView();
    };
    UpdatePriceList(ctx, options);
  });
  // Kept outside the lambda, so an update that ends early inside it does not skip this line,
  // provided guarded returns.
  PriceUpdateButton->setEnabled(true);
}

void PriceTab::PriceExportButtonClick() {
  guarded([&] { ExportPriceList(ctx); });
}

void PriceTab::RefreshPriceGrid() {
  if (priceGrid) priceGrid->RefreshPriceGrid();
}

void PriceTab::formShow() {
  PriceTableEh->setFocus();
  // The window shows the first rows of a long list at once.
  if (priceGrid) priceGrid->StartPriceGrid();
  // The site is read from the supplier on every show. The tooltip holds the address that
  // Label2Click opens, so both are set together.
  Label2->setText(ctx.supplier.supplierSiteUrl);
  Label2->setToolTip(ctx.supplier.supplierSiteUrl);
}

void PriceTab::layoutGrids() {
  if (priceGrid) priceGrid->LayoutColumns();
}

void PriceTab::Timer3Timer() {
  FiltrTuneEdit->clear();
  FiltrTuneEdit->hide();
  Timer3->stop();
}

void PriceTab::ControlPanelCollapse() { ControlPanel->setCollapsed(false); }

void PriceTab::Label2Click() {
  // Before the first formShow the tooltip is empty and a click does nothing. fromUserInput also
  // accepts an address typed without its scheme.
  const QString url = Label2->toolTip();
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

void PriceTab::setGridFontSize(int points) {
  QFont f = PriceTableEh->font();
  f.setPointSize(points);
  PriceTableEh->setFont(f);
  // At the larger fonts a row takes two lines of the name rather than cut it.
  const int lines = points >= kTwoLineFontSize ? 2 : 1;
  // With a font 22 pixels high, 14 points give 2 * 22 + 4 = 48 pixels a row; at 13 points and 20
  // pixels it is 1 * 20 + 4 = 24.
  PriceTableEh->verticalHeader()->setDefaultSectionSize(lines * QFontMetrics(f).height() + 4);
  // Taller rows: the product the pharmacist is on stays in sight.
  if (PriceTableEh->currentIndex().isValid()) PriceTableEh->scrollTo(PriceTableEh->currentIndex());
}

bool PriceTab::eventFilter(QObject* watched, QEvent* event) {
  // QLabel has no clicked signal, so the release of a mouse button over it stands in for one.
  if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
    Label2Click();
    return true;
  }
  if (watched == FiltrEdit && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // The keypad modifier is left out of the test on purpose of the keypad's Enter, which carries
    // it. Ctrl with Enter is not taken here, as it belongs to SendOrderButton.
    const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Down)) {
      PriceTableEh->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return MainTab::eventFilter(watched, event);
}

void PriceTab::resizeEvent(QResizeEvent* e) {
  MainTab::resizeEvent(e);
  placeTypeAhead();
}

void PriceTab::placeTypeAhead() {
  // The type-ahead box keeps 113 pixels above the window's bottom.
  QWidget* top = window();
  // The height is counted in the window and then mapped into the tab, the box's parent. In a
  // window 700 high the box is at 587; if the tab begins 60 lower than the window, that is 527 in
  // the tab.
  const QPoint inTab = mapFrom(top, QPoint(0, top->height() - 113));
  // The x is 8 pixels inside the grid. Before the first layout the grid may still be at 0, and the
  // lower bound of 240 keeps the box off the left panel.
  FiltrTuneEdit->move(std::max(PriceTableEh->mapTo(this, QPoint(0, 0)).x() + 8, 240), inTab.y());
}

}  // namespace lomerin
