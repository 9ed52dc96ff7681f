#pragma once
// The title row of the price grid with the grid's own filter row under it:
// one framed line edit under every shown column, with the column's title as
// its placeholder. A change of an edit is reported at once (filterChanged),
// so the grid filters while the pharmacist types.
//
// The titles are laid out as in every grid (GridHeader). A column's border
// can be dragged in the title row; the width the user gives a column is kept as
// its share of the grid's width, and the layout of the columns takes it
// instead of the column's own share from then on (rememberedWidth).
#include <QHash>
#include <QLineEdit>
#include <vector>

#include "core/ui/GridHeader.h"

class QTableView;

namespace lomerin {

class PriceGridHeader : public GridHeader {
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

  // The width the user dragged the column to, as the same share of
  // gridWidth; -1 when the user has not resized it in this column layout.
  int rememberedWidth(int logicalIndex, int gridWidth) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void filterChanged(int logicalIndex, const QString& text);

 protected:
  QRect titleArea(const QRect& section) const override { return section.adjusted(0, 0, 0, -filterRowHeight()); }
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void rebuildEdits();
  void placeEdits();
  void sectionResizedByUser(int logicalIndex, int newSize);
  // The column layout a remembered width belongs to: the two layouts of
  // the grid differ in their number of columns.
  quint64 widthKey(int logicalIndex) const { return (quint64(count()) << 32) | quint32(logicalIndex); }

  QTableView* table_;
  std::vector<QLineEdit*> edits_;
  QHash<quint64, double> userShares_;
  bool mouseDown_ = false;
};

}  // namespace lomerin
