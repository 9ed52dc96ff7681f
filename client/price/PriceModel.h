#pragma once
// The data behind the price grid PriceTableEh of the price tab: table price
// read once per RefreshPriceGrid into compact in-memory columns (a long list
// in stretches of rows at once, each on a read-only connection), and
// everything the pharmacist does with it afterwards - sorting by a title
// click, the name filter FiltrEdit, the grid's own filter row and search,
// type-ahead through FiltrTuneEdit - worked out in memory without going back
// to the database. The goods groups of TypeOfGoodsList are the one filter
// that goes into the query (BuildGroupFilter), so a group change reloads.
// That work is the grid's engine's (grid::PriceGrid in client/price/grid);
// the model adapts it to Qt and keeps the grid's layout and current row.
//
// The model needs QtCore only. Cell colours, fonts and icons come through
// the usual Qt roles with plain values the grid maps to its own objects:
//   Qt::BackgroundRole  the row's colour as 0xAARRGGBB (QRgb), absent when none;
//   Qt::ForegroundRole  0xAARRGGBB for the cells drawn in colour (Аптечная_цена, blue);
//   Qt::FontRole        FontStyle flags (Bold) for the bold columns;
//   Qt::DecorationRole  (and NameIconsRole) a NameIcons value on the name column
//                       when the row shows icons; nameCellLayout() gives where
//                       the pictures (42 x 18, image 1 = special position,
//                       image 0 = marked) and the text go;
//   Qt::CheckStateRole  the ЖВ column as a check box (its DisplayRole is empty);
//   Qt::ToolTipRole     the cell's (or title's) full text.
// headerData gives the title as shown (with " V" on a descending sort) and
// FontRole Bold on the sorted column. columnWidthPixels() lays the columns
// out; isColumnHidden() says which columns the grid hides.
//
// Rows are the visible rows: after the name filter and the filter row, in the
// current sort order. The model keeps the grid's current row (the widget
// reports it through setCurrentRow) and asks the grid to move with
// currentRowRequested (after a reload, a title click, a filter change and on
// type-ahead).
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

#include "price/grid/PriceGrid.h"

namespace lomerin {

struct ClientContext;

// The goods groups of TypeOfGoodsList, in list order: the twelve groups gr=1
// to gr=12, then "ЖНВЛ" (the vital drugs, jv=1).
inline constexpr int kGoodsGroupCount = 13;
const QStringList& goodsGroupNames();

// The goods-group condition: "WHERE " and the conditions of the checked
// items joined by " or ", in list order ("WHERE gr=1 or jv=1"); empty when
// nothing is checked. Built from fixed texts only; entries past the
// thirteenth are ignored. The current order view uses it too.
QString BuildGroupFilter(const QList<bool>& checked);

// Which icons the name cell draws.
enum class NameIcons : int { None = 0, Deficit = 1, Mark = 2, DeficitAndMark = 3 };
// Where the name cell draws its icons and where its text starts, in pixels
// from the cell's left edge; -1 for an icon that is not drawn.
struct NameCellLayout {
  int deficitIconX = -1;  // image 1 of the image list
  int markIconX = -1;     // image 0
  int textX = 0;
};
NameCellLayout nameCellLayout(NameIcons icons);

enum FontStyle : int { Regular = 0, Bold = 1 };

// Colours, 0xAARRGGBB.
inline constexpr quint32 kColorYellow = 0xFFFFFF00;    // additional information
inline constexpr quint32 kColorSkyBlue = 0xFF00BFFF;   // cold storage
inline constexpr quint32 kColorOrange = 0xFFFFA812;    // promotion
inline constexpr quint32 kColorBlue = 0xFF0000FF;      // the pharmacy's price

class PriceModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role { NameIconsRole = Qt::UserRole + 1 };

  // Width of a column in the grid's layout.
  struct ColumnWidth {
    enum Kind { Hidden, Percent, Default } kind = Default;
    double percent = 0;  // of the grid's width, for Percent
  };

  // What the model calls back into the rest of the main window.
  struct Hooks {
    std::function<void()> refreshOrderView;  // RefreshOrderView with no row to select
    std::function<void()> startPriceUpdate;  // PriceUpdateButtonClick
  };

  static constexpr const char* kStructureChanged = "Поменялась структура базы данных необходимо обновить прайс лист";
  static constexpr const char* kStockText = "Акция! Детали узнавайте у Вашего менеджера";

  // Room for a text decoded from its bytes: on the stack while short.
  using TextScratch = grid::TextScratch;

  explicit PriceModel(ClientContext& ctx, QObject* parent = nullptr);
  ~PriceModel() override;

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // --- Loading ------------------------------------------------------------
  // Rebuilds the grid from table price. sortText is empty or a column title
  // followed by " ASC" or " DESC" ("Наименование DESC"); an unknown title
  // leaves the rows unsorted. Adds config.Pharmacy_margin (set to -1) when
  // the table lacks it, chooses the layout by it, applies the goods groups,
  // keeps the name filter and the filter row, and moves to the remembered
  // row. With no rows it refreshes the current order view instead. When the
  // query fails (a price table of an older layout) it shows
  // kStructureChanged and starts the price update - but not again while
  // the update it started is still running. Returns false on that failure.
  bool RefreshPriceGrid(const QString& sortText = {});
  // The same with no sort for the window's start: a long list shows its
  // first rows at once and the rest when it has been read behind them
  // (on threads and connections of their own). Whatever needs the whole
  // list (a filter, a sort, a search, a reload) waits for it first.
  bool StartPriceGrid();
  // The rows StartPriceGrid shows at once: more than a screen holds.
  static constexpr int kFirstRows = 256;
  // True while the rest of a list is still being read.
  bool loadingRest() const { return grid_.loadingRest(); }
  // Waits for the rest of the list and shows it (at once when there is
  // none to wait for).
  void finishLoading();

  // True when config.Pharmacy_margin is not -1: the grid then shows
  // Аптечная_цена (20 columns; 19 without).
  bool hasPharmacyPrice() const { return pharmacy_; }
  // Rows loaded by the last RefreshPriceGrid, before the in-memory filters.
  int loadedRowCount() const { return grid_.loadedRows(); }
  // The texts of a column's loaded rows, whatever the filters and the
  // order: each different text once for a column of few of them, every
  // row's otherwise. 0 to loadedTextCount(field) - 1.
  int loadedTextCount(PriceField field) const { return int(grid_.column(field).textCount()); }
  QStringView loadedText(int i, PriceField field, TextScratch& s) const {
    return grid_.column(field).text(size_t(i), s);
  }
  // Counts the loads: a new number means new rows.
  int loadNumber() const { return loads_; }

  // --- Columns ------------------------------------------------------------
  PriceField field(int column) const;
  int columnOf(PriceField field) const;  // -1 when the layout has no such column
  QString title(int column) const;       // the plain title ("Наименование")
  ColumnWidth columnWidth(int column) const;
  bool isColumnHidden(int column) const { return columnWidth(column).kind == ColumnWidth::Hidden; }
  // The fields of the columns the grid shows, in grid order, in the layout
  // with Аптечная_цена or without.
  static std::vector<PriceField> shownFields(bool withPharmacyPrice);
  // The width in pixels for a grid of gridWidth pixels: the percentage
  // rounded to whole pixels; 0 for a hidden column, -1 to keep the grid's
  // own width for the column.
  int columnWidthPixels(int column, int gridWidth) const;

  // --- Goods groups -------------------------------------------------------
  QList<bool> groupChecked() const { return groups_; }
  // Ticks or unticks an item of TypeOfGoodsList and reloads with no sort.
  void setGroupChecked(int item, bool checked);
  QString groupFilter() const { return BuildGroupFilter(groups_); }

  // --- Sorting by a title click -------------------------------------------
  // The first click on a title sorts ascending; a click on the sorted title
  // sorts descending unless its title ends in "V", then ascending again.
  // Afterwards the grid stays on the product it was on.
  void titleClick(int column);
  // The grid's tag: the column last sorted by a title click (0 when none).
  // A reload without a sort keeps it, but then no title is bold.
  int sortTag() const { return tag_; }
  // True when no order of a shown column is still being prepared behind
  // the grid (a long list's orders are worked out after each load).
  bool sortsPrepared() const;
  int sortedColumn() const { return sortColumn_; }  // -1 when unsorted
  Qt::SortOrder sortOrder() const { return sortOrder_; }
  QString sortText() const;                         // as last applied, "" when unsorted
  bool isTitleBold(int column) const;
  QString titleShown(int column) const;  // with " V" when sorted descending

  // --- Filters ------------------------------------------------------------
  // FiltrEdit: Наименование contains the text anywhere, ignoring case; "%"
  // stands for any text and "_" for any one character. Empty shows all.
  void setNameFilter(const QString& text);
  QString nameFilter() const { return grid_.filter().name(); }
  // The grid's filter row: the column's text contains the given text,
  // ignoring case. Empty removes the column's filter.
  void setColumnFilter(int column, const QString& text);
  QString columnFilter(int column) const;
  void clearColumnFilters();

  // --- Finding rows -------------------------------------------------------
  // Type-ahead: the first row whose name begins with text, ignoring case;
  // -1 when none (or text is empty).
  int locateName(const QString& text) const;
  // FiltrTuneEdit changed: moves to locateName(text) when there is one.
  // Returns the row moved to, or -1.
  int typeAhead(const QString& text);
  // The characters a key in the grid adds to FiltrTuneEdit: code above 42.
  static bool isTypeAheadChar(QChar c) { return c.unicode() > 42; }
  // The grid's search: the next row from `from` (inclusive) in the given
  // direction where a shown column (or only `column`) contains text,
  // ignoring case; -1 when none.
  int findText(const QString& text, int from, bool forward = true, int column = -1) const;
  // The first row whose code equals code (or else begins with it), ignoring case; -1 when none.
  int locateCode(const QString& code) const;

  // --- Current and remembered row -----------------------------------------
  int currentRow() const { return current_; }
  void setCurrentRow(int row);
  // The row number restored after every reload (AddToCurrentOrder sets it).
  int rememberedRow() const { return remembered_; }
  void setRememberedRow(int row) { remembered_ = row; }

  // --- Row contents -------------------------------------------------------
  QString text(int row, PriceField field) const;
  QString code(int row) const { return text(row, PriceField::Code); }
  // 0xAARRGGBB of the row's background; 0 when the row has no colour.
  quint32 rowColor(int row) const;
  NameIcons nameIcons(int row) const;

  // The description panel (ShowGoodsDescription) for a row; row -1 (an
  // empty grid) gives only the heading of MoreDescriptionMemo.
  QStringList goodsDescription(int row) const;  // GoodsDescriptionMemo
  QStringList moreDescription(int row) const;   // MoreDescriptionMemo
  QString stockLabelText(int row) const;        // StockLabel: kStockText or ""
  static quint32 stockLabelColor() { return kColorOrange; }

  // --- QAbstractTableModel ------------------------------------------------
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The grid should make this row current (and show its description).
  void currentRowRequested(int row);

 private:
  bool refresh(const QString& sortText, int firstRows);
  // Reads the list anew (firstRows > 0: only the first rows now, the rest
  // behind them); throws when the table cannot be read.
  void load(int firstRows);
  void takeLoaded();
  void applySort(const QString& sortText);
  // A long list prepares the orders of the shown columns.
  void prepareOrders() { grid_.prepareOrders(shownFields(pharmacy_)); }
  int sourceRow(int row) const { return grid_.sourceRow(row); }
  quint8 rowFlags(int row) const { return grid_.rows().flags[size_t(sourceRow(row))]; }
  void moveTo(int row);
  void resetVisible(bool narrowOnly);

  ClientContext& ctx_;
  Hooks hooks_;
  grid::PriceGrid grid_;
  bool pharmacy_ = true;
  bool updating_ = false;
  int loads_ = 0;

  QList<bool> groups_;
  int tag_ = 0;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  int boldColumn_ = -1;

  int current_ = -1;
  int remembered_ = 0;
};

}  // namespace lomerin
