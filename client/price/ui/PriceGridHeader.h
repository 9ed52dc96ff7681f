#pragma once
// The title row of the price grid with the grid's own filter row under it:
// one framed line edit under every shown column, with the column's title as
// its placeholder. A change of an edit is reported at once (filterChanged),
// so the grid filters while the pharmacist types.
//
// Titles that do not fit end in "…" at the right. A column's border can be
// dragged in the title row; the width the user gives a column is kept as
// its share of the grid's width, and the layout of the columns takes it
// instead of the column's own share from then on (rememberedWidth).
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <vector>

class QTableView;

namespace lomerin {

class PriceGridHeader : public QHeaderView {
  Q_OBJECT
 public:
  // Becomes the table's horizontal header.
  explicit PriceGridHeader(QTableView* table);

  // The filter edit under a column; nullptr for a column the header lacks.
  QLineEdit* filterEdit(int logicalIndex) const;
  // Sets the edits' texts without reporting them (after a reload).
  void setFilterTexts(const QStringList& texts);
  int filterRowHeight() const;
  // Where the titles end and the filter row begins.
  int titleHeight() const { return height() - filterRowHeight(); }

  // The title as it is drawn in the column's present width: whole, or cut
  // at the right with "…".
  QString shownTitle(int logicalIndex) const;
  // The width the user dragged the column to, as the same share of
  // gridWidth; -1 when the user has not resized it in this column layout.
  int rememberedWidth(int logicalIndex, int gridWidth) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void filterChanged(int logicalIndex, const QString& text);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void rebuildEdits();
  void placeEdits();
  void sectionResizedByUser(int logicalIndex, int newSize);
  QFont titleFont(int logicalIndex) const;
  QRect titleTextRect(int logicalIndex, const QRect& titleRect) const;
  QString titleText(int logicalIndex) const;
  // The column layout a remembered width belongs to: the two layouts of
  // the grid differ in their number of columns.
  quint64 widthKey(int logicalIndex) const { return (quint64(count()) << 32) | quint32(logicalIndex); }

  QTableView* table_;
  std::vector<QLineEdit*> edits_;
  QHash<quint64, double> userShares_;
  bool mouseDown_ = false;
};

}  // namespace lomerin
