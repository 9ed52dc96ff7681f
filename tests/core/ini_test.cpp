#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/SupplierSettings.h"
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
  for (unsigned i = 0; i < 300000; ++i) garbage.append(char((i * 7919u) % 256u));
  garbage.append("\n[Font]\nFontSize=12\n");
  garbage.append(QByteArray(200000, 'x'));  // an endless line
  test::writeFile(path, garbage);
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("Font", "FontSize", 8), 12);
  EXPECT_EQ(ini.readInteger("Calculate", "KindOfPrice", 3), 3);
  EXPECT_TRUE(ini.writeBool("Connection", "SFTP", true));
  EXPECT_TRUE(IniFile(path).readBool("Connection", "SFTP", false));
}

namespace {
struct Told {
  QStringList texts;
  std::function<void(const QString&)> handler() {
    return [this](const QString& t) { texts << t; };
  }
};
}  // namespace

// A settings file that is a folder: told once, with the file's name; the
// store works in memory and never writes over what it could not read.
TEST(IniFile, UnreadableFileIsToldOnceAndNotOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  QDir().mkpath(path);
  Told told;
  IniFile s(path);
  s.setProblemHandler(told.handler());
  EXPECT_FALSE(s.readable());
  EXPECT_FALSE(s.writeString("Price", "PriceLastUpdate", "21.12.2026"));
  EXPECT_FALSE(s.writeString("Price", "PriceLastUpdate", "22.12.2026"));
  EXPECT_EQ(s.readString("Price", "PriceLastUpdate"), "22.12.2026");  // kept for this run
  ASSERT_EQ(told.texts.size(), 1);
  EXPECT_TRUE(told.texts[0].contains(path));
  EXPECT_TRUE(told.texts[0].contains("не будут сохранены"));
  EXPECT_TRUE(QFileInfo(path).isDir());
}

// A file that cannot be written (its folder is gone, a full disk) is told
// once, at the first failed save.
TEST(IniFile, UnwritableFileIsToldOnce) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("work");
  QDir().mkpath(folder);
  const QString path = folder + "/Config.ini";
  Told told;
  IniFile s(path);
  s.setProblemHandler(told.handler());
  EXPECT_TRUE(s.writeString("Price", "PriceLastUpdate", "21.12.2026"));
  EXPECT_TRUE(told.texts.isEmpty());
  QDir(folder).removeRecursively();
  EXPECT_FALSE(s.writeString("Price", "PriceLastUpdate", "22.12.2026"));
  EXPECT_FALSE(s.writeBool("Connection", "SFTP", true));
  ASSERT_EQ(told.texts.size(), 1);
  EXPECT_TRUE(told.texts[0].contains(path));
}

// A new settings file is readable by its owner only.
TEST(IniFile, NewFileIsPrivate) {
  QTemporaryDir dir;
  IniFile s(dir.filePath("Config.ini"));
  ASSERT_TRUE(s.writeString("Proxy", "login", "x"));
  EXPECT_EQ(QFile(dir.filePath("Config.ini")).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFileDevice::Permissions());
}

// Where the supplier settings come from: the file named for the run, else
// the one beside the program (a copy in a folder of its own), else the
// system's (a package install); a named file that is missing is not
// replaced by another.
TEST(SupplierSettingsFile, SearchOrder) {
  QTemporaryDir dir;
  const QString program = dir.filePath("program"), named = dir.filePath("named.ini"),
                system = dir.filePath("etc/lomerin/Supplier.ini");
  auto ini = [](const QString& host) { return encode1251("[Supplier]\r\nOwnServerFtpHost=" + host + "\r\n"); };
  struct Case {
    bool env, envExists, beside, systemExists;
    const char* host;  // empty: nothing read
  };
  const Case cases[] = {
      {true, true, true, true, "named"},  {true, false, true, true, ""},     {false, false, true, true, "beside"},
      {false, false, false, true, "system"}, {false, false, false, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.env << k.envExists << k.beside << k.systemExists);
    for (const QString& f : {named, program + "/Supplier.ini", system}) QFile::remove(f);
    if (k.envExists) lomerin::test::writeFile(named, ini("named"));
    if (k.beside) lomerin::test::writeFile(program + "/Supplier.ini", ini("beside"));
    if (k.systemExists) lomerin::test::writeFile(system, ini("system"));
    if (k.env)
      qputenv("LOMERIN_SUPPLIER_INI", named.toUtf8());
    else
      qunsetenv("LOMERIN_SUPPLIER_INI");
    const SupplierSettings s = SupplierSettings::load(program, system);
    EXPECT_EQ(s.ownServerFtpHost, QString::fromUtf8(k.host));
  }
  qunsetenv("LOMERIN_SUPPLIER_INI");
}
