// Opening a file with the desktop's program: a desktop that has none for
// the file is told, not passed over in silence.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/DesktopOpen.h"
#include "core/HeadlessPort.h"

using namespace lomerin;

TEST(DesktopOpen, AnOpenerThatFindsNoProgramIsToldAndOneThatStaysIsNotWaitedFor) {
  QTemporaryDir dir;
  const QString doc = dir.filePath("instruction.doc");
  QFile f(doc);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\\rtf1 }");
  f.close();
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", dir.path().toUtf8());
  struct Case {
    const char* script;
    bool opened;
  };
  const Case cases[] = {
      {"exit 3", false},    // xdg-open: no method available
      {"exit 0", true},     // handed on to the program
      {"exec /bin/sleep 5", true},  // the program runs on: not waited for
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    QFile opener(dir.filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write(QByteArray("#!/bin/sh\n") + k.script + "\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    HeadlessPort port;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(OpenWithDesktop(port, doc), k.opened);
    EXPECT_LT(t.elapsed(), 2000);
    if (k.opened) {
      EXPECT_TRUE(port.messages.isEmpty());
    } else {
      ASSERT_EQ(port.messages.size(), 1);
      EXPECT_TRUE(port.messages[0].startsWith("На этом компьютере нет программы, которая открывает файл"))
          << port.messages[0].toStdString();
      EXPECT_TRUE(port.messages[0].contains("(.doc)"));
    }
  }
  qputenv("PATH", path);
}
