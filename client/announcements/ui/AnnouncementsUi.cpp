// The tab "Объявления".
#include "announcements/ui/AnnouncementsUi.h"

#include <QFont>
#include <QKeyEvent>

#include "core/Formats.h"
#include "app/ui/TMainForm.h"

namespace lomerin {

void AnnouncementsModel::setRows(QList<AnnouncementRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

QVariant AnnouncementsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const AnnouncementRow& r = rows_[index.row()];
  if (role == Qt::FontRole && r.unread()) {
    // announcementGridEhGetCellParams: unread rows are bold.
    QFont f;
    f.setBold(true);
    return f;
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case ColId: return r.id;
    case ColTopic: return r.topic;
    case ColDate: return displayDate(r.date);
    case ColTimes: return r.times;
    case ColMessage: return r.message;
    case ColManager: return r.manager;
    case ColStatus: return r.status;
  }
  return {};
}

QVariant AnnouncementsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* titles[] = {"id", "Тема", "Дата", "Время", "Объявление", "Отправитель", "Status"};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

AnnouncementsController::AnnouncementsController(TMainForm& form) : QObject(&form), form_(form) {
  model_ = new AnnouncementsModel(this);
  form.announcementGridEh->setModel(model_);
  form.announcementGridEh->installEventFilter(this);
  form.announcementGridEh->viewport()->installEventFilter(this);
}

bool AnnouncementsController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // The key moves the current row first, then the row is opened.
    QMetaObject::invokeMethod(this, [this] { openCurrent(); }, Qt::QueuedConnection);
  } else if (event->type() == QEvent::MouseButtonPress && watched == form_.announcementGridEh->viewport()) {
    QMetaObject::invokeMethod(this, [this] { openCurrent(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void AnnouncementsController::openCurrent() {
  form_.guarded([&] {
    const QModelIndex cur = form_.announcementGridEh->currentIndex();
    form_.Memo1->clear();
    if (!cur.isValid() || cur.row() >= model_->rows().size()) return;
    const int row = cur.row();
    bool marked = false;
    const QString text = OpenAnnouncement(form_.ctx, model_->rows()[row], &marked);
    form_.Memo1->setPlainText(text);
    if (marked) {
      form_.TabSheet5Show();
      form_.announcementGridEh->selectRow(std::min(row, model_->rowCount() - 1));
    }
  });
}

void connectAnnouncements(TMainForm& form) {
  form.announcements = new AnnouncementsController(form);
  // A change of the period reloads the list while the tab is shown.
  auto periodChanged = [&form] {
    if (form.PageControl1->currentWidget() == form.TabSheet5) form.TabSheet5Show();
  };
  QObject::connect(form.AnnouncementDateStart, &QDateEdit::dateChanged, &form, periodChanged);
  QObject::connect(form.AnnouncementDateEnd, &QDateEdit::dateChanged, &form, periodChanged);
}

void TMainForm::TabSheet5Show() {
  guarded([&] {
    if (!ctx.db.isOpen() || !announcements) return;
    announcements->model()->setRows(
        ShowAnnouncements(ctx, AnnouncementDateStart->date(), AnnouncementDateEnd->date()));
    announcementGridEh->setColumnHidden(AnnouncementsModel::ColMessage, true);
    announcementGridEh->setColumnHidden(AnnouncementsModel::ColStatus, true);
  });
}

}  // namespace lomerin
