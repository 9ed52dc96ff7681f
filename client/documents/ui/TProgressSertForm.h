#pragma once
// "Прогресс загрузки сертификатов": the small window shown while the
// certificates are downloaded (the current image and all images). It is
// the run's own window: while it is shown the main window waits, and its
// "Прервать" (or Esc, or closing it) stops the run; the images that came
// are printed.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "documents/Certificates.h"

namespace lomerin {

class TProgressSertForm : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressSertForm(QWidget* parent = nullptr);

  QLabel* Label1;
  QProgressBar* LoadFileProgressBar;
  QLabel* Label2;
  QProgressBar* AllProgressBar;
  QPushButton* CancelButton;

  // The hooks of a run: shown centred on the parent, bars moved while the
  // images come, the stop asked for, closed at the end.
  documents::CertificateProgress progress();
  // "Прервать": the run ends at its next wait.
  void requestStop();
  bool stopRequested() const { return stop_; }

 protected:
  void reject() override;  // Esc
  void closeEvent(QCloseEvent* e) override;

 private:
  bool stop_ = false;
};

}  // namespace lomerin
