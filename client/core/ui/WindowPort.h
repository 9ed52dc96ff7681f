#pragma once
// The user port of the main window: message boxes, questions, the notice
// window, file dialogs, the status bar, the progress bar and named controls.
// Window tests give it a HeadlessPort script: dialogs are answered by the
// script and recorded there, while the controls still change.
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>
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
  void attachNotice(TAttentionForm* notice) { notice_ = notice; }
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

 private:
  QString fullTitle_;
  QString lastSaveFolder_;
  QWidget* form_;
  MainStatusBar* statusBar_ = nullptr;
  QProgressBar* progress_ = nullptr;
  TAttentionForm* notice_ = nullptr;
  int progressShift_ = 0;  // 64-bit sizes scaled into the bar's int range
  // Progress of work done before the main window is shown; gone when the
  // work reports 0 again.
  std::unique_ptr<QProgressDialog> startProgress_;
};

}  // namespace lomerin
