// The tab "Объявления".
#include "announcements/ui/AnnouncementsUi.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>

#include "core/ui/Keys.h"
#include "core/Formats.h"
#include "core/ui/GridHeader.h"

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
  static const char* titles[] = {"№", "Тема", "Дата", "Время", "Объявление", "Отправитель", "Статус"};
  return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

AnnouncementsTab::AnnouncementsTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet5"), QStringLiteral("AnnouncementDateStart"),
                QStringLiteral("AnnouncementDateEnd"), parent, QStringLiteral("C")) {
  AnnouncementDateStart = periodStart;
  AnnouncementDateEnd = periodEnd;
  announcementGridEh = named(new QTableView(body), "announcementGridEh");
  announcementGridEh->setSelectionBehavior(QAbstractItemView::SelectRows);
  startFocus = announcementGridEh;
  leaveOnTab(announcementGridEh);  // Tab goes on to the next control
  announcementGridEh->setSelectionMode(QAbstractItemView::SingleSelection);
  announcementGridEh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  announcementGridEh->verticalHeader()->hide();
  Memo1 = named(new QPlainTextEdit(body), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setTabChangesFocus(true);
  body->layout()->addWidget(announcementGridEh);
  body->layout()->addWidget(Memo1);
  model_ = new AnnouncementsModel(this);
  announcementGridEh->setModel(model_);
  QHeaderView* titles = useGridHeader(announcementGridEh);
  // A click selects a whole row, that is every column: the titles are not
  // to be drawn as selected (bold) for it.
  titles->setHighlightSections(false);
  // The columns share the grid's width: each shown column as wide as its
  // texts, the topic taking the rest.
  titles->setSectionResizeMode(QHeaderView::ResizeToContents);
  titles->setSectionResizeMode(AnnouncementsModel::ColTopic, QHeaderView::Stretch);
  announcementGridEh->installEventFilter(this);
  announcementGridEh->viewport()->installEventFilter(this);
  // A change of the period reloads the list while the tab is shown.
  connect(this, &PeriodTab::periodChanged, this, [this] {
    if (isVisible()) TabSheet5Show();
  });
}

bool AnnouncementsTab::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // A character key opens the current row (the arrows and the page keys
    // only move through the list); the row is opened after the key moved it.
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint())
      QMetaObject::invokeMethod(this, [this] { openCurrent(); }, Qt::QueuedConnection);
  } else if (event->type() == QEvent::MouseButtonPress && watched == announcementGridEh->viewport()) {
    QMetaObject::invokeMethod(this, [this] { openCurrent(); }, Qt::QueuedConnection);
  }
  return PeriodTab::eventFilter(watched, event);
}

void AnnouncementsTab::openCurrent() {
  guarded([&] {
    const QModelIndex cur = announcementGridEh->currentIndex();
    Memo1->clear();
    if (!cur.isValid() || cur.row() >= model_->rows().size()) return;
    const int row = cur.row();
    bool marked = false;
    const QString text = OpenAnnouncement(ctx, model_->rows()[row], &marked);
    Memo1->setPlainText(text);
    if (marked) {
      TabSheet5Show();
      announcementGridEh->selectRow(std::min(row, model_->rowCount() - 1));
    }
  });
}

void AnnouncementsTab::TabSheet5Show() {
  guarded([&] {
    if (!ctx.db.isOpen()) return;
    model_->setRows(ShowAnnouncements(ctx, AnnouncementDateStart->date(), AnnouncementDateEnd->date()));
    announcementGridEh->setColumnHidden(AnnouncementsModel::ColMessage, true);
    announcementGridEh->setColumnHidden(AnnouncementsModel::ColStatus, true);
  });
}

}  // namespace lomerin
