/*
 * Builds a client inside a temporary folder and runs its start-up there, with small helpers to
 * write and read whole files and to find the source tree.
 */
#include "support/TestClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/Startup.h"

namespace lomerin::test {

TestClient::TestClient(bool openNow) {
  ctx.port = &port;
  ctx.workingFolder = dir_.path() + QStringLiteral("/profile/Lomerin");
  ctx.programFolder = dir_.path() + QStringLiteral("/program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  if (openNow) open();
}

// This body runs before the members are destroyed, so the database is closed while its temporary
// folder still exists.
TestClient::~TestClient() { ctx.db.close(); }

void TestClient::open() {
  OpenSettings(ctx, WindowGeometry{});
  OpenDatabase(ctx);
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failed ASSERT leaves this helper, not the calling test, which runs on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // A missing file reads as empty bytes, just like an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QString sourceDir() {
  const QString env = qEnvironmentVariable("LOMERIN_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(LOMERIN_SOURCE_DIR) : env;
}

}  // namespace lomerin::test
