// The faces the main window's start loads. Each font file loaded costs the
// start its reading and its character map, and a character the face lacks
// makes the font machinery look through the fallback families and load
// them one after the other. The window at its start needs its own face
// (regular and bold) and, for the few widgets the toolkit lays out before
// they have their window's font, the desktop's; nothing else.
//
// Its own test program: the faces are loaded once per process, so no other
// window may have been opened before.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>
#include <gtest/gtest.h>

#include "support/MainFormFixture.h"

namespace lomerin::test {
namespace {

// The font files mapped into the process (the face loader maps each file
// it opens for as long as the face lives).
QStringList mappedFontFiles() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  QSet<QString> files;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype slash = line.indexOf('/');
    if (slash < 0) continue;
    const QString path = QString::fromLocal8Bit(line.mid(slash)).trimmed();
    const QString lower = path.toLower();
    if (lower.endsWith(u".ttf") || lower.endsWith(u".otf") || lower.endsWith(u".ttc") || lower.endsWith(u".pfb"))
      files.insert(path);
  }
  return files.values();
}

using StartFonts = MainFormFixture;

TEST_F(StartFonts, TheWindowLoadsItsOwnFaceAndTheDesktopsOnly) {
  open();
  const QStringList files = mappedFontFiles();
  ASSERT_FALSE(files.isEmpty()) << "no font file is mapped: the faces are loaded otherwise here";
  const QString own = QFontInfo(form->font()).family();
  const QString desktop = QFontInfo(QApplication::font()).family();
  for (const QString& file : files) {
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const bool expected = families.contains(own) || families.contains(desktop);
    EXPECT_TRUE(expected) << file.toStdString() << " (" << families.join(u',').toStdString() << ") loaded at the start; "
                          << "the window's face is " << own.toStdString() << ", the desktop's " << desktop.toStdString();
  }
}

}  // namespace
}  // namespace lomerin::test
