/*
 * Shows the operation log in a dialog and searches it from the newest line upwards. reload fills
 * the read-only text from ReadOperationLog and leaves the cursor at its end; the constructor calls
 * it last, once the widgets exist. The text cursor is the state of the search: findNext goes on
 * from it, and a change of the search text puts it back at the end. FoundLabel carries the
 * messages of both.
 */
#include "transport/ui/OperationLogWindow.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/ClientContext.h"
#include "transport/OperationLog.h"

namespace lomerin {

OperationLogWindow::OperationLogWindow(ClientContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("OperationLogWindow"));
  setWindowTitle(QStringLiteral("Журнал операций"));
  auto* lay = new QVBoxLayout(this);
  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel(QStringLiteral("Найти:"), this));
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
  SearchEdit->setPlaceholderText(QStringLiteral("слово или дата, Enter - следующее"));
  search->addWidget(SearchEdit, 1);
  FindButton = new QPushButton(QStringLiteral("Найти далее"), this);
  FindButton->setObjectName(QStringLiteral("FindButton"));
  // Enter in the search field would also click an auto-default button of the dialog. Here that
  // would search twice for one key press; with the "Закрыть" button it would close the window.
  FindButton->setAutoDefault(false);
  search->addWidget(FindButton);
  lay->addLayout(search);
  FoundLabel = new QLabel(this);
  FoundLabel->setObjectName(QStringLiteral("FoundLabel"));
  lay->addWidget(FoundLabel);
  LogText = new QPlainTextEdit(this);
  LogText->setObjectName(QStringLiteral("LogText"));
  LogText->setReadOnly(true);
  LogText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The highlight of a line found stays seen while the search field has the focus.
  QPalette p = LogText->palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  LogText->setPalette(p);
  lay->addWidget(LogText, 1);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(close);
  lay->addLayout(bottom);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { findNext(); });
  connect(FindButton, &QPushButton::clicked, this, [this] { findNext(); });
  connect(SearchEdit, &QLineEdit::textChanged, this, [this] {
    // A new text is looked for from the newest line again.
    LogText->moveCursor(QTextCursor::End);
    FoundLabel->clear();
  });
  resize(900, 560);
  reload();
}

void OperationLogWindow::reload() {
  bool cut = false;
  // The size limit is repeated in the message about a cut log, so the two must change together.
  const QStringList lines = ReadOperationLog(ctx_, 8 * 1024 * 1024, &cut);
  LogText->setPlainText(lines.join(u'\n'));
  if (lines.isEmpty())
    FoundLabel->setText(QStringLiteral("Журнал пока пуст: в нём появятся обмены с поставщиком."));
  else if (cut)
    FoundLabel->setText(QStringLiteral("Показан конец журнала: его последние 8 МБ."));
  // setPlainText leaves the cursor at the start, where a backward search has nothing above it to
  // look through.
  LogText->moveCursor(QTextCursor::End);
  LogText->verticalScrollBar()->setValue(LogText->verticalScrollBar()->maximum());
}

bool OperationLogWindow::findNext() {
  const QString text = SearchEdit->text();
  if (text.isEmpty()) return false;
  // Upwards from the newest: the last exchange is what is looked for most.
  if (LogText->find(text, QTextDocument::FindBackward)) {
    FoundLabel->clear();
    return true;
  }
  const QTextCursor kept = LogText->textCursor();
  LogText->moveCursor(QTextCursor::End);
  if (LogText->find(text, QTextDocument::FindBackward)) {
    FoundLabel->setText(QStringLiteral("Поиск начат снова с конца журнала."));
    return true;
  }
  LogText->setTextCursor(kept);
  FoundLabel->setText(QStringLiteral("В журнале нет \"%1\".").arg(text));
  return false;
}

}  // namespace lomerin
