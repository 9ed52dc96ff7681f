/*
 * Checks IniFile on real files, for lookups that ignore case, defaults for missing or unusable
 * values and writes that leave other lines alone, reading written values back from disk rather
 * than from the object that wrote them.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;

TEST(IniFile, ProfileSemantics) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  test::writeFile(path, "; comment kept\r\n[Form info]\r\nLeft=10\r\nwidth = 800\r\n[Proxy]\r\nenable=1\r\nport=abc\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("form INFO", "LEFT", 0), 10);
  EXPECT_EQ(ini.readInteger("Form info", "Width", 0), 800);
  EXPECT_TRUE(ini.readBool("proxy", "Enable", false));
  EXPECT_EQ(ini.readInteger("Proxy", "port", 7), 7);  // not a number: the default
  EXPECT_EQ(ini.readString("Proxy", "missing", "d"), "d");
  ASSERT_TRUE(ini.writeInteger("FORM INFO", "left", 20));
  ASSERT_TRUE(ini.writeString("Price", "PriceLastUpdate", "21.12.2026 08:00:00"));
  const QStringList lines = splitLines(decodeText(test::readFile(path)));
  EXPECT_EQ(lines.first(), "; comment kept");
  // The section and key are matched without regard to case, but the rewritten line takes the
  // caller's spelling: Left=10 becomes left=20.
  EXPECT_TRUE(lines.contains("left=20"));
  EXPECT_TRUE(lines.contains("width = 800"));
  EXPECT_TRUE(lines.contains("[Price]"));
  IniFile again(path);
  EXPECT_EQ(again.readString("price", "pricelastupdate"), "21.12.2026 08:00:00");
  EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(IniFile, DamagedFileReadsWithDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  QByteArray garbage;
  // 7919 is odd, so the products modulo 256 run through every byte value (0, 239, 222 and so on),
  // NUL and line ends included.
  for (unsigned i = 0; i < 300000; ++i) garbage.append(char((i * 7919u) % 256u));
  // The leading newline puts [Font] on a line of its own after the garbage.
  garbage.append("\n[Font]\nFontSize=12\n");
  garbage.append(QByteArray(200000, 'x'));  // an endless line
  test::writeFile(path, garbage);
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("Font", "FontSize", 8), 12);
  EXPECT_EQ(ini.readInteger("Calculate", "KindOfPrice", 3), 3);
  EXPECT_TRUE(ini.writeBool("Connection", "SFTP", true));
  EXPECT_TRUE(IniFile(path).readBool("Connection", "SFTP", false));
}
