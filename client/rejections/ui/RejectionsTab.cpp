/*
 * Shows the stored rejections in one grid that switches between the documents of a period and the
 * lines of one document. RejectionModel holds one of the two lists at a time, and the tab keeps a
 * flag of its own beside it. A double click loads the lines and sets the flag; the back button
 * clears it and has TabSheet6Show load the list again. Each switch is followed by layoutGrids,
 * because the two views have different columns. The download itself is left to GetRejections.
 */
#include "rejections/ui/RejectionsTab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLayout>
#include <cmath>

#include "core/ui/Keys.h"
#include "core/Formats.h"
#include "core/ui/GridColumns.h"
#include "core/ui/GridHeader.h"

namespace lomerin {

namespace {

// An entry's place in kDetailColumns is the model's column number, so its order must agree with
// the switch in RejectionModel::data.
struct DetailColumn {
  const char* title;
  double share;  // of the grid's width; 0: hidden
  bool text;     // a name, sharing the room; the others hold values never cut
};
// The lines of a document, in the order of the table's columns.
const DetailColumn kDetailColumns[] = {
    {"Документ", 0.06, false},
    {"Код товара", 0.055, false},
    {"Дата", 0.055, false},
    {"Наименование товара", 0.29, true},
    {"Производитель", 0.2, true},
    {"Серия", 0.04, false},
    {"Цена", 0.04, false},
    {"Отказанное количество", 0.06, false},
    {"Заказанное количество", 0.06, false},
    {"Поставщик", 0, false},
    {"Отказ на сумму", 0.06, false},
    {"Сумма заказа", 0.04, false},
};
constexpr int kDetailCount = int(std::size(kDetailColumns));
const char* const kListColumns[] = {"Документ", "Дата", "Поставщик"};
// Must stay the index of "Поставщик" in kDetailColumns; data() uses it to leave that text out of
// the right-aligned columns.
constexpr int kProducerColumn = 9;

}  // namespace

// rowCount and columnCount both depend on detail_, so the flag and the lists change together
// inside one model reset; otherwise the view could ask for cells of the other list.
void RejectionModel::showDocuments(QList<RejectionDocument> docs) {
  beginResetModel();
  detail_ = false;
  docs_ = std::move(docs);
  lines_.clear();
  endResetModel();
}

// Empties docs_, so a caller must take what it needs from documents() first.
void RejectionModel::showLines(QList<RejectionRow> lines) {
  beginResetModel();
  detail_ = true;
  lines_ = std::move(lines);
  docs_.clear();
  endResetModel();
}

int RejectionModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(detail_ ? lines_.size() : docs_.size());
}

int RejectionModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The 3 is the length of kListColumns, and data() and headerData() count on the same number.
  return detail_ ? kDetailCount : 3;
}

QVariant RejectionModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Right-aligns columns 6, 7, 8, 10 and 11 of the detail view: the price, the quantities and the
  // sums.
  if (role == Qt::TextAlignmentRole && detail_ && (index.column() >= 6 && index.column() != kProducerColumn))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  if (!detail_) {
    if (index.row() >= docs_.size()) return {};
    const RejectionDocument& d = docs_[index.row()];
    switch (index.column()) {
      case 0: return d.doc;
      case 1: return rejectionDateText(d.data);
      case 2: return d.producer;
    }
    return {};
  }
  if (index.row() >= lines_.size()) return {};
  const RejectionRow& r = lines_[index.row()];
  switch (index.column()) {
    case 0: return r.doc;
    case 1: return r.code;
    case 2: return rejectionDateText(r.data);
    case 3: return r.name;
    case 4: return r.manufacturer;
    case 5: return r.serial;
    case 6: return formatGeneral(r.price);
    case 7: return QString::number(r.quantityReject);
    case 8: return QString::number(r.quantity);
    case 9: return r.producer;
    case 10: return formatGeneral(r.summReject);
    case 11: return formatGeneral(r.summ);
  }
  return {};
}

QVariant RejectionModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0) return {};
  if (detail_) return section < kDetailCount ? QString::fromUtf8(kDetailColumns[section].title) : QVariant();
  return section < 3 ? QString::fromUtf8(kListColumns[section]) : QVariant();
}

RejectionsTab::RejectionsTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet6"), QStringLiteral("RejectDateTimeStart"),
                QStringLiteral("RejectDateTimeEnd"), parent, QStringLiteral("С"),
                QStringLiteral("Период документов")) {
  // These are the period fields PeriodTab has already made, under this tab's own names; no second
  // pair is created.
  RejectDateTimeStart = periodStart;
  RejectDateTimeEnd = periodEnd;
  RejectBackButton = named(new QPushButton(QStringLiteral("Назад"), body), "RejectBackButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RejectBackButton);
  buttons->addStretch();
  // The cast is unchecked, so body must have a QVBoxLayout.
  static_cast<QVBoxLayout*>(body->layout())->addLayout(buttons);
  RejectionTableEh = named(new QTableView(body), "RejectionTableEh");
  RejectionTableEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  startFocus = RejectionTableEh;
  leaveOnTab(RejectionTableEh);  // Tab goes on to the next control
  RejectionTableEh->setSelectionMode(QAbstractItemView::SingleSelection);
  RejectionTableEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RejectionTableEh->verticalHeader()->hide();
  body->layout()->addWidget(RejectionTableEh);
  RejectionQuery = new RejectionModel(this);
  RejectionQuery->setObjectName(QStringLiteral("RejectionQuery"));
  RejectionTableEh->setModel(RejectionQuery);
  useGridHeader(RejectionTableEh);
  columnFitter = new GridColumnFitter(RejectionTableEh);

  connect(RejectionTableEh, &QTableView::doubleClicked, this, [this] { RejectionTableEhDblClick(); });
  connect(RejectBackButton, &QPushButton::clicked, this, &RejectionsTab::RejectBackButtonClick);
  connect(this, &PeriodTab::periodChanged, this, [this] {
    // A change of period runs no query while the tab is hidden.
    if (isVisible()) TabSheet6Show();
  });
}

void RejectionsTab::TabSheet6Show() {
  guarded([&] {
    if (!ctx.db.isOpen() || !ctx.db.tableExists(QStringLiteral("Rejection"))) return;
    // An open document stays on screen even when the period changes. RejectBackButtonClick
    // therefore clears detail_ before it calls this method.
    if (detail_) return;
    QList<RejectionDocument> docs;
    try {
      docs = RejectionDocuments(ctx.db, RejectDateTimeStart->date(), RejectDateTimeEnd->date());
    } catch (const DbError&) {
      ctx.port->showMessage(QStringLiteral("Отказов нет"));
      return;
    }
    // Reached only after the query has succeeded, so a failed one leaves the earlier list in the
    // grid.
    RejectionQuery->showDocuments(std::move(docs));
    layoutGrids();
  });
}

void RejectionsTab::RejectionTableEhDblClick() {
  guarded([&] {
    if (detail_ || RejectionQuery->detail() || RejectionQuery->documents().isEmpty()) return;
    const QModelIndex cur = RejectionTableEh->currentIndex();
    // Without a current cell the first document is opened; the check above has made sure there is
    // one.
    const int row = cur.isValid() ? cur.row() : 0;
    if (row >= RejectionQuery->documents().size()) return;
    // Copied before showLines empties the document list.
    selectedDocument_ = RejectionQuery->documents()[row].doc;
    RejectionQuery->showLines(RejectionDocumentLines(ctx.db, selectedDocument_));
    // Set only after the lines are loaded: if the query throws, the tab stays in the list view.
    detail_ = true;
    layoutGrids();
  });
}

void RejectionsTab::RejectBackButtonClick() {
  detail_ = false;
  TabSheet6Show();
}

// Goes by the model's state, so it must run after showDocuments or showLines. In the detail view
// the supplier, with share 0, is hidden, the two name columns share the room, and the rest are
// laid out as whole values.
void RejectionsTab::layoutGrids() {
  std::vector<GridColumn> layout;
  if (RejectionQuery->detail()) {
    for (const DetailColumn& c : kDetailColumns)
      layout.push_back(c.share == 0 ? hiddenColumn() : c.text ? textColumn(c.share) : wholeColumn(c.share));
  } else {
    // Документ, Дата, Поставщик: a third of the grid each.
    layout = {wholeColumn(1.0 / 3), wholeColumn(1.0 / 3), textColumn(1.0 / 3)};
  }
  columnFitter->setColumns(std::move(layout));
}

void RejectionsTab::GetRejectionButtonClick() {
  guarded([&] {
    // Lives until the end of the block and so spans the whole download.
    CancellableWork exchange(ctx.port);
    RejectionHooks hooks;
    // The callback is looked up at each import and not when the hook is made, so it may be empty
    // or set later.
    hooks.refreshOrderView = [this] {
      if (refreshOrderView) refreshOrderView();
    };
    GetRejections(ctx, hooks);
  });
}

}  // namespace lomerin
