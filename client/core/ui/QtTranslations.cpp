/*
 * Makes Russian the default locale and gives the application Qt's own Russian texts, once per
 * application object.
 */
#include "core/ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace lomerin {

bool InstallQtTranslations() {
  // The translator is a child of the application, so this pointer turns null when the application
  // goes and a later one loads its own.
  static QPointer<QTranslator> installed;
  if (installed) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  auto* catalogue = new QTranslator(app);
  if (!catalogue->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete catalogue;
    return false;
  }
  QCoreApplication::installTranslator(catalogue);
  installed = catalogue;
  return true;
}

}  // namespace lomerin
