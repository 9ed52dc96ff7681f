#pragma once
// "Журнал операций": the operation log (Log.txt) read in the window, newest
// last and scrolled to it, with a search field. Read-only: the log is the
// record of what the exchanges did.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lomerin {

struct ClientContext;

class OperationLogWindow : public QDialog {
  Q_OBJECT
 public:
  OperationLogWindow(ClientContext& ctx, QWidget* parent = nullptr);

  // Reads Log.txt again and shows its end.
  void reload();
  // The next line holding the search text, upwards from the cursor (the
  // newest first), going round once; false when no line holds it.
  bool findNext();

  QPlainTextEdit* LogText;
  QLineEdit* SearchEdit;
  QPushButton* FindButton;
  QLabel* FoundLabel;

 private:
  ClientContext& ctx_;
};

}  // namespace lomerin
