#include "price/ui/PriceGridRoles.h"

#include <QBrush>
#include <QColor>

#include "price/PriceModel.h"

namespace lomerin {
namespace {

// Only the weight is set, so the grid's own family and size stay.
QVariant fontFor(const QVariant& style) {
  if (!style.isValid() || !(style.toInt() & Bold)) return {};
  QFont f;
  f.setBold(true);
  return f;
}

QVariant brushFor(const QVariant& rgba) {
  if (!rgba.isValid()) return {};
  return QBrush(QColor::fromRgba(rgba.toUInt()));
}

}  // namespace

QVariant PriceGridRoles::data(const QModelIndex& index, int role) const {
  switch (role) {
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
      return brushFor(QIdentityProxyModel::data(index, role));
    case Qt::FontRole:
      return fontFor(QIdentityProxyModel::data(index, role));
    case Qt::DecorationRole:
      // The name cell's pictures are drawn by NameIconDelegate.
      return {};
    default:
      return QIdentityProxyModel::data(index, role);
  }
}

QVariant PriceGridRoles::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::FontRole) return fontFor(QIdentityProxyModel::headerData(section, orientation, role));
  return QIdentityProxyModel::headerData(section, orientation, role);
}

}  // namespace lomerin
