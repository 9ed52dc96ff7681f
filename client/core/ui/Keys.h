#pragma once
// The keyboard of the windows: grids that Tab leaves for the next control,
// buttons and actions pressed by keys that their tool tips name, and date
// fields that take a date typed in digits.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractButton;
class QAbstractItemView;
class QAction;
class QDateEdit;
class QTabWidget;
class QWidget;

namespace lomerin {

// Tab and Shift+Tab move from the grid to the next control rather than from
// cell to cell (the arrows move in the grid).
void leaveOnTab(QAbstractItemView* view);
// The same for every grid and list under `root` (a window and its dialogs).
void leaveOnTabEverywhere(QWidget* root);

// Ctrl+Tab and Ctrl+Shift+Tab move to the next and the previous tab from
// wherever the focus is in the window, a date or number field too (they
// would take the key for their own parts).
void switchTabsWithCtrlTab(QTabWidget* tabs);

// The text a tool tip gives a key: "F5", "Ctrl+P", "Ctrl+Enter".
QString keyName(const QKeySequence& key);
// "Обновить прайс (F5)": the button's or action's text with its first key.
QString withKeyHint(const QString& text, const QKeySequence& key);

// The button is pressed by each of the keys while it is shown and enabled
// (a button of a tab that is not in front does not answer); its tool tip
// names the first key.
void giveKeys(QAbstractButton* button, const QList<QKeySequence>& keys);
// The action's shortcuts, and its tool tip naming the first of them.
void giveKeys(QAction* action, const QList<QKeySequence>& keys);

// A date field that takes typed digits: the part of the date under the
// cursor is replaced by what is typed ("15012027" or "15.01.2027"), as it
// is after a click or on entering the field.
void makeDateTypeable(QDateEdit* edit);

// Cells drawn as usual, the current one framed while the grid has the
// focus: in a grid that selects whole rows the arrows still move from cell
// to cell, and Enter works on the cell, so the cell must be seen.
class CurrentCellFrame : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace lomerin
