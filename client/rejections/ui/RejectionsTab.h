#pragma once
// The tab "Отказы по заказам" (TabSheet6): the supplier's rejections of a
// period in one grid with two views, the document list and the lines of one
// document; and the handler of the price tab's button "Отказы".
#include <QAbstractTableModel>
#include <QPushButton>
#include <QTableView>
#include <functional>

#include "core/ui/MainTab.h"
#include "rejections/Rejections.h"

namespace lomerin {

class GridColumnFitter;

// RejectionQuery: the rows the grid shows, documents or lines.
class RejectionModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void showDocuments(QList<RejectionDocument> docs);
  void showLines(QList<RejectionRow> lines);
  bool detail() const { return detail_; }
  const QList<RejectionDocument>& documents() const { return docs_; }
  const QList<RejectionRow>& lines() const { return lines_; }
  int rowCount(const QModelIndex& = {}) const override;
  int columnCount(const QModelIndex& = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  bool detail_ = false;
  QList<RejectionDocument> docs_;
  QList<RejectionRow> lines_;
};

class RejectionsTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit RejectionsTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* RejectDateTimeStart;
  QDateEdit* RejectDateTimeEnd;
  QPushButton* RejectBackButton;
  QTableView* RejectionTableEh;
  RejectionModel* RejectionQuery;
  GridColumnFitter* columnFitter;

  // The current order view, refreshed after every import.
  std::function<void()> refreshOrderView;

  // The view of the period, or the detail left as it is.
  void TabSheet6Show();
  void RejectionTableEhDblClick();
  void RejectBackButtonClick();
  // "Отказы" of the price tab.
  void GetRejectionButtonClick();

  bool detailShown() const { return detail_; }
  QString selectedDocument() const { return selectedDocument_; }

  void tabShown() override { TabSheet6Show(); }
  void layoutGrids() override;

 private:
  bool detail_ = false;
  QString selectedDocument_;
};

}  // namespace lomerin
