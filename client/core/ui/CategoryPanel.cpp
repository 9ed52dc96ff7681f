/*
 * Builds a caption button above a content widget and hides or shows that widget on a click. The
 * button and outside callers both go through setCollapsed, which keeps the flag, the content and
 * the arrow in step.
 */
#include "core/ui/CategoryPanel.h"

namespace lomerin {

CategoryPanel::CategoryPanel(const QString& caption, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  header_ = new QToolButton(this);
  header_->setText(caption);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::DownArrow);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header_->setAutoRaise(false);
  QFont f = header_->font();
  f.setBold(true);
  header_->setFont(f);
  outer->addWidget(header_);
  content_ = new QWidget(this);
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(6, 6, 6, 6);
  outer->addWidget(content_);
  connect(header_, &QToolButton::clicked, this, [this] { setCollapsed(!collapsed_); });
}

void CategoryPanel::setCollapsed(bool c) {
  // An unchanged state sends no signal.
  if (c == collapsed_) return;
  collapsed_ = c;
  content_->setVisible(!c);
  header_->setArrowType(c ? Qt::RightArrow : Qt::DownArrow);
  // Signals go out last, when the state is complete, so a handler can call setCollapsed again.
  if (c)
    Q_EMIT collapsed();
  else
    Q_EMIT expanded();
}

}  // namespace lomerin
