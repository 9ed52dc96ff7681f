/*
 * Draws the file list of Qt's own file dialog with Russian sizes, types and dates.
 * useRussianFileList puts a RussianFileColumns delegate on each tree view of the dialog; when a
 * cell is drawn, initStyleOption swaps in the text from shownText, which looks at the file behind
 * the cell and leaves the model as it is.
 */
#include "core/ui/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace lomerin {

// One decimal is kept below ten, none from there on: 1536 bytes give 1.5 and so "1,5 КБ", 20480
// give "20 КБ". Past the last unit the number just grows.
QString RussianFileColumns::sizeText(qint64 bytes) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  if (bytes < 1024) return QStringLiteral("%1 байт").arg(bytes);
  static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return russian.toString(value, 'f', value < 10 ? 1 : 0) + u' ' + QString::fromUtf8(units[unit]);
}

QString RussianFileColumns::shownText(const QModelIndex& index) {
  const QString path = index.data(QFileSystemModel::FilePathRole).toString();
  // An index whose model gives no path keeps the model's text.
  if (path.isEmpty()) return index.data().toString();
  const QFileInfo info(path);
  switch (index.column()) {
    case 1:
      return info.isDir() ? QString() : sizeText(info.size());
    case 2:
      if (info.isDir()) return QStringLiteral("Папка");
      return info.suffix().isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + info.suffix().toLower();
    case 3:
      return QLocale(QLocale::Russian, QLocale::Russia).toString(info.lastModified(), QStringLiteral("dd.MM.yyyy HH:mm"));
    default:
      return index.data().toString();
  }
}

void RussianFileColumns::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() > 0) option->text = shownText(index);
}

void useRussianFileList(QFileDialog& dialog) {
  // Must come before the search: the tree views exist only in Qt's own dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    view->setItemDelegate(new RussianFileColumns(view));
    // The name takes the room; the size, type and date as wide as they are.
    QHeaderView* h = view->header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < h->count(); ++c) h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
}

}  // namespace lomerin
