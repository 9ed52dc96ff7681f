#pragma once
// The title row of every grid. A title that does not fit its column on one
// line is broken into two (at a space, after "_" or "\", or where a
// lower-case letter meets a capital: "Произ|БезНДС"), then set smaller
// (down to three quarters of the size); only a title that fits in none of
// these ways ends in "…". The row grows to two lines while some title needs
// them. Resting the mouse on a title shows it whole.
//
// A reset of the model (a filter key in the grid), a new current cell or
// selection repaint only the titles whose face changed since they were
// drawn: the title row of a grid that is only filtered or moved through is
// not drawn again.
#include <QFont>
#include <QHeaderView>
#include <QRegion>
#include <QStringList>
#include <vector>

class QTableView;

namespace lomerin {

class GridHeader : public QHeaderView {
  Q_OBJECT
 public:
  // Becomes the table's horizontal header.
  explicit GridHeader(QTableView* table);

  // How a title is drawn in a room of a given width.
  struct TitleLayout {
    QStringList lines;  // one or two
    QFont font;
    bool elided = false;
  };
  static TitleLayout layOutTitle(const QString& title, const QFont& font, int room);
  // The narrowest room in which the title is shown without "…": in two
  // lines, or one, at the smallest size.
  static int narrowestRoom(const QString& title, const QFont& font);
  // The narrowest section that shows a column's title without "…".
  int narrowestSection(int logicalIndex) const;

  // The title of a column as it is drawn in the column's present width:
  // its lines joined by "\n", "…" at the end when it is cut.
  QString shownTitle(int logicalIndex) const;
  TitleLayout titleLayout(int logicalIndex) const;
  // The full title (the model's tool tip for it, else its text).
  QString titleToolTip(int logicalIndex) const;
  // Lines the title row has now: 2 when a shown title needs them.
  int titleLines() const { return lines_; }

  QSize sizeHint() const override;
  void setModel(QAbstractItemModel* model) override;
  void doItemsLayout() override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& old) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  bool viewportEvent(QEvent* e) override;
  bool event(QEvent* e) override;
  // The part of a section that holds the title (all of it here).
  virtual QRect titleArea(const QRect& section) const { return section; }
  // The height of the title part for the present number of lines.
  int titleRowHeight() const;
  QString titleText(int logicalIndex) const;
  QFont titleFont(int logicalIndex) const;
  int titleRoom(int logicalIndex) const;

 private:
  void updateLines();
  // What a title's face is drawn from: the model's data in every role the
  // header reads, and whether its column and the columns beside it are
  // selected whole.
  QVariantList titleFace(int logicalIndex) const;
  bool wholeColumnSelected(int logicalIndex) const;
  void repaintChangedTitles();
  QTableView* table_;
  int lines_ = 1;
  std::vector<QMetaObject::Connection> modelConnections_;
  // The face each title was last drawn with, by logical index; a title
  // drawn only in part is noted as one to draw again.
  mutable std::vector<QVariantList> drawnFaces_;
  QRegion painting_;
};

// Gives the table a GridHeader (unless it has one) and returns it.
GridHeader* useGridHeader(QTableView* table);

}  // namespace lomerin
