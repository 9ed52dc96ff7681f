/*
 * Shows how far a download has come and carries the wish to stop back to it. progress() hands out
 * callbacks bound to this form, so the form must outlive their use: one shows the window, two move
 * the bars, one answers whether to stop, one lets events through and the last hides the window.
 * The button, Esc and closing all lead to requestStop, which only raises a flag; the window stays
 * until the end callback.
 */
#include "documents/ui/TProgressSertForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace lomerin {

TProgressSertForm::TProgressSertForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressSertForm"));
  setWindowTitle(QStringLiteral("Прогресс загрузки сертификатов"));
  // No border icons: the window closes when the run ends.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("Загрузка текущего файла"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  LoadFileProgressBar = new QProgressBar(this);
  LoadFileProgressBar->setObjectName(QStringLiteral("LoadFileProgressBar"));
  LoadFileProgressBar->setRange(0, 100);
  LoadFileProgressBar->setValue(0);
  Label2 = new QLabel(QStringLiteral("Общий прогресс"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  AllProgressBar = new QProgressBar(this);
  AllProgressBar->setObjectName(QStringLiteral("AllProgressBar"));
  AllProgressBar->setRange(0, 1);
  AllProgressBar->setValue(0);
  layout->addWidget(Label1);
  layout->addWidget(LoadFileProgressBar);
  layout->addWidget(Label2);
  layout->addWidget(AllProgressBar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  CancelButton = new QPushButton(QStringLiteral("Прервать"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  // Otherwise Enter in the dialog could press the button and stop the run.
  CancelButton->setAutoDefault(false);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(CancelButton, &QPushButton::clicked, this, &TProgressSertForm::requestStop);
  resize(360, 160);
}

void TProgressSertForm::requestStop() {
  // A stop counts once, and only while the window is shown.
  if (stop_ || !isVisible()) return;
  stop_ = true;
  CancelButton->setEnabled(false);
  CancelButton->setText(QStringLiteral("Прерывается…"));
}

// QDialog::reject is not called, as it would hide the window while the run still goes on.
void TProgressSertForm::reject() { requestStop(); }

void TProgressSertForm::closeEvent(QCloseEvent* e) {
  // The window goes when the run has ended; closing it asks for that.
  e->ignore();
  requestStop();
}

documents::CertificateProgress TProgressSertForm::progress() {
  documents::CertificateProgress p;
  p.begin = [this](int total) {
    // The maximum is at least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
    AllProgressBar->setRange(0, std::max(total, 1));
    AllProgressBar->setValue(0);
    LoadFileProgressBar->setValue(0);
    // A stop left from an earlier run must not end this one.
    stop_ = false;
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("Прервать"));
    // For a parent centred at (500, 400) and a form of 360 by 160, whose own centre is (179, 79),
    // the corner goes to (321, 321).
    if (QWidget* w = parentWidget()) move(w->geometry().center() - rect().center());
    // Modal while it is shown: its button and keys reach it while the
    // main window waits for the run.
    setWindowModality(Qt::ApplicationModal);
    show();
    QApplication::processEvents();
  };
  p.file = [this](qint64 received, qint64 expected) {
    // 300 of 1200 bytes give 25, and more than expected stays at 100. With the size unknown the
    // bar only returns to 0 at the start of a file.
    if (expected > 0) LoadFileProgressBar->setValue(int(std::min<qint64>(100, received * 100 / expected)));
    else if (received == 0) LoadFileProgressBar->setValue(0);
    // Repaints without taking clicks or keys; these stay queued until events are processed with
    // input allowed, as `serve` does.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.image = [this](int done) {
    AllProgressBar->setValue(done);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.stopped = [this] { return stop_; };
  p.serve = [] { QApplication::processEvents(); };
  p.end = [this] {
    LoadFileProgressBar->setValue(0);
    AllProgressBar->setValue(0);
    hide();
    // Changed only after hiding, since Qt ignores a new modality on a visible window.
    setWindowModality(Qt::NonModal);
    stop_ = false;
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("Прервать"));
  };
  return p;
}

}  // namespace lomerin
