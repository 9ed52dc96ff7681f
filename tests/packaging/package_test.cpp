// The Debian packages as a pharmacy gets them: built from this build with
// CPack, checked by lintian and desktop-file-validate, unpacked with
// dpkg-deb -x into a scratch folder, and the unpacked program run in its
// batch mode against a real FTP server. The form with the supplier's
// Supplier.ini is installed, upgraded, removed and purged by dpkg in a
// scratch root of its own (nothing is installed on the machine).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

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
  const QString version = QStringLiteral(LOMERIN_PACKAGE_VERSION);
  QString deb(const QString& name, const QString& out = "out", const QString& release = {}) const {
    return dir.filePath(out + "/" + name + "_" + version + (release.isEmpty() ? "" : "-" + release) + "_amd64.deb");
  }
  // The packages, with the supplier's settings named at packaging time
  // (empty: the default form) and a package release after the version.
  Outcome build(const QString& out, const QString& supplierIni = {}, const QString& release = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LOMERIN_PACKAGE_SUPPLIER_INI");
    if (!supplierIni.isEmpty()) env.insert("LOMERIN_PACKAGE_SUPPLIER_INI", supplierIni);
    QStringList args{"--config", QStringLiteral(LOMERIN_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.filePath(out)};
    if (!release.isEmpty()) args << "-D" << "CPACK_DEBIAN_PACKAGE_RELEASE=" + release;
    return run(QStringLiteral(LOMERIN_CPACK), args, env);
  }
  void SetUp() override {
    const Outcome built = build("out");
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
  // The manual in English and in Russian: the schedule, every exit code,
  // the files, the version of the build.
  for (const char* page : {"usr/share/man/man1/lomerin.1.gz", "usr/share/man/ru/man1/lomerin.1.gz"}) {
    SCOPED_TRACE(page);
    const QString text = run("sh", {"-c", "zcat '" + client + "/" + page + "'"}).out;
    for (const char* must : {"schedule install", "\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 75\n",
                             "/etc/lomerin/Supplier.ini", "Log.txt", "\\-\\-spread", "\\-\\-version"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(must))) << must;
    EXPECT_TRUE(text.contains("\"Lomerin " + version + "\"")) << text.left(200).toStdString();
  }
  EXPECT_TRUE(run("sh", {"-c", "zcat '" + client + "/usr/share/man/ru/man1/lomerin.1.gz'"}).out.contains("КОДЫ ЗАВЕРШЕНИЯ"));

  // --help and --version need no display; the version is the package's.
  QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) headless.remove(v);
  const Outcome shown = run(client + "/usr/bin/lomerin", {"--version"}, headless);
  EXPECT_EQ(shown.code, 0) << shown.out.toStdString();
  EXPECT_EQ(shown.out.trimmed(), "Lomerin " + field("lomerin", "Version"));
  const Outcome help = run(client + "/usr/bin/lomerin", {"--help"}, headless);
  EXPECT_EQ(help.code, 0) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("Использование: lomerin [-account ИМЯ] --batch")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("75")) << help.out.toStdString();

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

  // No Supplier.ini where it is looked for: said so, and where.
  QProcessEnvironment noSupplier = env;
  noSupplier.insert("LOMERIN_SUPPLIER_INI", dir.filePath("none/Supplier.ini"));
  Outcome r = run(lomerin, {"--batch", "register", "68501"}, noSupplier);
  EXPECT_EQ(r.code, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Не найден файл настроек поставщика Supplier.ini (искали: «" + dir.filePath("none/Supplier.ini") +
                             "»)"))
      << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("Не найден сервер")) << r.out.toStdString();

  r = run(lomerin, {"--batch", "status"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Lomerin-Клиент: " + version)) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Ваш прайс не обновлялся!!!!"));

  ASSERT_EQ(run(lomerin, {"--batch", "register", "68501"}, env).code, 0);
  // A package install is updated by the system: the offered version is
  // told, nothing is asked, the price list is loaded.
  r = run(lomerin, {"--batch", "update-prices", "--yes"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Поставщик предлагает версию 2.0.1, установлена версия " + version + ".")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("Вам необходимо обновить программу"));
  EXPECT_TRUE(r.out.contains("Ваш прайс обновлен на ")) << r.out.toStdString();

  r = run(lomerin, {"--batch", "update", "--yes"}, env);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Программа установлена из пакета системы")) << r.out.toStdString();
  EXPECT_FALSE(ftp.commands().contains("RETR Update.exe"));
  // The status pass says where the offered version comes from, in the title.
  r = run(lomerin, {"--batch", "status-pass"}, env);
  EXPECT_TRUE(r.out.contains(" доступна версия 2.0.1 (обновление через систему)")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("возможно обновление")) << r.out.toStdString();
}

// The supplier's form: its Supplier.ini is /etc/lomerin/Supplier.ini, a
// conffile. Linted like the default form; installed by dpkg into a scratch
// root, edited by the pharmacy's IT person, upgraded (the edit stays; a
// changed file of the new package is asked for as dpkg does, here answered
// by keeping the edit), removed (the settings stay) and purged (nothing
// stays).
TEST_F(Package, SupplierSettingsAreAConffile) {
  if (::geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root";
  const QString ini = dir.filePath("Supplier.ini"), changed = dir.filePath("Supplier-new.ini");
  writeFile(ini, "[Supplier]\r\nOwnServerFtpHost=ftp.supplier.invalid\r\n");
  writeFile(changed, "[Supplier]\r\nOwnServerFtpHost=ftp2.supplier.invalid\r\n");
  Outcome b = build("supplier", ini);
  ASSERT_EQ(b.code, 0) << b.out.toStdString();
  b = build("upgrade", ini, "2");
  ASSERT_EQ(b.code, 0) << b.out.toStdString();
  b = build("changed", changed, "3");
  ASSERT_EQ(b.code, 0) << b.out.toStdString();

  const Outcome lint = run("lintian", {"--no-cfg", "--fail-on", "error,warning", deb("lomerin", "supplier")});
  EXPECT_EQ(lint.code, 0) << lint.out.toStdString();
  EXPECT_FALSE(lint.out.contains("E: ")) << lint.out.toStdString();
  EXPECT_FALSE(lint.out.contains("W: ")) << lint.out.toStdString();
  EXPECT_EQ(run("dpkg-deb", {"-I", deb("lomerin", "supplier"), "conffiles"}).out.trimmed(), "/etc/lomerin/Supplier.ini");
  // The default form has no /etc file and no conffiles list.
  EXPECT_FALSE(run("dpkg-deb", {"-c", deb("lomerin")}).out.contains("./etc/"));
  EXPECT_NE(run("dpkg-deb", {"-I", deb("lomerin"), "conffiles"}).code, 0);

  const QString root = dir.filePath("system");
  for (const char* d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
    ASSERT_TRUE(QDir().mkpath(root + "/" + d));
  writeFile(root + "/var/lib/dpkg/status", "");
  writeFile(root + "/var/lib/dpkg/available", "");
  // The libraries are the machine's, not the scratch root's: their
  // dependencies are not looked for; the maintainer scripts run here with
  // DPKG_ROOT set.
  auto dpkg = [&](const QStringList& args) {
    return run("dpkg", QStringList{"--root=" + root, "--force-script-chrootless", "--force-depends",
                                   "--log=/dev/null"} + args);
  };
  const QString etc = root + "/etc/lomerin/Supplier.ini";
  Outcome d = dpkg({"-i", deb("lomerin", "supplier")});
  ASSERT_EQ(d.code, 0) << d.out.toStdString();
  EXPECT_EQ(readFile(etc), readFile(ini));
  EXPECT_TRUE(QFile::exists(root + "/usr/bin/lomerin"));
  const QByteArray edited = "[Supplier]\r\nOwnServerFtpHost=10.0.0.5\r\n";
  writeFile(etc, edited);

  d = dpkg({"-i", deb("lomerin", "upgrade", "2")});
  ASSERT_EQ(d.code, 0) << d.out.toStdString();
  EXPECT_EQ(readFile(etc), edited);
  EXPECT_TRUE(run("dpkg-query", {"--admindir=" + root + "/var/lib/dpkg", "-W", "-f", "${Version}", "lomerin"})
                  .out.endsWith("-2"));
  // The new package changes the file too: dpkg asks; the answer here keeps
  // the edit, and the package's file is put beside it.
  d = dpkg({"--force-confold", "-i", deb("lomerin", "changed", "3")});
  ASSERT_EQ(d.code, 0) << d.out.toStdString();
  EXPECT_EQ(readFile(etc), edited);
  EXPECT_EQ(readFile(etc + ".dpkg-dist"), readFile(changed));
  QFile::remove(etc + ".dpkg-dist");

  d = dpkg({"-r", "lomerin"});
  ASSERT_EQ(d.code, 0) << d.out.toStdString();
  EXPECT_FALSE(QFile::exists(root + "/usr/bin/lomerin"));
  EXPECT_EQ(readFile(etc), edited);  // a removal keeps the settings
  // The users' timers stay in their homes: said, with how to remove them.
  EXPECT_TRUE(d.out.contains("systemctl --user disable --now lomerin.timer")) << d.out.toStdString();
  EXPECT_TRUE(d.out.contains("расписания пользователей остались")) << d.out.toStdString();

  d = dpkg({"-P", "lomerin"});
  ASSERT_EQ(d.code, 0) << d.out.toStdString();
  EXPECT_FALSE(QFile::exists(etc));
  QStringList left;
  for (QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next().mid(root.size());
    if (!path.startsWith("/var")) left << path;
  }
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  EXPECT_TRUE(run("dpkg-query", {"--admindir=" + root + "/var/lib/dpkg", "-W", "lomerin"}).out.trimmed().isEmpty() ||
              !run("dpkg-query", {"--admindir=" + root + "/var/lib/dpkg", "-W", "lomerin"}).out.contains("1.9"));
}

}  // namespace
