#pragma once
// The price tab's grid PriceTableEh and the controls around it: the goods
// group list TypeOfGoodsList, the name filter FiltrEdit, the type-ahead box
// FiltrTuneEdit, the description memos and StockLabel. The data and every
// rule about it live in PriceModel; this class attaches it to the widgets
// and turns the widgets' events into the model's operations.
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>

class QKeyEvent;

namespace lomerin {

class PriceTab;
class PriceModel;
class PriceGridRoles;
class PriceGridHeader;
class PriceGridSearch;
class NameIconDelegate;
class GridColumnFitter;
class TextWidthMeter;

class PriceGridController : public QObject {
  Q_OBJECT
 public:
  explicit PriceGridController(PriceTab& form);

  // The letters of a name that stay on screen at any font.
  static constexpr int kNameLettersKept = 24;
  ~PriceGridController() override;

  PriceModel* model() const { return model_; }
  PriceGridHeader* header() const { return header_; }
  PriceGridSearch* searchDialog() const { return search_; }
  GridColumnFitter* columnFitter() const { return fitter_; }

  QListWidget* TypeOfGoodsList;
  QPlainTextEdit* GoodsDescriptionMemo;
  QPlainTextEdit* MoreDescriptionMemo;

  // Reloads the grid from table price (sortText empty, or a title and
  // " ASC" / " DESC"), then lays the columns out when it has rows.
  bool RefreshPriceGrid(const QString& sortText = {});
  // The same at the window's start: a long list's first rows at once, the
  // rest once read behind them.
  bool StartPriceGrid();
  // The column widths as shares of the grid's width, the hidden columns,
  // then back to the remembered row. PageControl1Resize on the price tab.
  void LayoutColumns();
  void ShowGoodsDescription();

  // Handlers.
  void TypeOfGoodsListClickCheck(QListWidgetItem* item);
  void FiltrEditChange(const QString& text);
  void FiltrTuneEditChange(const QString& text);
  void PriceTableEhTitleClick(int column);
  void PriceTableEhDblClick();
  void ShowSearchDialog();

  // Makes a row the grid's current row (keeping the current column when
  // it is shown) and scrolls it into view.
  void moveToRow(int row);
  // Keeps a row current without scrolling while it is in sight.
  void keepCurrentRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyColumnSet();
  bool keyPress(QKeyEvent* e);
  // The widest value of a column over every loaded row, in pixels.
  int widestLoaded(int column, const TextWidthMeter& meter, int letters) const;

  PriceTab& form_;
  PriceModel* model_;
  PriceGridRoles* view_;
  PriceGridHeader* header_;
  NameIconDelegate* nameDelegate_;
  PriceGridSearch* search_ = nullptr;
  GridColumnFitter* fitter_;
  int laidOutColumns_ = -1;
  int measuredLoad_ = -1;
  bool filling_ = false;
  bool describing_ = false;
};


}  // namespace lomerin
