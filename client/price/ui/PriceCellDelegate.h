#pragma once
// The cells of the price grid. Drawn as the style draws any item view cell
// (background, selection, check box, focus), but the text is kept from one
// frame to the next: each text, cut to its cell's width with an ellipsis
// and laid out into glyphs once, is drawn again as it is while the cell
// keeps its text, width and font. Only the rows on screen are ever painted.
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <vector>

namespace lomerin {

class PriceCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Texts laid out and kept so far (for tests and the benchmark).
  int cachedTexts() const;

 protected:
  // Draws `text` in `rect` as the style draws a cell's text: the focus
  // margin on both sides, cut with the option's elide mode, aligned as the
  // option says, in the option's font and in `color`.
  void drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& rect, const QString& text,
                const QColor& color, int margin) const;
  // The pen colour the style gives a cell's text.
  static QColor textColor(const QStyleOptionViewItem& opt);

 private:
  struct Key {
    QString text;
    int width;
    int elide;
    bool operator==(const Key& o) const { return width == o.width && elide == o.elide && text == o.text; }
  };
  friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.text, k.width, k.elide); }
  struct Laid {
    QStaticText text;
    int width = 0;  // the cut text's advance (the room, for a text put at the left)
  };
  struct FontCache {
    QFont font;
    QHash<Key, Laid> texts;
  };
  const Laid& laidOut(const QStyleOptionViewItem& opt, const QString& text, int width) const;
  // Where the style puts the text and the focus frame of a cell of this
  // size, from its top left corner.
  struct Places {
    QSize size;
    const QStyle* style;
    QRect text, focus;
  };
  const Places& placesFor(const QStyleOptionViewItem& opt, QStyle* style) const;
  mutable std::vector<Places> places_;

  static constexpr int kMaxTexts = 6000;  // a few screens full of cells
  mutable std::vector<FontCache> fonts_;
};

}  // namespace lomerin
