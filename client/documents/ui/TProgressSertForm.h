#pragma once
// "Прогресс загрузки сертификатов": the small window shown while the
// certificates are downloaded (the current image and all images).
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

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

  // The hooks of a run: shown non-modally, centred on the parent, bars
  // moved while the images come, closed at the end.
  documents::CertificateProgress progress();
};

}  // namespace lomerin
