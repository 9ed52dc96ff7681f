/*
 * Presents the price list to a Qt table view, turning the engine's rows into roles and titles and
 * finding the current row again after a change. Loading runs from refresh through load into grid_;
 * when a long list is shown in part first, takeLoaded brings in the rest, called from a queued
 * callback or from finishLoading, which title clicks, filter changes and type-ahead run before
 * their own work. A change of rows keeps one order: beginResetModel, the engine's change, current_
 * set to -1, endResetModel, then moveTo, because row numbers don't survive a reset. A failed load
 * starts the price update through a hook, and updating_ stops that update from starting another.
 */
#include "price/PriceModel.h"

#include <algorithm>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "database/ConfigRow.h"
#include "price/PriceImport.h"
#include "price/grid/LetterCase.h"

namespace lomerin {

using grid::HasCold;
using grid::HasDopinfo;
using grid::HasStock;
using grid::IsDeficit;
using grid::IsJv;
using grid::IsMark;

// The group ticks get their full length here, so setGroupChecked can assign by index. With none
// ticked the group filter is empty and the query is not narrowed.
PriceModel::PriceModel(ClientContext& ctx, QObject* parent) : QAbstractTableModel(parent), ctx_(ctx) {
  for (int i = 0; i < kGoodsGroupCount; ++i) groups_ << false;
}

// The threads stop before the model goes: the reading behind would ask
// a model half gone to take its rows.
PriceModel::~PriceModel() { grid_.stop(); }

// ------------------------------------------------------------------ loading

void PriceModel::load(int firstRows) {
  Database& db = ctx_.db;
  if (!db.hasColumn(QStringLiteral("config"), QStringLiteral("Pharmacy_margin"))) {
    db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN Pharmacy_margin float"));
    // ReadPriceRules counts a null margin as 0, which is a margin; without this -1 a freshly added
    // column would switch the pharmacy price on.
    db.exec(QStringLiteral("UPDATE config SET Pharmacy_margin = -1"));
  }
  // The same reading of the margin as the import's.
  pharmacy_ = ReadPriceRules(ctx_).margin.has_value();
  // The rest of a long list is shown on the window's thread; dropped when
  // the model is gone.
  grid_.load(db, pharmacy_, BuildGroupFilter(groups_), firstRows, [this] {
    // Queued, so the model is reset on its own thread. restRead is asked when the call runs, not
    // when it is posted, as finishLoading or a new load may have come in between.
    QMetaObject::invokeMethod(this, [this] {
      if (grid_.restRead()) takeLoaded();
    }, Qt::QueuedConnection);
  });
}

// Does nothing when no rest is outstanding. Callers run it before they use current_ or a row
// number, since takeLoaded resets the model and may move the current row.
void PriceModel::finishLoading() {
  if (grid_.loadingRest()) takeLoaded();
}

void PriceModel::takeLoaded() {
  // The row the grid was moved to when only the first rows were there, or
  // the one the pharmacist has gone to since.
  const int keep = current_ == std::min(remembered_, grid_.firstRows() - 1) ? remembered_ : current_;
  // A list that cannot be read to its end keeps the rows shown.
  if (const QString error = grid_.waitForRest(); !error.isEmpty()) {
    // Leaving before beginResetModel keeps the current row valid along with the rows already
    // shown.
    if (ctx_.port) ctx_.port->showMessage(error);
    return;
  }
  beginResetModel();
  // A load of its own for whatever is measured once per load (the widths
  // of the columns of numbers, prices and dates).
  ++loads_;
  grid_.takeRest();
  current_ = -1;
  endResetModel();
  prepareOrders();
  // With 256 first rows and a remembered row of 900 the grid stood on row 255; keep is then 900,
  // and the move goes there now, or to the last row of a shorter list. Had the user gone to row
  // 10, keep would be 10.
  if (rowCount() > 0) moveTo(std::clamp(keep, 0, rowCount() - 1));
}

// A firstRows of 0 asks for the whole list before the call returns.
bool PriceModel::RefreshPriceGrid(const QString& sortText) { return refresh(sortText, 0); }

bool PriceModel::StartPriceGrid() { return refresh({}, kFirstRows); }

bool PriceModel::refresh(const QString& sortText, int firstRows) {
  // The reset opens before load because load can change the number of columns as well as the rows.
  beginResetModel();
  ++loads_;
  bool ok = true;
  try {
    load(firstRows);
  } catch (const OperationError&) {
    ok = false;
  }
  // Cleared here too, not just in applySort, because a failed load skips applySort and must not
  // leave an old sort marked.
  sortColumn_ = -1;
  boldColumn_ = -1;
  sortOrder_ = Qt::AscendingOrder;
  grid_.setOrder(-1, false);
  // Comes after load: titles are looked up in the layout that load has just chosen.
  if (ok) applySort(sortText);
  grid_.forgetViews();
  grid_.rebuildView();
  if (ok) grid_.prepareSearch();
  current_ = -1;
  endResetModel();
  // A long list's orders are prepared behind it; a short one sorts at once.
  if (ok) prepareOrders();

  if (!ok) {
    // Shown after endResetModel, so whatever the message or the hook sets off meets a model that
    // is out of its reset.
    if (ctx_.port) ctx_.port->showMessage(QString::fromUtf8(kStructureChanged));
    // The update reloads the grid when it is done; should the table still
    // not be readable then, the message is enough.
    if (!updating_ && hooks_.startPriceUpdate) {
      // The hook may reload the grid before it returns. If that load fails as well, the inner call
      // finds updating_ set, shows the message and returns without starting a second update.
      updating_ = true;
      try {
        hooks_.startPriceUpdate();
      } catch (...) {
        // Reset on an exception too; otherwise later failures would no longer start the update.
        updating_ = false;
        throw;
      }
      updating_ = false;
    }
    // Reports this load's failure, even when a reload made by the update has succeeded meanwhile.
    return false;
  }
  // Tests the loaded rows, not the visible ones: a list whose rows are all filtered out neither
  // moves the grid nor refreshes the order view.
  if (grid_.loadedRows() > 0) {
    if (rowCount() > 0) moveTo(std::clamp(remembered_, 0, rowCount() - 1));
  } else if (hooks_.refreshOrderView) {
    hooks_.refreshOrderView();
  }
  return true;
}

// ------------------------------------------------------------------ groups

void PriceModel::setGroupChecked(int item, bool checked) {
  // An item outside the list is ignored. A valid one reloads even when its tick stays the same,
  // because the groups are part of the query.
  if (item < 0 || item >= kGoodsGroupCount) return;
  groups_[item] = checked;
  RefreshPriceGrid();
}

// ------------------------------------------------------------------ sorting

bool PriceModel::sortsPrepared() const { return grid_.ordersPrepared(); }

// Starts from "unsorted", so a text that can't be parsed or names no column leaves the rows
// without a sort.
void PriceModel::applySort(const QString& text) {
  sortColumn_ = -1;
  boldColumn_ = -1;
  sortOrder_ = Qt::AscendingOrder;
  grid_.setOrder(-1, false);
  // Splitting at the last space lets a title contain spaces itself: "Наименование DESC" gives the
  // title "Наименование" and the direction "DESC". No space, or nothing before it, means no sort.
  const qsizetype space = text.lastIndexOf(u' ');
  if (space <= 0) return;
  const QString titleText = text.left(space);
  const QString dir = text.mid(space + 1).trimmed();
  Qt::SortOrder order;
  if (dir.compare(u"ASC", Qt::CaseInsensitive) == 0) order = Qt::AscendingOrder;
  else if (dir.compare(u"DESC", Qt::CaseInsensitive) == 0) order = Qt::DescendingOrder;
  else return;
  for (int c = 0; c < columnCount(); ++c) {
    if (title(c) == titleText) {
      sortColumn_ = c;
      sortOrder_ = order;
      break;
    }
  }
  // The bold title follows tag_, which titleClick sets before it calls here; 0 counts as no title
  // clicked.
  if (sortColumn_ >= 0 && tag_ > 0) boldColumn_ = tag_;
  // The engine is given a field number, not a grid column; -1 means no order.
  grid_.setOrder(sortColumn_ >= 0 ? int(field(sortColumn_)) : -1, sortOrder_ == Qt::DescendingOrder);
}

// Gives the form that applySort parses, so the result can be passed back to RefreshPriceGrid.
QString PriceModel::sortText() const {
  if (sortColumn_ < 0) return {};
  return title(sortColumn_) + (sortOrder_ == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}
bool PriceModel::isTitleBold(int column) const { return column >= 0 && column == boldColumn_; }
QString PriceModel::titleShown(int column) const {
  QString t = title(column);
  if (isTitleBold(column) && sortOrder_ == Qt::DescendingOrder) t += QStringLiteral(" V");
  return t;
}

void PriceModel::titleClick(int column) {
  finishLoading();
  if (column < 0 || column >= columnCount()) return;
  // The product is remembered by its code because sorting gives its row another number. It is read
  // after finishLoading, which may have moved the current row.
  const QString code = current_ >= 0 ? this->code(current_) : QString();
  tag_ = column;
  // For a title not yet bold the first click gives ASC; on the second it is bold without " V",
  // giving DESC; on the third it ends in "V", giving ASC again.
  const bool descending = isTitleBold(column) && !titleShown(column).endsWith(u'V');
  const QString text = title(column) + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
  // The rows are the ones just loaded: sorting them in memory is the same
  // as loading them again in that order.
  beginResetModel();
  applySort(text);
  grid_.rebuildView();
  current_ = -1;
  endResetModel();
  if (rowCount() == 0) return;
  const int found = code.isEmpty() ? -1 : locateCode(code);
  // A row without a code, or a code not found, falls back to the remembered row, limited to the
  // rows there are.
  moveTo(found >= 0 ? found : std::clamp(remembered_, 0, rowCount() - 1));
}

// ------------------------------------------------------------------ filters

void PriceModel::resetVisible(bool narrowOnly) {
  // The row's number in the loaded list is kept, as filters change only its place in the view. It
  // must be read before showView replaces that view.
  const int keep = current_ >= 0 && current_ < rowCount() ? sourceRow(current_) : -1;
  beginResetModel();
  grid_.showView(narrowOnly);
  current_ = -1;
  endResetModel();
  if (rowCount() == 0) return;
  const int at = keep >= 0 ? grid_.shownIndexOf(keep) : -1;
  // When the filter has hidden the product, the grid goes to the first visible row, not to the
  // remembered one.
  moveTo(at >= 0 ? at : 0);
}

void PriceModel::setNameFilter(const QString& text) {
  finishLoading();
  // An unchanged text causes no reset and no move of the current row.
  if (text == grid_.filter().name()) return;
  resetVisible(grid_.setNameFilter(text));
}

void PriceModel::setColumnFilter(int column, const QString& text) {
  finishLoading();
  if (column < 0 || column >= columnCount()) return;
  const PriceField f = field(column);
  if (grid_.filter().column(f) == text) return;
  resetVisible(grid_.setColumnFilter(f, text));
}

QString PriceModel::columnFilter(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return grid_.filter().column(field(column));
}

void PriceModel::clearColumnFilters() {
  finishLoading();
  // Passes false for narrowOnly: taking filters away can bring rows back.
  if (grid_.clearColumnFilters()) resetVisible(false);
}

// ------------------------------------------------------------------ finding

int PriceModel::locateName(const QString& text) const { return grid_.locateName(text); }

int PriceModel::typeAhead(const QString& text) {
  finishLoading();
  const int row = locateName(text);
  // Without a match the current row stays where it is.
  if (row >= 0) moveTo(row);
  return row;
}

int PriceModel::findText(const QString& text, int from, bool forward, int column) const {
  if (text.isEmpty() || rowCount() == 0) return -1;
  std::vector<int> fields;
  // A column named by the caller is searched even if the grid hides it; otherwise the search
  // covers just the shown fields.
  if (column >= 0) {
    if (column >= columnCount()) return -1;
    fields.push_back(int(field(column)));
  } else {
    for (PriceField f : shownFields(pharmacy_)) fields.push_back(int(f));
  }
  return grid_.findText(text, from, forward, fields);
}

int PriceModel::locateCode(const QString& code) const { return grid_.locateCode(code); }

// ------------------------------------------------------------------ rows

void PriceModel::moveTo(int row) {
  // Set before the signal, so a slot that asks for currentRow already gets the new row. The row is
  // not checked here; callers pass one within rowCount.
  current_ = row;
  emit currentRowRequested(row);
}

// Emits nothing, as the widget is reporting its own move; a row out of range counts as no current
// row.
void PriceModel::setCurrentRow(int row) { current_ = (row >= 0 && row < rowCount()) ? row : -1; }

QString PriceModel::text(int row, PriceField f) const {
  // Callers may pass -1 for "no row" and get an empty text; code relies on this too.
  if (row < 0 || row >= rowCount()) return {};
  return grid_.column(f).string(sourceRow(row));
}

quint32 PriceModel::rowColor(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  const quint8 fl = rowFlags(row);
  // Later rules win: a promotion over cold storage over additional information.
  if (fl & HasStock) return kColorOrange;
  if (fl & HasCold) return kColorSkyBlue;
  if (fl & HasDopinfo) return kColorYellow;
  return 0;
}

NameIcons PriceModel::nameIcons(int row) const {
  if (row < 0 || row >= rowCount()) return NameIcons::None;
  const quint8 fl = rowFlags(row);
  // The two bits add up to the enum's values: deficit 1 and mark 2 give 3, DeficitAndMark.
  return NameIcons(((fl & IsDeficit) ? 1 : 0) | ((fl & IsMark) ? 2 : 0));
}

QStringList PriceModel::goodsDescription(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  QStringList lines;
  lines << QStringLiteral("Код: ") + text(row, PriceField::Code);
  lines << QStringLiteral("Производитель: ") + text(row, PriceField::Producer);
  lines << QStringLiteral("Штрих-код:") + text(row, PriceField::EAN);
  const QString limit = text(row, PriceField::Limit).trimmed();
  // A blank limit or "0" means no minimum order, so the line is left out. Trimming is for the
  // test; the text is shown as stored.
  if (!limit.isEmpty() && limit != u"0") lines << QStringLiteral("Мин. заказ: ") + text(row, PriceField::Limit);
  lines << QStringLiteral("Фасовка: ") + text(row, PriceField::Prepacking);
  return lines;
}

QStringList PriceModel::moreDescription(int row) const {
  // The heading is put in before the row check, so an empty grid still gets it.
  QStringList lines{QStringLiteral("Дополнительная информация:")};
  if (row < 0 || row >= rowCount()) return lines;
  const quint8 fl = rowFlags(row);
  if (fl & IsDeficit)
    lines << QStringLiteral("Особенная позиция товара, узнавайте подробную информацию у вашего менеджера");
  lines << text(row, PriceField::Dopinfo);
  if (fl & HasCold) lines << QStringLiteral("Требует хранения в холодильнике");
  const QString mnn = text(row, PriceField::Mnn);
  if (!grid::isBlank(mnn) && mnn != u"Не имеется") lines << QStringLiteral("МНН: ") + mnn;
  return lines;
}

QString PriceModel::stockLabelText(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return (rowFlags(row) & HasStock) ? QString::fromUtf8(kStockText) : QString();
}

// ------------------------------------------------------------------ Qt model

int PriceModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gives 0, as Qt expects of a flat model.
  return parent.isValid() ? 0 : grid_.shownCount();
}

int PriceModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : (pharmacy_ ? kPriceFieldCount : kPriceFieldCount - 1);
}

Qt::ItemFlags PriceModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant PriceModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const int row = index.row();
  const PriceField f = field(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (f == PriceField::Jv) return QString();
      // A product in deficit is marked; the others show nothing (not 0 and 1).
      if (f == PriceField::Deficit) return text(row, f).trimmed() == u'1' ? QStringLiteral("Да") : QString();
      return text(row, f);
    case Qt::ToolTipRole:
      return text(row, f);
    case Qt::CheckStateRole:
      // An empty value, unlike Unchecked, keeps the view from drawing a check box in the other
      // columns.
      if (f != PriceField::Jv) return {};
      return (rowFlags(row) & IsJv) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
      const quint32 c = rowColor(row);
      // A colour of 0 becomes an invalid value, which leaves the background to the view.
      return c ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole:
      return f == PriceField::PriceInPharmacy ? QVariant(kColorBlue) : QVariant();
    case Qt::FontRole:
      return (f == PriceField::Price || f == PriceField::PriceInPharmacy) ? QVariant(int(Bold)) : QVariant();
    case Qt::DecorationRole:
    case NameIconsRole: {
      if (f != PriceField::Name) return {};
      const NameIcons icons = nameIcons(row);
      return icons == NameIcons::None ? QVariant() : QVariant(int(icons));
    }
    default:
      return {};
  }
}

QVariant PriceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers keep Qt's default numbering.
  if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return titleShown(section);
    case Qt::FontRole:
      return isTitleBold(section) ? QVariant(int(Bold)) : QVariant();
    default:
      return {};
  }
}

}  // namespace lomerin
