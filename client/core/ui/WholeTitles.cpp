#include "core/ui/WholeTitles.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace lomerin {
namespace {

// The frame's icon and its three buttons, and some air: title bars differ
// between window managers, none needs more.
constexpr int kFrameRoom = 150;

void widen(QWidget* w) {
  const int needed = WholeTitles::neededWidth(w);
  if (w->width() >= needed) return;
  // A message box works its size out from its layout whenever it is shown:
  // a strut across its layout makes it that wide.
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid && !box->property("lomerinTitleStrut").toBool()) {
      box->setProperty("lomerinTitleStrut", true);
      const QMargins m = grid->contentsMargins();
      grid->addItem(new QSpacerItem(needed - m.left() - m.right(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
    }
    return;
  }
  w->setMinimumWidth(std::max(w->minimumWidth(), needed));
  if (w->width() < needed) w->resize(needed, w->height());
}

}  // namespace

void WholeTitles::install() {
  static WholeTitles* filter = nullptr;
  if (filter || !qApp) return;
  filter = new WholeTitles(qApp);
  qApp->installEventFilter(filter);
}

namespace {

// The title bar's text, measured on the wide side: the window's face and
// the desktop's usual sans face (window managers draw titles in their own,
// often wider, font), bold and somewhat larger than the windows' 8 points.
int titleWidth(const QString& title, const QWidget* window) {
  QFont own = window->font();
  own.setBold(true);
  if (own.pointSizeF() > 0) own.setPointSizeF(own.pointSizeF() * 1.25);
  QFont sans(QStringLiteral("DejaVu Sans"));
  sans.setStyleHint(QFont::SansSerif);
  sans.setBold(true);
  sans.setPointSizeF(own.pointSizeF() > 0 ? own.pointSizeF() : 10);
  return std::max(QFontMetrics(own).horizontalAdvance(title), QFontMetrics(sans).horizontalAdvance(title));
}

}  // namespace

int WholeTitles::neededWidth(const QWidget* window) {
  const QString title = window->windowTitle();
  if (title.isEmpty()) return 0;
  return titleWidth(title, window) + kFrameRoom;
}

QString WholeTitles::fittedTitle(const QString& title, const QWidget* window) {
  const int room = window->width() - kFrameRoom;
  if (titleWidth(title, window) <= room) return title;
  QStringList words = title.split(u' ', Qt::SkipEmptyParts);
  const QString ellipsis = QStringLiteral(" …");
  while (words.size() > 1) {
    words.removeLast();
    const QString shorter = words.join(u' ') + ellipsis;
    if (titleWidth(shorter, window) <= room) return shorter;
  }
  return words.isEmpty() ? title : words.first() + ellipsis;
}

bool WholeTitles::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->isWindow() && qobject_cast<QDialog*>(w)) {
      QPointer<QWidget> guard(w);
      QTimer::singleShot(0, w, [guard] {
        if (guard) widen(guard);
      });
      widen(w);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace lomerin
