#pragma once
// A UserPort without windows: records every text it is given and answers
// questions from a script. Tests assert on the record; the batch mode
// prints each text as it comes.
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

#include "core/UserPort.h"

namespace lomerin {

class HeadlessPort : public UserPort {
 public:
  // Every event in order: "message: ...", "question: ...", "notice: ...",
  // "status: ...", "title: ...".
  QStringList events;
  QStringList messages;   // message box texts
  QStringList questions;  // Yes/No question texts
  QList<Notice> notices;
  QStringList statuses;
  // Answers to the questions and notices, in order; when empty, defaultAnswer.
  QList<bool> answers;
  bool defaultAnswer = false;
  // Paths returned by the file choices, in order; empty means cancelled.
  QStringList openChoices;
  QList<SaveChoice> saveChoices;
  // The file names the save choices were offered (with their folders), in order.
  QStringList saveNames;
  // Control state as the operations left it.
  QHash<QString, bool> enabled;
  QHash<QString, QString> texts;
  qint64 progressMax = 0;
  qint64 progress = 0;
  // Called with each text as it is recorded, without the event's kind
  // (the batch mode prints it).
  std::function<void(const QString&)> echo;
  // false: window titles are recorded but not echoed (the batch mode
  // prints the title once, as the run leaves it).
  bool echoTitles = true;

  void showMessage(const QString& text) override;
  bool askYesNo(const QString& text) override;
  bool showNotice(const Notice& notice) override;
  QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
  SaveChoice chooseSaveFile(const QString& caption, const QString& fileName, const QStringList& filters,
                            int filterIndex) override;
  void setStatusText(const QString& text) override;
  QString statusText() const override { return status_; }
  void setProgressMax(qint64 max) override { progressMax = max; }
  void setProgress(qint64 position) override { progress = position; }
  void setControlEnabled(const QString& name, bool on) override { enabled[name] = on; }
  void setControlText(const QString& name, const QString& text) override { texts[name] = text; }
  void setWindowTitle(const QString& title) override;
  QString windowTitle() const override { return title_; }
  // The identity the first-entry question answers with; none when empty.
  // Codes in identityCodes answer first, one a question.
  QString identityCode, identityBranch;
  QStringList identityCodes;
  int identityQuestions = 0;
  // How often the connection settings were to be brought forward.
  int connectionSettingsShown = 0;
  void showConnectionSettings() override { ++connectionSettingsShown; }
  bool askClientIdentity(QString* clientCode, QString* branchCode, bool again) override {
    (void)again;
    ++identityQuestions;
    const QString code = identityCodes.isEmpty() ? identityCode : identityCodes.takeFirst();
    if (code.isEmpty()) return false;
    *clientCode = code;
    *branchCode = identityBranch;
    return true;
  }

 private:
  void record(const QString& line, const QString& text);
  bool nextAnswer();
  QString status_;
  QString title_;
};

}  // namespace lomerin
