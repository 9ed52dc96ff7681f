/*
 * Runs the order history in one grid whose model alternates between the orders of a period and the
 * lines of one order. RefreshOrderList loads the orders into list_ and returns the tab to the
 * list; a double click or Enter stores the row in listRow_ and refills the same model with lines,
 * while list_ stays behind so that the buttons still find their order. The actions work on
 * currentOrderNumber and reload the list after a change. Hooks such as openCurrentOrder are
 * optional and tested before each call. A small panel with the choice of import format is built
 * here too.
 */
#include "orders/ui/OrdersTab.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/ui/Keys.h"
#include "core/Formats.h"
#include "core/ui/GridHeader.h"
#include "core/Money.h"
#include "orders/OrderImport.h"

namespace lomerin {

namespace {

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

// Items are editable by default, so this is switched off for each cell. The model the item is
// appended to owns it.
QStandardItem* item(const QString& text) {
  auto* i = new QStandardItem(text);
  i->setEditable(false);
  return i;
}

}  // namespace

OrdersTab::OrdersTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet2"), QStringLiteral("OrdersDateTimeStart"),
                QStringLiteral("OrdersDateTimeEnd"), parent) {
  // The base class has created both date edits; these members are further names for the same
  // widgets.
  OrdersDateTimeStart = periodStart;
  OrdersDateTimeEnd = periodEnd;
  // The cast is unchecked: the base class must have given body a QVBoxLayout.
  auto* lay = static_cast<QVBoxLayout*>(body->layout());
  auto* buttons = new QHBoxLayout;
  ReSendOrderButton = button("ReSendOrderButton", QStringLiteral("Отправить"), body);
  ChangeOrderButton = button("ChangeOrderButton", QStringLiteral("Изменить"), body);
  DeleteOrderButton = button("DeleteOrderButton", QStringLiteral("Удалить"), body);
  BackOrderButton = button("BackOrderButton", QStringLiteral("Назад"), body);
  PrintOrderButton = button("PrintOrderButton", QStringLiteral("Печать"), body);
  ImportOrderButton = button("ImportOrderButton", QStringLiteral("Импорт"), body);
  for (QPushButton* b : {ReSendOrderButton, ChangeOrderButton, DeleteOrderButton, BackOrderButton, PrintOrderButton})
    buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(ImportOrderButton);
  lay->addLayout(buttons);

  ZakazyTableEh = named(new QTableView(body), "ZakazyTableEh");
  gridModel = new QStandardItemModel(this);
  ZakazyTableEh->setModel(gridModel);
  ZakazyTableEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  startFocus = ZakazyTableEh;
  leaveOnTab(ZakazyTableEh);  // Tab goes on to the next control
  ZakazyTableEh->setSelectionMode(QAbstractItemView::SingleSelection);
  ZakazyTableEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Enter and Esc in the grid reach the tab through eventFilter, not through signals of the view.
  ZakazyTableEh->installEventFilter(this);
  useGridHeader(ZakazyTableEh);
  columnFitter = new GridColumnFitter(ZakazyTableEh);
  lay->addWidget(ZakazyTableEh, 1);
  footer = named(new GridFooter(ZakazyTableEh, body), "ZakazyFooter");
  FooterTitle = named(footer->label(1), "ZakazyFooterTitle");
  FooterTitle->setAlignment(Qt::AlignCenter);
  FooterQuantity = named(footer->label(3), "ZakazyFooterQuantity");
  FooterSumm = named(footer->label(4), "ZakazyFooterSumm");
  // The fitter gets callbacks rather than texts, because the totals change and move to other
  // columns whenever the grid switches between orders and lines.
  columnFitter->setFooterTexts([this](int c) { return footer->text(c); }, [this] { return footer->font(); });
  lay->addWidget(footer);

  // Qt tells the main Return key from the keypad's Enter, so both are bound.
  giveKeys(ReSendOrderButton, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  giveKeys(PrintOrderButton, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  // A new period also leaves the lines of an order, since RefreshOrderList ends in list mode.
  connect(this, &PeriodTab::periodChanged, this, [this] { guarded([&] { RefreshOrderList(); }); });
  connect(ZakazyTableEh, &QTableView::doubleClicked, this, [this] { ZakazyTableEhDblClick(); });
  connect(ReSendOrderButton, &QPushButton::clicked, this, &OrdersTab::ReSendOrderButtonClick);
  connect(ChangeOrderButton, &QPushButton::clicked, this, &OrdersTab::ChangeOrderButtonClick);
  connect(DeleteOrderButton, &QPushButton::clicked, this, &OrdersTab::DeleteOrderButtonClick);
  connect(BackOrderButton, &QPushButton::clicked, this, &OrdersTab::BackOrderButtonClick);
  connect(ImportOrderButton, &QPushButton::clicked, this, &OrdersTab::ImportOrderButtonClick);
}

int OrdersTab::currentOrderNumber() const {
  const int row = linesMode ? listRow_ : (ZakazyTableEh->currentIndex().isValid() ? ZakazyTableEh->currentIndex().row() : -1);
  // Covers an empty list and a missing selection; the callers treat 0 as "do nothing".
  if (row < 0 || row >= int(list_.size())) return 0;
  return list_[size_t(row)].id;
}

void OrdersTab::RefreshOrderList() {
  // Without an open database the grid, list_ and the mode stay as they were.
  if (!ctx.db.isOpen()) return;
  list_ = orderList(ctx.db, OrdersDateTimeStart->date(), OrdersDateTimeEnd->date());
  // clear() removes the headers along with the rows, so the labels are set again at each refill.
  gridModel->clear();
  gridModel->setHorizontalHeaderLabels(
      {QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Колво"),
       QStringLiteral("Сумма"), QStringLiteral("Статус"), QStringLiteral("ДопУсл"), QStringLiteral("guid")});
  qint64 quantity = 0;
  Money summ;
  for (const OrderListRow& r : list_) {
    gridModel->appendRow({item(QString::number(r.id)), item(displayDate(r.date)), item(r.time),
                          item(QString::number(r.quantity)), item(formatMoney(r.summ)), item(r.status),
                          item(r.message), item(r.guid)});
    quantity += r.quantity;
    summ += Money::fromDouble(r.summ);
  }
  // №, Дата, Время, Колво (the grid's default width), Сумма, Статус, ДопУсл, guid (hidden).
  // The status ("Повтор!" and its stamp) is read whole; the note gives way.
  setColumnLayout({20, 50, 50, 50, 50, 50, 100, 0}, {6}, {1, 3, 4});
  // The layout and the footer only when there are orders.
  if (!list_.empty()) {
    FooterTitle->setText(QStringLiteral("Итого:"));
    FooterQuantity->setText(QString::number(quantity));
    FooterSumm->setText(summ.toString());
    applyWidths();
    // A current row is set at once so that the buttons have an order to work on. After a reload or
    // a return from the lines this is the first order, not the one selected before.
    ZakazyTableEh->setCurrentIndex(gridModel->index(0, 1));
  } else {
    FooterTitle->clear();
    FooterQuantity->clear();
    FooterSumm->clear();
  }
  // The grid shows the list again: the actions work on its current row.
  listRow_ = -1;
  linesMode = false;
}

void OrdersTab::showLines(int orderNumber) {
  // Read before the grid is cleared: if the query throws, the rows on screen remain.
  const std::vector<OrderHistoryLine> lines = orderLines(ctx.db, orderNumber);
  gridModel->clear();
  gridModel->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Код"), QStringLiteral("Наименование"),
                                        QStringLiteral("Производитель"), QStringLiteral("Годен"), QStringLiteral("Цена"),
                                        QStringLiteral("Колво"), QStringLiteral("Сумма"), QStringLiteral("Остаток"),
                                        QStringLiteral("Фасовка"), QStringLiteral("Мин\\заказ")});
  qint64 quantity = 0;
  Money summ;
  for (const OrderHistoryLine& l : lines) {
    // Quantity and sum may be absent; such a cell stays empty and adds nothing to the totals.
    gridModel->appendRow({item(QString::number(l.id)), item(l.code), item(l.name), item(l.producer), item(l.expiration),
                          item(formatMoneyText(l.price)), item(l.quantity ? QString::number(*l.quantity) : QString()),
                          item(l.summ ? formatMoney(*l.summ) : QString()), item(l.balance), item(l.prepacking),
                          item(l.lim)});
    quantity += l.quantity.value_or(0);
    if (l.summ) summ += Money::fromDouble(*l.summ);
  }
  // №, Код, Наименование, Производитель, Годен, Цена, Колво, Сумма; the rest hidden.
  setColumnLayout({0, 10, 50, 50, 10, 10, 10, 10, 0, 0, 0}, {2, 3}, {2, 6, 7});
  FooterTitle->setText(QStringLiteral("Итого:"));
  FooterQuantity->setText(QString::number(quantity));
  FooterSumm->setText(summ.toString());
  applyWidths();
}

void OrdersTab::setColumnLayout(const std::vector<int>& proportions, const std::vector<int>& texts,
                          const std::array<int, 3>& sums) {
  // The grid fits its columns to its width: the widths are proportions.
  int sum = 0;
  // The proportions need not add up to 100. The list's sum is 370, so its note column gets
  // 100/370, about 0.27 of the width; in the lines the sum is 150 and a name column gets 50/150, a
  // third.
  for (int w : proportions) sum += w;
  columns_.clear();
  for (int c = 0; c < int(proportions.size()); ++c) {
    const double share = double(proportions[size_t(c)]) / sum;
    // Zero is tested first, so a column of proportion 0 is hidden even if `texts` names it.
    if (proportions[size_t(c)] == 0)
      columns_.push_back(hiddenColumn());
    else if (std::find(texts.begin(), texts.end(), c) != texts.end())
      columns_.push_back(textColumn(share));
    else
      columns_.push_back(wholeColumn(share));
  }
  // The same three labels serve both layouts: the quantity total stands under column 3 in the list
  // and under column 6 in the lines.
  footer->setColumn(FooterTitle, sums[0]);
  footer->setColumn(FooterQuantity, sums[1]);
  footer->setColumn(FooterSumm, sums[2]);
}

void OrdersTab::applyWidths() {
  // The contents have just changed, so the widths measured for the old rows are dropped before the
  // columns are set.
  columnFitter->invalidate();
  columnFitter->setColumns(columns_);
}

void OrdersTab::ZakazyTableEhDblClick() {
  guarded([&] {
    linesMode = true;
    if (list_.empty()) return;
    // The row is taken only when none is remembered. A second double click, now on a line,
    // therefore keeps the open order instead of using the line's row number as an index into
    // list_.
    if (listRow_ < 0) listRow_ = ZakazyTableEh->currentIndex().isValid() ? ZakazyTableEh->currentIndex().row() : 0;
    const int number = currentOrderNumber();
    if (number > 0) showLines(number);
  });
}

void OrdersTab::BackOrderButtonClick() {
  guarded([&] {
    // Reloading doubles as going back, because it fills the grid with orders and resets listRow_
    // and linesMode.
    RefreshOrderList();
  });
}

void OrdersTab::ReSendOrderButtonClick() {
  guarded([&] {
    const int number = currentOrderNumber();
    if (number <= 0) return;
    // The question needs the whole record, not just the number. The iterator is valid only until
    // RefreshOrderList replaces list_; `number` is a copy and outlives that.
    const auto row = std::find_if(list_.begin(), list_.end(), [&](const OrderListRow& r) { return r.id == number; });
    if (row == list_.end() || !ctx.port->askYesNo(resendQuestion(*row))) return;
    // Created after the question is answered, and alive until the block ends, so it spans the
    // sending and the reload.
    CancellableWork exchange(ctx.port);
    // The list shows "Повтор!" while "Заявка отправлена!!!" is on screen.
    if (!ResendOrder(ctx, number, [this] { RefreshOrderList(); })) RefreshOrderList();
  });
}

void OrdersTab::ChangeOrderButtonClick() {
  guarded([&] {
    const int number = currentOrderNumber();
    if (number > 0 &&
        ctx.port->askYesNo(QStringLiteral("При редактировании текущий заказ будет перемещен в новый заказ для "
                                          "последующей отправки! Продолжить?"))) {
      // The list is reloaded before the hook runs, so the history is already up to date behind the
      // order window.
      TakeOrderBack(ctx.db, number);
      RefreshOrderList();
      if (openCurrentOrder) openCurrentOrder();
    }
  });
  // A separate guarded call: the price grid is refreshed also when no order was selected or the
  // question was answered with no.
  guarded([&] {
    if (refreshPriceGrid) refreshPriceGrid();
  });
}

void OrdersTab::DeleteOrderButtonClick() {
  guarded([&] {
    const int number = currentOrderNumber();
    // Checked before the question, so nothing is asked when there is no order to delete.
    if (number <= 0) return;
    if (!ctx.port->askYesNo(QStringLiteral("Текущий заказ будет безвозвратно удален! Продолжить?"))) return;
    DeleteOrder(ctx.db, number);
    RefreshOrderList();
  });
}

void OrdersTab::ImportOrderButtonClick() {
  guarded([&] {
    // The combo box index is cast straight to the enum, so the order of the items in
    // ImportFormatPanel and the values of OrderImportFormat must agree. Without the hook index 0
    // is used.
    const auto format = OrderImportFormat(importType ? importType() : 0);
    if (format == OrderImportFormat::Dbf) return;
    const bool excel = format == OrderImportFormat::Excel;
    const QString path = ctx.port->chooseOpenFile(
        QStringLiteral("Импорт заявки"), ctx.workingFolder,
        excel ? QStringLiteral("Таблица Excel (*.xls)") : QStringLiteral("Текстовый формат (*.txt)"));
    if (path.isEmpty()) return;
    // For Excel the price tab is brought up before the import starts, whatever its result.
    if (excel && showPriceTab) showPriceTab();
    if (!ImportOrderFile(ctx, format, path).imported) return;
    if (openCurrentOrder) openCurrentOrder();
    // The order window is modal, so for a text import the price grid is refreshed after that
    // window has closed.
    if (!excel && refreshPriceGrid) refreshPriceGrid();
  });
}

void OrdersTab::tabShown() {
  guarded([&] {
    RefreshOrderList();
  });
}

void OrdersTab::layoutGrids() {
  // Before the first fill there are no columns to lay out, and an empty grid is left alone. Only
  // the grid's width has changed here, so the measured contents are kept and not invalidated.
  if (!columns_.empty() && gridModel->rowCount() > 0) columnFitter->setColumns(columns_);
}

void OrdersTab::resizeEvent(QResizeEvent* e) {
  PeriodTab::resizeEvent(e);
  layoutGrids();
}

bool OrdersTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ZakazyTableEh && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    const int key = k->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      // Acted on when the key is released, as the grid's key-up handler did;
      // only a key pressed in the grid (Esc closing a window over the grid
      // is released here too).
      if (event->type() == QEvent::KeyPress && !k->isAutoRepeat()) pressedKey_ = key;
      // Auto-repeat is ignored on both sides, so holding Enter opens the order once. The release
      // must be of the same key as the remembered press, which is then forgotten.
      if (event->type() == QEvent::KeyRelease && !k->isAutoRepeat() && pressedKey_ == key) {
        pressedKey_ = 0;
        if (key == Qt::Key_Escape)
          BackOrderButtonClick();
        else
          ZakazyTableEhDblClick();
      }
      // Enter and Esc are consumed even when nothing was done, so neither the view nor a parent
      // widget reacts to them as well.
      return true;
    }
  }
  return PeriodTab::eventFilter(watched, event);
}

ImportFormatPanel::ImportFormatPanel(ClientContext& context, QWidget* parent)
    : MainTab(context, QStringLiteral("ImportFormatPanelHost"), parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  box = named(new QGroupBox(QStringLiteral("Формат импорта заявок"), this), "ImportFormatPanel");
  auto* bl = new QVBoxLayout(box);
  ImportType = named(new QComboBox(box), "ImportType");
  // The position of an item is its meaning: the index is what OrdersTab turns into
  // OrderImportFormat, so a new format cannot simply be inserted between the others.
  ImportType->addItems({QStringLiteral("Текстовый формат (*.txt)"), QStringLiteral("Табличный формат (*.dbf)"),
                        QStringLiteral("Таблица Excel (*.xls)")});
  ImportType->setCurrentIndex(0);
  bl->addWidget(ImportType);
  outer->addWidget(box);
}

}  // namespace lomerin
