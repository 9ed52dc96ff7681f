#pragma once
// The one way the operations of every subsystem talk to the pharmacist:
// message boxes, Yes/No questions, the notice window, file choices, the
// status bar, the progress bar and the enabling of buttons. The main window
// implements it with Qt; HeadlessPort records everything for tests and the
// batch mode.
#include <QString>
#include <QStringList>

namespace lomerin {

// The notice window: heading, three text lines, a read-only list, OK/Отмена.
struct Notice {
  QString heading;
  QString line1, line2, line3;
  QStringList list;
};

struct SaveChoice {
  bool accepted = false;
  QString path;
  int filterIndex = 1;  // 1-based, as the save dialog reports it
};

class UserPort {
 public:
  virtual ~UserPort() = default;

  // A plain message box.
  virtual void showMessage(const QString& text) = 0;
  // A Yes/No message box; true only on Yes.
  virtual bool askYesNo(const QString& text) = 0;
  // The notice window; true when the user pressed OK (Confirmed).
  virtual bool showNotice(const Notice& notice) = 0;
  // File choices; an empty path means cancelled.
  virtual QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;
  // filters: one entry per format ("Dbase (*.dbf)"); filterIndex is 1-based.
  virtual SaveChoice chooseSaveFile(const QString& caption, const QString& fileName,
                                    const QStringList& filters, int filterIndex) = 0;

  // The second panel of the status bar.
  virtual void setStatusText(const QString& text) = 0;
  virtual QString statusText() const = 0;
  // The progress bar OperationProgress.
  virtual void setProgressMax(qint64 max) = 0;
  virtual void setProgress(qint64 position) = 0;
  // Enables or disables a named control (PriceUpdateButton, PriceExportButton...).
  virtual void setControlEnabled(const QString& name, bool enabled) = 0;
  // Sets the text of a named label or edit (Label7, Label12...).
  virtual void setControlText(const QString& name, const QString& text) = 0;
  virtual void setWindowTitle(const QString& title) = 0;
  virtual QString windowTitle() const = 0;
  // The first entry of the pharmacy's identity: the client code and the
  // branch code, their values on entry offered as the answer (a demo code,
  // or what was typed before the server refused it: `again`). False when
  // the user cancelled (or nobody can answer).
  virtual bool askClientIdentity(QString* clientCode, QString* branchCode, bool again) {
    (void)clientCode;
    (void)branchCode;
    (void)again;
    return false;
  }
  // Lets the window repaint and react during long work.
  virtual void processEvents() {}

  // Work the pharmacist may stop: an exchange with the server. Between
  // begin and end the window shows its cancel control, takes no other
  // input and counts a close of the window as a request to stop; nested
  // calls count as one. Sessions poll cancelRequested() while they wait.
  virtual void beginCancellable() {}
  virtual void endCancellable() {}
  // True once the pharmacist asked to stop the current cancellable work.
  virtual bool cancelRequested() const { return false; }

  // Brings the connection settings (the proxy fields) before the user,
  // for a setting that must be typed again. Nothing where there is no window.
  virtual void showConnectionSettings() {}

  // The three buttons every failed exchange enables again.
  void enableExchangeButtons() {
    setControlEnabled(QStringLiteral("PriceUpdateButton"), true);
    setControlEnabled(QStringLiteral("GetBillButton"), true);
    setControlEnabled(QStringLiteral("SendOrderButton"), true);
  }
};

// The span of one cancellable piece of work on a port.
class CancellableWork {
 public:
  explicit CancellableWork(UserPort* port) : port_(port) {
    if (port_) port_->beginCancellable();
  }
  ~CancellableWork() {
    if (port_) port_->endCancellable();
  }
  CancellableWork(const CancellableWork&) = delete;
  CancellableWork& operator=(const CancellableWork&) = delete;

 private:
  UserPort* port_;
};

}  // namespace lomerin
