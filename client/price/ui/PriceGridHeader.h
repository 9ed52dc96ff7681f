#pragma once
// The title row of the price grid with the grid's own filter row under it:
// one line edit under every shown column. A change of an edit is reported
// at once (filterChanged), so the grid filters while the pharmacist types.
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

  QSize sizeHint() const override;

 Q_SIGNALS:
  void filterChanged(int logicalIndex, const QString& text);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void updateGeometries() override;

 private:
  void rebuildEdits();
  void placeEdits();

  std::vector<QLineEdit*> edits_;
};

}  // namespace lomerin
