/*
 * Shows stored announcements in a grid and the text of the opened one below it. The tab loads rows
 * for its period into the model, and opening an unread row reloads them so that its bold font
 * goes.
 */
#pragma once
// The tab "Объявления" (TabSheet5): the grid announcementGridEh, Memo1 below
// it and the period pickers.
#include <QAbstractTableModel>
#include <QObject>
#include <QPlainTextEdit>
#include <QTableView>

#include "announcements/Announcements.h"
#include "core/ui/MainTab.h"

namespace lomerin {

class AnnouncementsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The order must match the titles array in headerData, and ColumnCount must stay last because it
  // bounds that array.
  enum Column { ColId, ColTopic, ColDate, ColTimes, ColMessage, ColManager, ColStatus, ColumnCount };
  void setRows(QList<AnnouncementRow> rows);
  const QList<AnnouncementRow>& rows() const { return rows_; }
  int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  QList<AnnouncementRow> rows_;
};

class AnnouncementsTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit AnnouncementsTab(ClientContext& ctx, QWidget* parent = nullptr);

  QTableView* announcementGridEh;
  QPlainTextEdit* Memo1;
  // Both pickers are the ones PeriodTab creates, under this tab's own names.
  QDateEdit* AnnouncementDateStart;
  QDateEdit* AnnouncementDateEnd;
  AnnouncementsModel* model() const { return model_; }

  // The list of the period (TabSheet5Show).
  void TabSheet5Show();
  // announcementGridEhKeyPress / announcementGridEhMouseDown.
  void openCurrent();
  void tabShown() override { TabSheet5Show(); }

 protected:
  // Watches the grid and its viewport, and queues openCurrent so that it runs after the selection
  // has moved.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AnnouncementsModel* model_;
};

}  // namespace lomerin
