#pragma once
// A client without windows for tests: a temporary profile with a working
// folder and a program folder, the settings file and the database opened
// as at start, and a HeadlessPort that records every text.
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "core/ClientContext.h"
#include "core/HeadlessPort.h"

namespace lomerin::test {

class TestClient {
 public:
  // open: run the start-up (settings and database) at once.
  explicit TestClient(bool open = true);
  ~TestClient();

  // Runs the start-up steps on the working folder.
  void open();
  QString root() const { return dir_.path(); }
  QString work(const QString& name) const { return ctx.workPath(name); }
  QString program(const QString& name) const { return ctx.programPath(name); }

  ClientContext ctx;
  HeadlessPort port;

 private:
  QTemporaryDir dir_;
};

// Writes bytes to a file, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Source tree root (for test data and scripts).
QString sourceDir();

}  // namespace lomerin::test

#include <ostream>
// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[';
  for (const QString& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << ']';
}
