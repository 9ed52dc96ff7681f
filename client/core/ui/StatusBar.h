#pragma once
// The main window's status bar: two panels drawn by the program, and the
// cancel control of an exchange, shown only while one runs. The second
// panel's text is red when it begins with the price warning.
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

namespace lomerin {

class StatusPanel : public QWidget {
  Q_OBJECT
 public:
  StatusPanel(int width, bool stretch, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  // The colour the panel draws its text in.
  QColor textColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

class MainStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit MainStatusBar(QWidget* parent = nullptr);
  StatusPanel* panel(int index) const { return index == 0 ? first_ : second_; }
  // "Прервать" (CancelExchangeButton), hidden until an exchange runs.
  QPushButton* cancelButton() const { return cancel_; }

 private:
  StatusPanel* first_;
  StatusPanel* second_;
  QPushButton* cancel_;
};

}  // namespace lomerin
