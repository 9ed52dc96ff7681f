/*
 * Draws the status bar's text panels and builds the bar with its cancel button hidden. A panel
 * keeps the whole text for its tool tip and cuts only what it paints.
 */
#include "core/ui/StatusBar.h"

#include <QPainter>

#include "core/StatusTexts.h"

namespace lomerin {

StatusPanel::StatusPanel(int width, bool stretch, QWidget* parent) : QWidget(parent) {
  if (stretch)
    setMinimumWidth(width);
  else
    setFixedWidth(width);
  setMinimumHeight(fontMetrics().height() + 4);
}

void StatusPanel::setText(const QString& t) {
  // A repeated text costs no repaint, so callers may report the same status often.
  if (t == text_) return;
  text_ = t;
  setToolTip(t);
  update();
}

QColor StatusPanel::textColor() const {
  // Converted once, since every paint asks for the colour.
  static const QString warning = QString::fromUtf8(kPriceNotUpdated);
  return text_.startsWith(warning) ? QColor(Qt::red) : palette().color(QPalette::WindowText);
}

// StatusBarDrawPanel: each panel draws its own text.
void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(textColor());
  // The 8 is the two margins of 4, so the "…" falls inside the text's rectangle.
  p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
             fontMetrics().elidedText(text_, Qt::ElideRight, width() - 8));
}

MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(true);
  first_ = new StatusPanel(200, false, this);
  second_ = new StatusPanel(50, true, this);
  addWidget(first_);
  addWidget(second_, 1);
  cancel_ = new QPushButton(QStringLiteral("Прервать"), this);
  cancel_->setObjectName(QStringLiteral("CancelExchangeButton"));
  cancel_->setToolTip(QStringLiteral("Прервать обмен с сервером (Esc)"));
  // A click leaves the keyboard focus where it was.
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->hide();
  addPermanentWidget(cancel_);
}

}  // namespace lomerin
