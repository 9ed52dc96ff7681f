#pragma once
// Window titles read whole: a dialog or message box narrower than its title
// (with the frame's buttons beside it) is made as wide as the title needs
// when it is shown, so that the window manager does not cut it to
// "Обслужива…азы Данных". Installed once on the application.
#include <QObject>
#include <QString>

class QWidget;

namespace lomerin {

class WholeTitles : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Watches every window the application shows from now on.
  static void install();
  // The width a window needs to show its title whole: the title in the
  // title bar's (bold) font and the frame's icon and buttons.
  static int neededWidth(const QWidget* window);
  // A main window's title that fits its title bar: shortened from the end
  // a word at a time (with "…"), so that what comes first - the program,
  // the client, the region - stays whole; the whole title when it fits.
  static QString fittedTitle(const QString& title, const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lomerin
