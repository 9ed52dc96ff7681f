/*
 * Hands an exported file to a Python script in a child process and turns the JSON it prints into
 * Qt values; the other functions pick names, rows and texts out of that result.
 */
#include "support/ExportReader.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/TestClient.h"

namespace lomerin::test {

QJsonObject readExport(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {sourceDir() + QStringLiteral("/tests/support/read_export.py"), path});
  // The order matters: exit status and code mean something only once the process has ended, and a
  // crash can leave an exit code of 0.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    ADD_FAILURE() << "reader failed on " << path.toStdString() << ": "
                  << QString::fromUtf8(p.readAllStandardError()).toStdString();
    return {};
  }
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
  if (err.error != QJsonParseError::NoError) {
    ADD_FAILURE() << "reader output is no JSON: " << err.errorString().toStdString();
    return {};
  }
  return doc.object();
}

QStringList dbfFieldNames(const QJsonObject& dbf) {
  QStringList names;
  for (const QJsonValue& f : dbf[QStringLiteral("fields")].toArray()) names << f[QStringLiteral("name")].toString();
  return names;
}

QJsonArray xlsRows(const QJsonObject& xls) {
  // A reading without sheets gives an empty array here, because at(0) out of range yields an
  // undefined value.
  return xls[QStringLiteral("sheets")].toArray().at(0)[QStringLiteral("rows")].toArray();
}

QStringList texts(const QJsonArray& a) {
  QStringList out;
  for (const QJsonValue& v : a) out << v.toString();
  return out;
}

}  // namespace lomerin::test
