/*
 * Shows the current order in a modal grid and turns the digits typed there into quantities in the
 * database. A key press goes from eventFilter to ZakazNowEhKeyDown, which writes the line through
 * ctx.db and calls RefreshOrderView to read the order back into the view. OrderViewModel keeps no
 * rows of its own: it reads the same view by reference, so a change of the view has to be followed
 * by reload() and updateFooter(). The typing state carries over that rebuild only because
 * restoring_ is set around it.
 */
#include "orders/ui/TOrderForm.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/Formats.h"
#include "core/ui/GridColumns.h"
#include "core/ui/GridHeader.h"
#include "core/ui/MainTab.h"
#include "core/Money.h"
#include "price/PriceModel.h"
#include "price/ui/NameIconDelegate.h"

namespace lomerin {

namespace {

// Model column numbers. The order has to match the titles in OrderViewModel::title, and the count
// has to equal kColumns.
enum Column { Code, Name, Producer, Expiration, Balance, Price, Quantity, Summ, Limit, Prepacking, Cold, PriceBs, Mark, Deficit };

QLabel* legend(const QString& text, QColor color, QWidget* parent, const char* name) {
  auto* l = named(new QLabel(text, parent), name);
  // A label doesn't paint its Window colour by itself; without this the palette set below would
  // not show.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, color);
  l->setPalette(p);
  l->setContentsMargins(4, 2, 4, 2);
  return l;
}

qint64 steadyMs() {
  // Started by the first call and kept for the run, so only differences between two readings mean
  // anything.
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t.elapsed();
}

}  // namespace

// Doesn't check the column, so callers pass 0 to kColumns - 1; headerData tests the section first.
QString OrderViewModel::title(int column) {
  static const char* titles[kColumns] = {"Код",     "Наименование", "Производитель", "Годен",  "Остаток",
                                         "Цена",    "Колво",        "Сумма",         "Мин\\заказ", "Фасовка",
                                         "Холод",   "ЦенаБС",       "mark",          "deficit"};
  return QString::fromUtf8(titles[column]);
}

// RefreshOrderView turns a 0 from here into a hidden column, which leaves six of the fourteen on
// screen, 685 pixels in all.
int OrderViewModel::width(int column) {
  switch (column) {
    case Name:
      return 435;
    case Expiration:
    case Balance:
    case Price:
    case Quantity:
    case Summ:
      return 50;
    default:
      return 0;
  }
}

bool OrderViewModel::bold(int column) { return column == Price || column == Summ; }

int OrderViewModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a cell has no child rows, so a valid parent gives 0.
  return parent.isValid() ? 0 : int(view_.lines().size());
}

int OrderViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant OrderViewModel::data(const QModelIndex& index, int role) const {
  // The view can already hold fewer lines than the grid knows of, between view.refresh and
  // reload(). An index past the end then gets an empty value instead of reading outside the
  // vector.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const OrderLine& l = view_.lines()[size_t(index.row())];
  if (role == Qt::BackgroundRole) {
    // A colour of 0 means the line has none of its own, and the empty value leaves the grid's
    // usual background.
    const quint32 c = orderLineColor(l);
    return c ? QVariant(QColor::fromRgba(c)) : QVariant();
  }
  if (role == Qt::FontRole) {
    if (!bold(index.column())) return {};
    QFont f;
    f.setBold(true);
    return f;
  }
  if (role == PriceModel::NameIconsRole && index.column() == Name)
    return int(l.deficit == 1 ? (l.mark == 1 ? NameIcons::DeficitAndMark : NameIcons::Deficit)
                              : (l.mark == 1 ? NameIcons::Mark : NameIcons::None));
  // The tooltip repeats the cell's text, so a value cut off by a narrow column can still be read.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case Code: return l.code;
    case Name: return l.name;
    case Producer: return l.producer;
    case Expiration: return l.expiration;
    case Balance: return l.balance;
    case Price: return formatMoneyText(l.price);
    // A line without a quantity gives an empty cell, which keeps it apart from a stored 0; the sum
    // below works the same way.
    case Quantity: return l.quantity ? QString::number(*l.quantity) : QString();
    case Summ: return l.summ ? formatMoney(*l.summ) : QString();
    case Limit: return l.limit;
    case Prepacking: return l.prepacking;
    case Cold: return l.cold;
    case PriceBs: return formatMoney(l.pricebs);
    case Mark: return l.mark;
    case Deficit: return l.deficit;
    default: return {};
  }
}

QVariant OrderViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;  // row numbers
  return section >= 0 && section < kColumns ? title(section) : QVariant();
}

TOrderForm::TOrderForm(ClientContext& context, QWidget* parent) : QDialog(parent), ctx(context) {
  setObjectName(QStringLiteral("OrderForm"));
  setWindowTitle(QStringLiteral("Текущий заказ"));
  setMinimumWidth(744);
  resize(900, 500);
  clock = steadyMs;

  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  ColdLegend = legend(QStringLiteral("Требует холода"), QColor(0, 191, 255), this, "ColdLegend");
  LimitLegend = legend(QStringLiteral("Количество меньше лимита"), QColor(237, 118, 14), this, "LimitLegend");
  QuantityLegend = legend(QStringLiteral("Не указно количество"), QColor(Qt::red), this, "QuantityLegend");
  MarkPicture = named(new QLabel(this), "MarkPicture");
  MarkLegend = named(new QLabel(QStringLiteral("Маркированный товар"), this), "MarkLegend");
  for (QWidget* w : std::initializer_list<QWidget*>{ColdLegend, LimitLegend, QuantityLegend, MarkPicture, MarkLegend})
    top->addWidget(w);
  top->addStretch();
  lay->addLayout(top);

  ZakazNowEh = named(new QTableView(this), "ZakazNowEh");
  model = new OrderViewModel(view, this);
  ZakazNowEh->setModel(model);
  // The grid doesn't take ownership of a delegate set this way; the parent passed here is what
  // deletes it.
  ZakazNowEh->setItemDelegateForColumn(Name, new NameIconDelegate(ZakazNowEh));
  ZakazNowEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  ZakazNowEh->setSelectionMode(QAbstractItemView::SingleSelection);
  ZakazNowEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ZakazNowEh->verticalHeader()->setVisible(true);
  ZakazNowEh->installEventFilter(this);
  useGridHeader(ZakazNowEh);
  lay->addWidget(ZakazNowEh, 1);

  // "Итого:" under the name, the sums under Колво and Сумма.
  footer = named(new GridFooter(ZakazNowEh, this), "ZakazNowFooter");
  FooterTitle = named(footer->label(Name), "FooterTitle");
  footer->setText(Name, QStringLiteral("Итого:"), Qt::AlignCenter);
  FooterQuantity = named(footer->label(Quantity), "FooterQuantity");
  FooterSumm = named(footer->label(Summ), "FooterSumm");
  lay->addWidget(footer);
  // The Part's widths to start from: the name gives up room to the values.
  columnFitter = new GridColumnFitter(ZakazNowEh);
  columnFitter->setFooterTexts([this](int c) { return footer->text(c); }, [this] { return footer->font(); });

  auto* buttons = new QHBoxLayout;
  Button1 = named(new QPushButton(QStringLiteral("Очистить все"), this), "Button1");
  OrderNowPrintButton = named(new QPushButton(QStringLiteral("Печать"), this), "OrderNowPrintButton");
  buttons->addWidget(Button1);
  buttons->addStretch();
  buttons->addWidget(OrderNowPrintButton);
  lay->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TOrderForm::Button1Click);
  // Another row or cell ends the number being typed: the next digit there
  // starts a new quantity instead of running on from this one.
  connect(ZakazNowEh->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex& was) {
            if (!restoring_ && now != was) typing_.stop();
          });
  // In a dialog Enter can press an auto-default button, and here that could be the one that clears
  // the order.
  Button1->setAutoDefault(false);
  OrderNowPrintButton->setAutoDefault(false);
}

// The order of steps matters: the model is reset only after the view has its new lines, and the
// row is chosen last because the reset drops the current index.
void TOrderForm::RefreshOrderView(const QString& code) {
  view.refresh(ctx.db, groupFilter ? groupFilter() : QString());
  model->reload();
  updateFooter();
  // The column set is laid out anew each time.
  std::vector<GridColumn> layout;
  for (int c = 0; c < OrderViewModel::kColumns; ++c) {
    const int w = OrderViewModel::width(c);
    if (w == 0)
      layout.push_back(hiddenColumn());
    else if (c == Name)
      layout.push_back(textColumn(0, w));
    else
      layout.push_back(wholeColumn(0, w, OrderViewModel::bold(c)));
  }
  columnFitter->invalidate();
  columnFitter->setColumns(std::move(layout));
  if (!code.isEmpty() && code != u"0") {
    const int row = view.rowOfCode(code);
    // A code that isn't among the lines shown leaves the current row alone.
    if (row >= 0) setCurrentRow(row);
  }
}

void TOrderForm::updateFooter() {
  FooterQuantity->setText(QString::number(view.totalQuantity()));
  FooterSumm->setText(formatMoney(view.totalSumm()));
}

int TOrderForm::currentRow() const { return ZakazNowEh->currentIndex().isValid() ? ZakazNowEh->currentIndex().row() : -1; }

// Rows outside the model are ignored, including the -1 that arises for an empty order. The current
// column is kept; with no current cell it falls back to Name, since column 0 is hidden.
void TOrderForm::setCurrentRow(int row) {
  if (row < 0 || row >= model->rowCount()) return;
  const int column = ZakazNowEh->currentIndex().isValid() ? ZakazNowEh->currentIndex().column() : Name;
  ZakazNowEh->setCurrentIndex(model->index(row, column));
}

void TOrderForm::openModal() {
  if (modalRunner)
    modalRunner();
  else
    exec();
}

void TOrderForm::ZakazNowEhKeyDown(int key) {
  // Tested before the check for an empty order, so these keys close the window even with nothing
  // in it. Escape accepts as well: quantities are written as they are typed, so there is nothing
  // to cancel.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    accept();
    return;
  }
  if (view.isEmpty()) return;
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
  if (!digit && key != Qt::Key_Delete && key != Qt::Key_Backspace) return;
  // With no current cell the key applies to the first line.
  const int row = std::max(currentRow(), 0);
  if (row >= int(view.lines().size())) return;
  const OrderLine line = view.lines()[size_t(row)];
  // The text returned is what the new digit is appended to. If it is "2", key 5 writes "25"; if it
  // is empty, the same key writes "5" and begins a new number.
  QString text = typing_.startKey(clock(), line.rowId, line.quantity ? QString::number(*line.quantity) : QString());
  // The quantity a line had before it was first typed on: the send asks
  // about a number that grew tenfold from it.
  if (digit && text.isEmpty() && line.quantity && *line.quantity > 0) view.typedFrom().emplace(line.rowId, *line.quantity);
  runGuarded(ctx, [&] {
    if (digit)
      setLineQuantity(ctx.db, line.rowId, text + QChar(u'0' + (key - Qt::Key_0)), line.price);
    else if (clearOrRemoveLine(ctx.db, line.rowId))
      view.typedFrom().erase(line.rowId);
  });
  // Rebuilding the view moves the current index; the number goes on only
  // while the pharmacist stays on the line.
  restoring_ = true;
  RefreshOrderView(QStringLiteral("0"));
  // Removing the last line leaves its row number one too high: row 4 of five lines becomes min(4,
  // 3) = 3. When the only line goes, the result is -1 and setCurrentRow does nothing.
  setCurrentRow(std::min(row, model->rowCount() - 1));
  restoring_ = false;
}

// A "no" leaves the lambda before anything is touched. Otherwise the database is cleared first,
// then the view is emptied directly rather than read again, and the grid and totals follow it.
void TOrderForm::Button1Click() {
  runGuarded(ctx, [&] {
    if (!ctx.port->askYesNo(QStringLiteral("Вы действительно хотите удалить все позиции из заказа?"))) return;
    clearCurrentOrder(ctx.db);
    view.clear();
    model->reload();
    updateFooter();
  });
}

void TOrderForm::FormShow() {
  // The event filter sees only the grid's keys, so typing a quantity works at once only if the
  // grid has the focus.
  ZakazNowEh->setFocus();
  MarkPicture->setPixmap(nameIconPicture(0));
}

void TOrderForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The window is reused, so the focus is set at each showing and not once in the constructor.
  FormShow();
}

// Accepting, rejecting and the title bar's close button all end up here. The number being typed is
// ended so that it can't run on at the next opening, and closed() is called after the base class
// has hidden the window.
void TOrderForm::done(int r) {
  typing_.stop();
  QDialog::done(r);
  if (closed) closed();
}

bool TOrderForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ZakazNowEh && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // These are the keys ZakazNowEhKeyDown acts on, so a key added there must be added here too.
    // Returning true keeps them from the table, which would otherwise use typed digits to search
    // its rows; arrows and the rest pass through.
    const bool handled = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
                         (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Delete || key == Qt::Key_Backspace;
    if (handled) {
      ZakazNowEhKeyDown(key);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace lomerin
