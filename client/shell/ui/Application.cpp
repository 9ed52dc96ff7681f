/*
 * Creates the Qt application object from the command line and returns 0.
 */
#include "shell/ui/Application.h"

#include <QApplication>

namespace lomerin {
int runApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
}  // namespace lomerin
