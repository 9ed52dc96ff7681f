#include "core/ui/Keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

namespace lomerin {

void leaveOnTab(QAbstractItemView* view) {
  if (view) view->setTabKeyNavigation(false);
}

void leaveOnTabEverywhere(QWidget* root) {
  if (!root) return;
  for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>()) leaveOnTab(v);
}

void switchTabsWithCtrlTab(QTabWidget* tabs) {
  if (!tabs) return;
  const auto step = [tabs](int by) {
    const int n = tabs->count();
    if (n == 0) return;
    // Past the tabs that cannot be chosen now.
    int i = tabs->currentIndex();
    for (int k = 0; k < n; ++k) {
      i = (i + by + n) % n;
      if (tabs->isTabEnabled(i)) break;
    }
    tabs->setCurrentIndex(i);
  };
  // One shortcut a direction, with every way the keyboard reports its keys
  // (Shift+Tab comes as Backtab, with or without Shift): several of them
  // may match one press, which then comes as "ambiguous" to the same
  // shortcut and means the same.
  const struct {
    QList<QKeySequence> keys;
    int by;
  } directions[] = {{{QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1},
                    {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_Backtab),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
                     -1}};
  for (const auto& d : directions) {
    auto* shortcut = new QShortcut(tabs);
    shortcut->setKeys(d.keys);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, tabs, [step, by = d.by] { step(by); });
    QObject::connect(shortcut, &QShortcut::activatedAmbiguously, tabs, [step, by = d.by] { step(by); });
  }
}

QString keyName(const QKeySequence& key) {
  QString name = key.toString(QKeySequence::NativeText);
  // The big key says "Enter" on the keyboard.
  name.replace(QStringLiteral("Return"), QStringLiteral("Enter"));
  return name;
}

QString withKeyHint(const QString& text, const QKeySequence& key) {
  QString plain = text;
  plain.remove(u'&');
  if (key.isEmpty()) return plain;
  return plain.trimmed() + QStringLiteral(" (") + keyName(key) + u')';
}

void giveKeys(QAbstractButton* button, const QList<QKeySequence>& keys) {
  if (!button || keys.isEmpty()) return;
  // A shortcut of the button itself: it answers only while the button is
  // visible and enabled in the active window, so that the same key may
  // serve another tab's button. A press that matches two of its keys comes
  // as "ambiguous" and means the same.
  auto* shortcut = new QShortcut(button);
  shortcut->setKeys(keys);
  shortcut->setContext(Qt::WindowShortcut);
  const auto press = [button] {
    if (button->isVisible() && button->isEnabled()) button->click();
  };
  QObject::connect(shortcut, &QShortcut::activated, button, press);
  QObject::connect(shortcut, &QShortcut::activatedAmbiguously, button, press);
  button->setToolTip(withKeyHint(button->text(), keys.first()));
}

void giveKeys(QAction* action, const QList<QKeySequence>& keys) {
  if (!action || keys.isEmpty()) return;
  action->setShortcuts(keys);
  action->setToolTip(withKeyHint(action->text(), keys.first()));
}

namespace {

// Where each part of the date begins in the field's text: the display
// format's parts are of fixed width (dd, MM, yyyy), so their places in the
// format are their places in the text.
QList<int> sectionStarts(const QString& format) {
  QList<int> starts;
  QChar previous;
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    const bool part = c == u'd' || c == u'M' || c == u'y';
    if (part && c != previous) starts.append(i);
    previous = part ? c : QChar();
  }
  return starts;
}

class TypedDate : public QObject {
 public:
  explicit TypedDate(QDateEdit* edit) : QObject(edit), edit_(edit) {
    // The clicks land on the field's text, inside the date field.
    if (QLineEdit* l = line()) l->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit_) {
      if (event->type() == QEvent::MouseButtonRelease) {
        afterDigit_ = false;
        selectLater();
      }
      return false;
    }
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::MouseButtonRelease:
        // After the field has placed its cursor: the part there is chosen
        // whole, so that digits replace it.
        afterDigit_ = false;
        selectLater();
        break;
      case QEvent::KeyPress:
        return keyPress(static_cast<QKeyEvent*>(event));
      default:
        break;
    }
    return false;
  }

 private:
  QLineEdit* line() const { return edit_->findChild<QLineEdit*>(); }

  void selectLater() {
    QPointer<QDateEdit> edit = edit_;
    QTimer::singleShot(0, edit_, [edit] {
      if (edit && edit->hasFocus()) edit->setSelectedSection(edit->currentSection());
    });
  }

  bool keyPress(QKeyEvent* e) {
    // Ctrl+Tab belongs to the tabs of the window, not to the parts of the date.
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
      e->ignore();
      return true;  // ignored: it goes on to the widgets around the field
    }
    QLineEdit* l = line();
    const QString typed = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!l || !plain || typed.size() != 1) {
      afterDigit_ = false;
      return false;
    }
    const QChar c = typed.front();
    if (c.isDigit()) {
      // At the beginning of a part that is filled: the digit starts it anew.
      if (!l->hasSelectedText() && sectionStarts(edit_->displayFormat()).contains(l->cursorPosition()))
        edit_->setSelectedSection(edit_->currentSection());
      afterDigit_ = true;
      return false;
    }
    if (c == u'.' || c == u',' || c == u'/' || c == u'-') {
      // A part typed to its end moves on by itself; the dot after it is the
      // one the pharmacist types out of habit, not a move to the next part.
      const bool movedOn = afterDigit_ && l->hasSelectedText();
      afterDigit_ = false;
      if (movedOn) return true;
      selectLater();
      return false;
    }
    afterDigit_ = false;
    return false;
  }

  QDateEdit* edit_;
  bool afterDigit_ = false;
};

}  // namespace

void makeDateTypeable(QDateEdit* edit) {
  if (!edit) return;
  edit->installEventFilter(new TypedDate(edit));
}

void CurrentCellFrame::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (!(option.state & QStyle::State_HasFocus)) return;
  // Light on the selected row's colour, the selection's colour elsewhere.
  const bool selected = option.state & QStyle::State_Selected;
  const QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
  painter->save();
  painter->setPen(QPen(colour, 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
  painter->restore();
}

}  // namespace lomerin
