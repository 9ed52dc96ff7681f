#pragma once
// Between PriceModel and the grid widget: the model speaks in plain values
// (colours as 0xAARRGGBB, FontStyle flags, NameIcons), the widgets want
// brushes and fonts. Rows and columns pass through unchanged, so a row of
// this model is the same row of the PriceModel.
#include <QFont>
#include <QIdentityProxyModel>

namespace lomerin {

class PriceGridRoles : public QIdentityProxyModel {
  Q_OBJECT
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

}  // namespace lomerin
