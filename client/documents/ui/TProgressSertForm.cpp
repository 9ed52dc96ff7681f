/*
 * Shows the progress of a certificate download in two bars, one for the current file and one for
 * the whole run. The form does not drive the download: progress() returns hooks that the loader
 * calls, begin first, then file and image as data arrives, and end last. The hooks capture the
 * form, so it must outlive them. They process events themselves, because the window could not
 * repaint while the download keeps the thread busy.
 */
#include "documents/ui/TProgressSertForm.h"

#include <QApplication>
#include <algorithm>
#include <QVBoxLayout>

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
  resize(360, 130);
}

documents::CertificateProgress TProgressSertForm::progress() {
  documents::CertificateProgress p;
  p.begin = [this](int total) {
    // At least 1, because a QProgressBar with the range 0 to 0 shows a busy animation instead of a
    // value.
    AllProgressBar->setRange(0, std::max(total, 1));
    AllProgressBar->setValue(0);
    LoadFileProgressBar->setValue(0);
    if (QWidget* w = parentWidget()) move(w->geometry().center() - rect().center());
    show();
    QApplication::processEvents();
  };
  p.file = [this](qint64 received, qint64 expected) {
    // 50 of 200 bytes gives 25, and more bytes than expected stop at 100. With an unknown size the
    // bar only returns to 0 at the start of a file.
    if (expected > 0) LoadFileProgressBar->setValue(int(std::min<qint64>(100, received * 100 / expected)));
    else if (received == 0) LoadFileProgressBar->setValue(0);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.image = [this](int done) {
    AllProgressBar->setValue(done);
    // User input stays queued, so a click cannot start another action in the middle of the run.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  p.end = [this] {
    LoadFileProgressBar->setValue(0);
    AllProgressBar->setValue(0);
    // Hidden, not destroyed, so the same form can serve the next run.
    hide();
  };
  return p;
}

}  // namespace lomerin
