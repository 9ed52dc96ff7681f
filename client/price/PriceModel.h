#pragma once
// The data behind the price grid PriceTableEh of the price tab: table price
// read once per RefreshPriceGrid into compact in-memory columns (a long list
// in stretches of rows at once, each on a read-only connection), and
// everything the pharmacist does with it afterwards - sorting by a title
// click, the name filter FiltrEdit, the grid's own filter row and search,
// type-ahead through FiltrTuneEdit - worked out in memory without going back
// to the database. The goods groups of TypeOfGoodsList are the one filter
// that goes into the query (BuildGroupFilter), so a group change reloads.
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
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3_stmt;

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

// The columns of table price as the grid selects them, in grid order.
enum class PriceField : int {
  Code, Name, Producer, ExpirationDate, Price, PriceInPharmacy, Pack, Balance, Prepacking, Prn,
  Jv, Limit, Gr, Dopinfo, Stock, EAN, Cold, Mnn, Mark, Deficit,
};
inline constexpr int kPriceFieldCount = 20;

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
  struct TextScratch {
    char16_t units[96];
    QString big;
    char16_t* room(size_t n) {
      if (n <= std::size(units)) return units;
      big.resize(qsizetype(n));
      return reinterpret_cast<char16_t*>(big.data());
    }
  };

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
  bool loadingRest() const { return loading_ != nullptr; }
  // Waits for the rest of the list and shows it (at once when there is
  // none to wait for).
  void finishLoading();

  // True when config.Pharmacy_margin is not -1: the grid then shows
  // Аптечная_цена (20 columns; 19 without).
  bool hasPharmacyPrice() const { return pharmacy_; }
  // Rows loaded by the last RefreshPriceGrid, before the in-memory filters.
  int loadedRowCount() const { return loaded_; }
  // The texts of a column's loaded rows, whatever the filters and the
  // order: each different text once for a column of few of them, every
  // row's otherwise. 0 to loadedTextCount(field) - 1.
  int loadedTextCount(PriceField field) const { return int(columns_[size_t(field)].textCount()); }
  QStringView loadedText(int i, PriceField field, TextScratch& s) const {
    return columns_[size_t(field)].text(size_t(i), s);
  }
  // Counts the loads: a new number means new rows.
  int loadNumber() const { return loads_; }

  // --- Columns ------------------------------------------------------------
  PriceField field(int column) const;
  int columnOf(PriceField field) const;  // -1 when the layout has no such column
  QString title(int column) const;       // the plain title ("Наименование")
  ColumnWidth columnWidth(int column) const;
  bool isColumnHidden(int column) const { return columnWidth(column).kind == ColumnWidth::Hidden; }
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
  QString nameFilter() const { return nameFilter_; }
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
  // Room for the columns' units. A large room comes straight from the
  // system (mapped pages where there are such): it grows without being
  // copied and without a second copy resident, and goes back the moment it
  // is freed, so a long list read in stretches and joined does not hold the
  // stretches' room after them.
  static void* roomTake(size_t bytes);
  static void* roomResize(void* p, size_t oldBytes, size_t newBytes, size_t keepBytes);
  static void roomGive(void* p, size_t bytes);
  // Units back to back (UTF-16, or the bytes of a one-byte code page);
  // grows without clearing the room it adds.
  template <class Unit>
  class Units {
    static_assert(std::is_trivially_copyable_v<Unit>);

   public:
    Units() = default;
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;
    Units(Units&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
      o.data_ = nullptr;
      o.size_ = o.capacity_ = 0;
    }
    Units& operator=(Units&& o) noexcept {
      if (this != &o) {
        clear();
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
      }
      return *this;
    }
    ~Units() { clear(); }
    const Unit* data() const { return data_; }
    size_t size() const { return size_; }
    void reserve(size_t n) {
      if (n <= capacity_) return;
      data_ = static_cast<Unit*>(data_ ? roomResize(data_, capacity_ * sizeof(Unit), n * sizeof(Unit), size_ * sizeof(Unit))
                                       : roomTake(n * sizeof(Unit)));
      capacity_ = n;
    }
    Unit* extend(size_t n) {
      if (size_ + n > capacity_) reserve(std::max(capacity_ * 2, size_ + n));
      Unit* at = data_ + size_;
      size_ += n;
      return at;
    }
    void shrinkBy(size_t n) { size_ -= n; }
    void push_back(Unit c) { *extend(1) = c; }
    void clear() {
      if (data_) roomGive(data_, capacity_ * sizeof(Unit));
      data_ = nullptr;
      size_ = capacity_ = 0;
    }

   private:
    Unit* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  using CharBuffer = Units<char16_t>;
  // Numbers below 2^32 in as few bytes each as the largest needs (one
  // while below 256, two below 65536): widened as larger ones come.
  class IdList {
   public:
    size_t size() const { return size_; }
    quint32 operator[](size_t i) const {
      const quint8* p = bytes_.data() + i * width_;
      switch (width_) {
        case 1: return p[0];
        case 2: return quint32(p[0]) | quint32(p[1]) << 8;
        default: return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
      }
    }
    quint32 back() const { return (*this)[size_ - 1]; }
    void reserve(size_t n) { bytes_.reserve(n * width_); }
    void push_back(quint32 v) {
      if (v > limit()) widen(v < 65536 ? 2 : 4);
      bytes_.resize(bytes_.size() + width_);
      quint8* p = bytes_.data() + size_ * width_;
      for (size_t b = 0; b < width_; ++b) p[b] = quint8(v >> (8 * b));
      ++size_;
    }
    void pop_back() {
      --size_;
      bytes_.resize(size_ * width_);
    }
    // Every number of `from` as map names it.
    void appendMapped(const IdList& from, const std::vector<quint32>& map);

   private:
    quint32 limit() const { return width_ == 1 ? 255u : width_ == 2 ? 65535u : 0xFFFFFFFFu; }
    void widen(size_t to);
    std::vector<quint8> bytes_;
    size_t width_ = 1;
    size_t size_ = 0;
  };
  // One text column: the texts back to back in UTF-16, offsets[i]..offsets[i+1].
  // A column of few different texts (producers, dates, flags) keeps each of
  // them once: the offsets then bound the different texts, and ids[row]
  // names the row's. A column of texts that each stand once (codes, prices,
  // barcodes) keeps them in Windows-1251, a byte a letter, while every
  // letter has its byte there (`narrow`, with the same offsets); the first
  // text that does not fit turns the column to UTF-16.
  struct TextColumn {
    CharBuffer chars;
    Units<char> bytes;  // when narrow
    std::vector<quint32> offsets{0};
    bool keyed = false;
    bool narrow = false;
    bool mayNarrow = false;  // the column may be kept in bytes
    IdList ids;
    std::vector<quint32> hashed;  // while read: the different texts by their hash, id + 1 (0 free)
    // The texts of a column in UTF-16 (keyed, or not narrow).
    QStringView text(size_t i) const {
      return QStringView(chars.data() + offsets[i], qsizetype(offsets[i + 1] - offsets[i]));
    }
    QStringView at(int row) const { return text(keyed ? ids[size_t(row)] : size_t(row)); }
    // Any column's text, decoded into `s` when narrow (valid while s is).
    QStringView text(size_t i, TextScratch& s) const;
    QStringView at(int row, TextScratch& s) const { return text(keyed ? ids[size_t(row)] : size_t(row), s); }
    QString string(int row) const {
      TextScratch s;
      return at(row, s).toString();
    }
    // Every text from bytes to UTF-16 (at once when wide).
    void widen();
    // Every text in bytes when each letter has its byte, for a plain column
    // that may be kept so.
    void tryNarrow();
    size_t rows() const { return keyed ? ids.size() : offsets.size() - 1; }
    // The different texts of a keyed column, every row's of a plain one.
    size_t textCount() const { return offsets.size() - 1; }
    // The n letters just written at the end of chars are the next row's.
    // A keyed column whose texts seldom repeat turns plain on the way
    // unless `stayKeyed`.
    void addLast(size_t n, bool stayKeyed = false);
    // A row with this text.
    void addText(QStringView t, bool stayKeyed = false);
    // Every row's text in full, in row order.
    void makePlain();
    void clear() {
      chars.clear();
      bytes.clear();
      std::vector<quint32>(1, 0).swap(offsets);
      keyed = false;
      narrow = false;
      ids = {};
      hashed = {};
    }

   private:
    void rehash();
  };
  struct Segment {
    QString text;  // lower case
    bool wildcard = false;  // holds "_"
  };

  // The rows of one stretch of the table, read on their own.
  struct Part {
    std::array<TextColumn, kPriceFieldCount> columns;
    std::vector<char16_t> firstLower;
    std::vector<quint8> flags;
    int rows = 0;
  };
  // Reads the rows the statement gives; the last step's result code
  // (SQLITE_INTERRUPT when `cancel` was set on the way).
  static int readRows(sqlite3_stmt* st, const int* sqlCol, qint64 expected, Part& out,
                      const std::atomic<bool>* cancel = nullptr);
  void takeParts(std::vector<Part>& parts);
  // Joins a keyed column of many parts (partColumn(k) the k-th) into `into`.
  template <class PartColumn>
  static void joinKeyedInPieces(TextColumn& into, size_t partsCount, PartColumn partColumn);
  void clearRows();
  // firstRows > 0: only the first rows now, the rest read behind them.
  bool load(int firstRows = 0);
  bool refresh(const QString& sortText, int firstRows);
  struct Loading;
  std::unique_ptr<Loading> loading_;
  void stopLoading();
  void takeLoaded();
  void applySort(const QString& sortText);
  void rebuildVisible(bool narrowOnly = false);
  void filterInto(const int* order, size_t n, bool reversed, std::vector<int>& out, const quint8* marks = nullptr) const;
  template <class Hit>
  void scanNames(size_t b, size_t e, Hit hit) const;
  bool passes(int source) const;
  QString viewKey() const;
  void rememberView(const QString& key);
  void forgetViews();
  void updateActiveFilters();
  bool nameMatches(int source) const;
  const std::vector<int>& ascending(PriceField field) const;
  struct SortWork;
  // work: the sorting thread's, whose word stops the sort (with an
  // exception of its own) or holds it back.
  std::vector<int> computeAscending(PriceField field, SortWork* work = nullptr) const;
  static constexpr int kSortWorkRows = 65536;
  void startSortWork();
  void stopSortWork();
  int sourceRow(int row) const { return visible_[size_t(row)]; }
  int visibleIndexOf(int source) const;
  void moveTo(int row);
  void resetVisible(bool narrowOnly);

  ClientContext& ctx_;
  Hooks hooks_;
  bool pharmacy_ = true;
  bool updating_ = false;
  int loaded_ = 0;
  int loads_ = 0;
  std::array<TextColumn, kPriceFieldCount> columns_;
  std::vector<quint8> marks_;  // the rows a scan of the names found, by row
  std::vector<char16_t> firstLower_;  // the first letter of each name in lower case, 0 for none
  std::vector<bool> firstLetters_;    // by letter: some name begins with it (empty: not known)
  void noteFirstLetters();
  std::vector<quint8> flags_;
  mutable std::array<std::vector<int>, kPriceFieldCount> ascending_;
  std::unique_ptr<SortWork> sortWork_;
  // The codes' case-folded hashes and the longest code, for locateCode.
  mutable std::vector<quint32> codeHash_;
  mutable qsizetype longestCode_ = 0;
  void prepareCodeIndex() const;
  std::vector<int> visible_;

  QList<bool> groups_;
  int tag_ = 0;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  int boldColumn_ = -1;

  QString nameFilter_;
  std::vector<Segment> nameSegments_;
  std::array<QString, kPriceFieldCount> columnFilters_;
  std::vector<int> activeColumnFilters_;  // the fields whose filter is not empty
  // The rows of the last few filtered views, for going back to them.
  struct RecentView {
    QString key;
    std::vector<int> rows;
  };
  static constexpr size_t kRecentViews = 16;
  std::vector<RecentView> recent_;

  int current_ = -1;
  int remembered_ = 0;
};

}  // namespace lomerin
