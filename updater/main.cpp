// Update: fetches the new client executable, keeps the old one under
// another name, puts the new one in its place and starts it. Works in its
// current folder, the client's program folder.
//
//   Update                  the window "Модуль обновления"
//   Update --batch [--sftp] the same update without a window, with the
//                           built-in server; messages go to the standard
//                           output; exit code 0 when the client was replaced
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "UpdateModule.h"
#include "UpdateWindow.h"

using namespace lomerin;

int main(int argc, char** argv) {
  bool batch = false, sftp = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--batch") batch = true;
    if (a == "--sftp") sftp = true;
  }
  const QString folder = QDir::currentPath();
  if (batch) {
    QCoreApplication app(argc, argv);
    const SupplierSettings supplier = SupplierSettings::load(folder);
    module::ModuleFields fields;
    fields.sftp = sftp;
    module::ModuleCallbacks cb;
    cb.message = [](const QString& t) {
      std::fputs(t.toUtf8().constData(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
    return module::runUpdate(folder, fields, supplier, cb) ? 0 : 1;
  }
  QApplication app(argc, argv);
  module::TForm2 form(folder, SupplierSettings::load(folder));
  form.show();
  return app.exec();
}
