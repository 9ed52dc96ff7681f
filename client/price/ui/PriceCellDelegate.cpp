#include "price/ui/PriceCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace lomerin {

QColor PriceCellDelegate::textColor(const QStyleOptionViewItem& opt) {
  QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  return opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
}

const PriceCellDelegate::Laid& PriceCellDelegate::laidOut(const QStyleOptionViewItem& opt, const QString& text,
                                                          int width) const {
  FontCache* cache = nullptr;
  for (FontCache& f : fonts_)
    if (f.font == opt.font) cache = &f;
  if (!cache) {
    if (fonts_.size() >= 4) fonts_.clear();  // the grid's font changed
    fonts_.push_back({opt.font, {}});
    cache = &fonts_.back();
  }
  Key key{text, width, int(opt.textElideMode)};
  auto it = cache->texts.constFind(key);
  if (it != cache->texts.constEnd()) return *it;
  if (cache->texts.size() >= kMaxTexts) cache->texts.clear();
  const QFontMetrics& fm = opt.fontMetrics;
  Laid laid;
  // Most texts fit: laid out once then, its glyphs kept for every later
  // frame. Only one clearly narrower than the room is taken as fitting
  // without the cut, which decides the rest.
  auto lay = [&](const QString& shown) {
    laid.text.setText(shown);
    laid.text.setTextFormat(Qt::PlainText);
    laid.text.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.text.prepare(QTransform(), opt.font);
  };
  lay(text);
  if (laid.text.size().width() + 1 >= width) lay(fm.elidedText(text, opt.textElideMode, width));
  // Where the text goes depends on its width only when it is not put at
  // the left.
  const Qt::Alignment horizontal =
      QStyle::visualAlignment(opt.direction, opt.displayAlignment) & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
  laid.width = horizontal == Qt::AlignLeft ? width : fm.horizontalAdvance(laid.text.text());
  return *cache->texts.insert(std::move(key), std::move(laid));
}

void PriceCellDelegate::drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& rect,
                                 const QString& text, const QColor& color, int margin) const {
  if (text.isEmpty()) return;
  const QRect area = rect.adjusted(margin, 0, -margin, 0);
  if (area.width() <= 0) return;
  const Laid& laid = laidOut(opt, text, area.width());
  const QSize size(laid.width, opt.fontMetrics.height());
  const QRect at = QStyle::alignedRect(opt.direction, QStyle::visualAlignment(opt.direction, opt.displayAlignment),
                                       size, area);
  painter->save();
  painter->setClipRect(rect, Qt::IntersectClip);
  painter->setFont(opt.font);
  painter->setPen(color);
  painter->drawStaticText(at.topLeft(), laid.text);
  painter->restore();
}

const PriceCellDelegate::Places& PriceCellDelegate::placesFor(const QStyleOptionViewItem& opt, QStyle* style) const {
  // Without a check box or a picture, where the style puts a cell's text
  // and focus frame depends on the cell's size alone; asked once per size
  // instead of once per cell (each time the style lays the text out to
  // measure it).
  const QSize size = opt.rect.size();
  for (const Places& p : places_)
    if (p.size == size && p.style == style) return p;
  if (places_.size() >= 8) places_.clear();
  QStyleOptionViewItem at = opt;
  at.rect = QRect(QPoint(0, 0), size);
  places_.push_back({size, style, style->subElementRect(QStyle::SE_ItemViewItemText, &at, at.widget),
                     style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &at, at.widget)});
  return places_.back();
}

void PriceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  if (opt.text.isEmpty() || (opt.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                                             QStyleOptionViewItem::HasDecoration))) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  // What the style's item drawing does, in its order, with the places it
  // would work out for this cell: the background (and the selection), the
  // text, the focus frame.
  const Places& places = placesFor(opt, style);
  const QRect textRect = places.text.translated(opt.rect.topLeft());
  painter->save();
  painter->setClipRect(opt.rect);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  painter->restore();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  drawText(painter, opt, textRect, opt.text, textColor(opt), margin);
  if (opt.state & QStyle::State_HasFocus) {
    // After the text, around the place the text has, as the style does.
    QStyleOptionFocusRect o;
    o.QStyleOption::operator=(opt);
    o.rect = places.focus.translated(opt.rect.topLeft());
    o.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    o.backgroundColor =
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter, widget);
    painter->restore();
  }
}

int PriceCellDelegate::cachedTexts() const {
  int n = 0;
  for (const FontCache& f : fonts_) n += int(f.texts.size());
  return n;
}

}  // namespace lomerin
