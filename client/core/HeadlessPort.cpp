/*
 * Plays the user's part for operations that run without windows. Texts, questions and file choices
 * are written to events in the order they come, and replies are taken from the front of queues
 * filled beforehand, so the queues must follow the order in which the operation asks. An empty
 * queue is no error: a fixed default answers instead.
 */
#include "core/HeadlessPort.h"

#include "core/Text.h"

namespace lomerin {

void HeadlessPort::record(const QString& line, const QString& text) {
  events << line;
  // The batch output goes to a terminal: nothing in it may act on it.
  if (echo) echo(plainText(text));
}

// Yes/No questions and notices draw on this one queue, so a notice between two questions uses up
// an answer.
bool HeadlessPort::nextAnswer() { return answers.isEmpty() ? defaultAnswer : answers.takeFirst(); }

void HeadlessPort::showMessage(const QString& text) {
  messages << text;
  record(QStringLiteral("message: ") + text, text);
}

bool HeadlessPort::askYesNo(const QString& text) {
  questions << text;
  const bool yes = nextAnswer();
  record(QStringLiteral("question: ") + text + (yes ? QStringLiteral(" -> Да") : QStringLiteral(" -> Нет")),
         text + (yes ? QStringLiteral(" — Да") : QStringLiteral(" — Нет")));
  return yes;
}

bool HeadlessPort::showNotice(const Notice& notice) {
  notices << notice;
  const bool ok = nextAnswer();
  QString line = QStringLiteral("notice: ") + notice.heading;
  for (const QString& l : {notice.line1, notice.line2, notice.line3})
    if (!l.isEmpty()) line += QStringLiteral(" | ") + l;
  // 8 is the length of the "notice: " prefix, which belongs in events but not in the echo; change
  // both together.
  record(line, line.mid(8));
  for (const QString& l : notice.list) record(QStringLiteral("  ") + l, QStringLiteral("  ") + l);
  return ok;
}

QString HeadlessPort::chooseOpenFile(const QString& caption, const QString&, const QString&) {
  // With no path left the empty string is returned, which callers take as cancelled.
  const QString path = openChoices.isEmpty() ? QString() : openChoices.takeFirst();
  record(QStringLiteral("open file: ") + caption + QStringLiteral(" -> ") + path, caption + QStringLiteral(": ") + path);
  return path;
}

SaveChoice HeadlessPort::chooseSaveFile(const QString& caption, const QString& fileName, const QStringList&, int) {
  saveNames << fileName;
  const SaveChoice c = saveChoices.isEmpty() ? SaveChoice{} : saveChoices.takeFirst();
  record(QStringLiteral("save file: ") + caption + QStringLiteral(" -> ") + c.path, caption + QStringLiteral(": ") + c.path);
  return c;
}

void HeadlessPort::setStatusText(const QString& text) {
  // status_ holds just the latest text for statusText(), while statuses keeps the history.
  status_ = text;
  statuses << text;
  record(QStringLiteral("status: ") + text, text);
}

void HeadlessPort::setWindowTitle(const QString& title) {
  title_ = title;
  events << QStringLiteral("title: ") + title;
  if (echo && echoTitles) echo(title);
}

}  // namespace lomerin
