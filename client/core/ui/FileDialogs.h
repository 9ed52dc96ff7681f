#pragma once
// The file dialogs in Russian throughout: Qt's catalogue translates their
// words, but the file list formats sizes, types and dates by the system's
// locale ("4 KiB", "Folder", "4 Jan 2027"), which on many machines is
// English. The list is drawn here with Russian sizes, types and dates, and
// its columns fitted to them.
#include <QModelIndex>
#include <QString>
#include <QStyledItemDelegate>

class QFileDialog;

namespace lomerin {

class RussianFileColumns : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // What a cell of the dialog's file list shows.
  static QString shownText(const QModelIndex& index);
  // "812 байт", "4,0 КБ", "1,5 МБ".
  static QString sizeText(qint64 bytes);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A dialog of Qt's own (not the desktop's) with the list drawn in Russian.
void useRussianFileList(QFileDialog& dialog);

}  // namespace lomerin
