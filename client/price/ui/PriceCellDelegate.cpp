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
  // Most texts fit: one measure then. The advance is rounded, so only one
  // clearly narrower than the room is taken as fitting without the cut.
  const int full = fm.horizontalAdvance(text);
  QString shown = text;
  laid.width = full;
  if (full >= width) {
    shown = fm.elidedText(text, opt.textElideMode, width);
    laid.width = fm.horizontalAdvance(shown);
  }
  laid.text.setText(shown);
  laid.text.setTextFormat(Qt::PlainText);
  laid.text.setPerformanceHint(QStaticText::AggressiveCaching);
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

void PriceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  if (opt.text.isEmpty() || (opt.features & QStyleOptionViewItem::WrapText)) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  const QString text = opt.text;
  // Everything but the text as the style draws it; the text rectangle is
  // the one the style would have put the text in.
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  const QRect focusRect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
  const bool focus = opt.state & QStyle::State_HasFocus;
  QStyleOptionViewItem bare = opt;
  bare.text.clear();
  bare.state &= ~QStyle::State_HasFocus;
  style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  drawText(painter, opt, textRect, text, textColor(opt), margin);
  if (focus) {
    // After the text, around the place the text has, as the style does.
    QStyleOptionFocusRect o;
    o.QStyleOption::operator=(opt);
    o.rect = focusRect;
    o.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    o.backgroundColor =
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter, widget);
  }
}

int PriceCellDelegate::cachedTexts() const {
  int n = 0;
  for (const FontCache& f : fonts_) n += int(f.texts.size());
  return n;
}

}  // namespace lomerin
