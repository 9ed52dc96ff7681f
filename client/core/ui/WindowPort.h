#pragma once
// The user port of the main window: message boxes, questions, the notice
// window, file dialogs, the status bar, the progress bar and named controls.
// Window tests give it a HeadlessPort script: dialogs are answered by the
// script and recorded there, while the controls still change.
//
// While an exchange runs (beginCancellable .. endCancellable) the window
// keeps painting and answers only its cancel control ("Прервать" in the
// status bar, or Esc) and the dialogs the exchange itself raises; every
// other click and key is dropped, so nothing else can start meanwhile.
// Once stopped, the exchange's own messages are held back and told once,
// after it has ended; a stop by closing the window tells nothing and lets
// the window close.
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/HeadlessPort.h"
#include "core/UserPort.h"

namespace lomerin {

class MainStatusBar;
class TAttentionForm;

class WindowPort : public UserPort {
 public:
  // window: the main window, parent of every box and searched for named
  // controls.
  explicit WindowPort(QWidget* window) : form_(window) {}
  // The status bar's second panel and the progress bar shown by the port.
  void attach(MainStatusBar* statusBar, QProgressBar* progress) {
    statusBar_ = statusBar;
    progress_ = progress;
  }
  // The notice window, made the first time a notice is shown.
  void attachNotice(std::function<TAttentionForm*()> notice) { notice_ = std::move(notice); }
  HeadlessPort* script = nullptr;

  void showMessage(const QString& text) override;
  bool askYesNo(const QString& text) override;
  bool showNotice(const Notice& notice) override;
  QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
  SaveChoice chooseSaveFile(const QString& caption, const QString& fileName, const QStringList& filters,
                            int filterIndex) override;
  void setStatusText(const QString& text) override;
  QString statusText() const override;
  void setProgressMax(qint64 max) override;
  void setProgress(qint64 position) override;
  void setControlEnabled(const QString& name, bool enabled) override;
  void setControlText(const QString& name, const QString& text) override;
  void setWindowTitle(const QString& title) override;
  QString windowTitle() const override;
  void processEvents() override;
  bool askClientIdentity(QString* clientCode, QString* branchCode, bool again) override;
  // What brings the connection settings forward (the window's service tab).
  std::function<void()> connectionSettings;
  void showConnectionSettings() override {
    if (script) script->showConnectionSettings();
    if (connectionSettings) connectionSettings();
  }

  // The folder a save dialog opens in: that of a stored path, else that of
  // the last save, else the user's documents folder (the home folder when
  // there is none) - never the shell's current folder.
  static QString saveDialogFolder(const QString& fileName, const QString& lastFolder);
  // A name typed with the extension of the format chosen loses it: the
  // exports add it themselves ("Н-1.dbf" is written as "Н-1.dbf", not
  // "Н-1.dbf.dbf").
  static QString withoutFilterExtension(const QString& path, const QString& filter);

  // The title set last, shortened from its end to the window's width (on
  // every resize of the window).
  void fitTitle();

  void beginCancellable() override;
  void endCancellable() override;
  bool cancelRequested() const override { return cancel_; }
  // Whether an exchange runs now.
  bool cancellableRunning() const { return depth_ > 0; }
  // The pharmacist asks to stop the exchange: by the cancel control or Esc
  // (closing false), or by closing the window (true).
  void requestCancel(bool closing);
  // Called, once an exchange stopped by closing the window has ended, to
  // close it.
  std::function<void()> closeAfterCancel;
  // The messages and questions of the exchange since it was stopped.
  QStringList heldBack() const { return held_; }

 private:
  QString fullTitle_;
  QString lastSaveFolder_;
  QWidget* form_;
  MainStatusBar* statusBar_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::function<TAttentionForm*()> notice_;
  int progressShift_ = 0;  // 64-bit sizes scaled into the bar's int range
  // Progress of work done before the main window is shown; gone when the
  // work reports 0 again.
  std::unique_ptr<QProgressDialog> startProgress_;
  // The exchange under way.
  int depth_ = 0;
  bool cancel_ = false;
  bool closing_ = false;
  QStringList held_;
  QPointer<QWidget> modalAtStart_;
  std::unique_ptr<QObject> gate_;
  friend class InputGate;
};

}  // namespace lomerin
