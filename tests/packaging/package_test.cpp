// The Debian packages as a pharmacy gets them: built from this build with
// CPack, checked by lintian and desktop-file-validate, unpacked with
// dpkg-deb -x into a scratch folder (nothing is installed on the machine),
// and the unpacked program run in its batch mode against a real FTP server.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Text.h"
#include "price/PriceGenerator.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Outcome {
  int code = -1;
  QString out;
};

Outcome run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  p.closeWriteChannel();
  if (!p.waitForFinished(180000)) p.kill();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

class Package : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString deb(const QString& name) const { return dir.filePath("out/" + name + "_1.9.94_amd64.deb"); }
  void SetUp() override {
    const Outcome built = run(QStringLiteral(LOMERIN_CPACK), {"--config", QStringLiteral(LOMERIN_BUILD_DIR) + "/CPackConfig.cmake",
                                                              "-B", dir.filePath("out")});
    ASSERT_EQ(built.code, 0) << built.out.toStdString();
  }
  // The package's files, unpacked into a folder of their own.
  QString unpacked(const QString& name) {
    const QString root = dir.filePath("root-" + name);
    if (!QDir(root).exists()) {
      const Outcome r = run("dpkg-deb", {"-x", deb(name), root});
      EXPECT_EQ(r.code, 0) << r.out.toStdString();
    }
    return root;
  }
  QString field(const QString& name, const QString& key) {
    return run("dpkg-deb", {"-f", deb(name), key}).out.trimmed();
  }
};

// One build of the packages (the longest step) serves every check.
TEST_F(Package, BuiltLintedUnpackedAndRun) {
  // lintian with its default tags: no error and no warning. Its notes
  // (hardening-no-bindnow, hardening-no-fortify-functions,
  // binary-has-unneeded-section) are left: the programs are built with the
  // project's own flags and stripped by CPack.
  const Outcome lint = run("lintian", {"--no-cfg", "--fail-on", "error,warning", deb("lomerin"), deb("lomerin-sign")});
  EXPECT_EQ(lint.code, 0) << lint.out.toStdString();
  EXPECT_FALSE(lint.out.contains("E: ")) << lint.out.toStdString();
  EXPECT_FALSE(lint.out.contains("W: ")) << lint.out.toStdString();

  const QString client = unpacked("lomerin"), sign = unpacked("lomerin-sign");
  for (const char* f : {"usr/bin/lomerin", "usr/libexec/lomerin/Update", "usr/share/applications/lomerin.desktop",
                        "usr/share/icons/hicolor/scalable/apps/lomerin.svg", "usr/share/man/man1/lomerin.1.gz",
                        "usr/share/lomerin/package", "usr/share/doc/lomerin/copyright"})
    EXPECT_TRUE(QFile::exists(client + "/" + f)) << f;
  EXPECT_FALSE(QFile::exists(client + "/usr/bin/lomerin-sign"));  // the supplier's tool travels apart
  EXPECT_TRUE(QFile::exists(sign + "/usr/bin/lomerin-sign"));
  EXPECT_TRUE(QFile::exists(sign + "/usr/share/man/man1/lomerin-sign.1.gz"));

  // What the libraries need comes from dpkg-shlibdeps; the fonts and the
  // translations, loaded at run time, are named.
  const QString depends = field("lomerin", "Depends");
  for (const char* d : {"libqt6widgets6", "libqt6printsupport6", "libssh-4", "libcurl4", "libsqlite3-0",
                        "fonts-paratype", "qt6-translations-l10n", "xdg-utils"})
    EXPECT_TRUE(depends.contains(d)) << d << " in " << depends.toStdString();
  const QString signDepends = field("lomerin-sign", "Depends");
  EXPECT_TRUE(signDepends.contains("libsodium23")) << signDepends.toStdString();
  EXPECT_FALSE(signDepends.contains("libqt6widgets6")) << signDepends.toStdString();

  const Outcome desktop = run("desktop-file-validate", {client + "/usr/share/applications/lomerin.desktop"});
  EXPECT_EQ(desktop.code, 0) << desktop.out.toStdString();
  const QString entry = QString::fromUtf8(readFile(client + "/usr/share/applications/lomerin.desktop"));
  EXPECT_TRUE(entry.contains("\nComment[ru]=Прайс-лист, заказы")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nCategories=Office;")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nExec=lomerin\n"));
  const Outcome man = run("sh", {"-c", "zcat '" + client + "/usr/share/man/man1/lomerin.1.gz'"});
  EXPECT_TRUE(man.out.contains("schedule install")) << man.out.toStdString();

  // The unpacked signing tool runs on its own.
  const Outcome key = run(sign + "/usr/bin/lomerin-sign", {"keygen", dir.filePath("secret")});
  EXPECT_EQ(key.code, 0) << key.out.toStdString();

  // The unpacked client against a supplier.
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  writeFile(ftp.path("PriceOb.abf"), CompressPriceText(GeneratePriceText(50)));
  writeFile(ftp.path("update"), "1");
  writeFile(ftp.path("version"), "2.0.1\r\n");
  writeFile(ftp.path("updateU"), "1");
  const QString profile = dir.filePath("profile");
  writeFile(profile + "/Lomerin/Config.ini", "[Connection]\r\nSFTP=0\r\n");
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=%3\r\n")
                           .arg(ftp.port())
                           .arg(ftp.user(), ftp.password())));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", profile);
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
  const QString lomerin = client + "/usr/bin/lomerin";

  Outcome r = run(lomerin, {"--batch", "status"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Lomerin-Клиент: 1.9.94")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Ваш прайс не обновлялся!!!!"));

  ASSERT_EQ(run(lomerin, {"--batch", "register", "68501"}, env).code, 0);
  // A package install is updated by the system: the offered version is
  // told, nothing is asked, the price list is loaded.
  r = run(lomerin, {"--batch", "update-prices", "--yes"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Поставщик предлагает версию 2.0.1, установлена версия 1.9.94.")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("Вам необходимо обновить программу"));
  EXPECT_TRUE(r.out.contains("Ваш прайс обновлен на ")) << r.out.toStdString();

  r = run(lomerin, {"--batch", "update", "--yes"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Программа установлена из пакета системы")) << r.out.toStdString();
  EXPECT_FALSE(ftp.commands().contains("RETR Update.exe"));
}

}  // namespace
