#pragma once
// The small windows of the shell: About, the notice window, and the frames
// of windows that other subsystems fill.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/UserPort.h"

namespace lomerin {

// "О программе": title line, version line and the support contact lines.
class TInformationForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInformationForm(QWidget* parent = nullptr);
  // FormShow: the version line; the contact lines come from the supplier
  // settings ("|" separates lines).
  void FormShow(const QString& supportContact);
  QLabel* TitleLabel;
  QLabel* VersionLabel;
  QLabel* ContactLabel;
  QPushButton* Button1;
};

// The modal notice window: heading, three lines, a list, OK and Отмена.
class TAttentionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAttentionForm(QWidget* parent = nullptr);
  // Fills the texts, clears Confirmed, shows the window modally and
  // returns Confirmed.
  bool ask(const Notice& notice);
  bool Confirmed = false;
  QLabel* Picture;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;
};

// A window that lives for the whole run; its subsystem fills it.
class FrameWindow : public QDialog {
  Q_OBJECT
 public:
  FrameWindow(const QString& className, const QString& caption, QWidget* parent = nullptr);
};

}  // namespace lomerin
