#pragma once
// The tab "Объявления": the grid announcementGridEh, Memo1 below it and the
// period pickers.
#include <QAbstractTableModel>
#include <QObject>

#include "announcements/Announcements.h"

namespace lomerin {

class TMainForm;

class AnnouncementsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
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

class AnnouncementsController : public QObject {
  Q_OBJECT
 public:
  explicit AnnouncementsController(TMainForm& form);
  // announcementGridEhKeyPress / announcementGridEhMouseDown.
  void openCurrent();
  AnnouncementsModel* model() const { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMainForm& form_;
  AnnouncementsModel* model_;
};

void connectAnnouncements(TMainForm& form);

}  // namespace lomerin
