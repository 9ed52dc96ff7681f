// A chain's branch workstation run in the batch mode against a real FTP
// server: the branch typed at registration is the workstation's identity,
// whatever the supplier's settings file says later.
#include <QDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/Database.h"
#include "invoices/InvoiceKit.h"
#include "rejections/RejectionServer.h"
#include "support/BatchFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The settings line of client 68501 with this branch field.
QByteArray settingsWithBranch(const QString& branch) {
  return encode1251(QStringLiteral("68501;0;Московская область;25;20;15;Аптека Здоровье;%1;Филиал Северный;0;"
                                   "ООО Аптека;;;;;;25;25\r\n")
                        .arg(branch));
}

const QString kBranchTitle = QStringLiteral(
    "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Филиал Северный Регион: Московская область");

class BatchBranch : public BatchFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    pointAtFtp();
  }

  // RegistrationCode and CodFilial of the workstation's config row ("-"
  // for null), and how many rows the table holds.
  QString identity() const {
    Database db;
    db.open(work("base.abs"), false);
    const QString rows = db.scalar("SELECT count(*) FROM config").toString();
    const QVariant code = db.scalar("SELECT RegistrationCode FROM config");
    const QVariant branch = db.scalar("SELECT CodFilial FROM config");
    return rows + u' ' + (code.isNull() ? QStringLiteral("-") : code.toString().trimmed()) + u' ' +
           (branch.isNull() ? QStringLiteral("-") : branch.toString());
  }
};

// The branch field of the file behind the branch's own name: empty (or
// the branch itself) keeps the branch typed; another code, or "0" (the
// head pharmacy), is refused before anything is stored.
TEST_F(BatchBranch, RegistrationKeepsTheTypedBranch) {
  struct Case {
    const char* field;
    int code;
    const char* identity;
  };
  const Case cases[] = {{"", 0, "1 68501 3"}, {"3", 0, "1 68501 3"}, {"5", 1, "1 - -"}, {"0", 1, "1 - -"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    QDir(dir.filePath("profile")).removeRecursively();
    pointAtFtp();
    writeFile(ftp.path("68501_3.ini"), settingsWithBranch(QString::fromUtf8(c.field)));
    const BatchRun r = run({"--batch", "register", "68501", "3", "--yes"});
    EXPECT_EQ(r.code, c.code) << r.out.toStdString();
    EXPECT_EQ(identity(), QString::fromUtf8(c.identity)) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(work("config.inf")));
    if (c.code == 0) {
      EXPECT_EQ(r.lines().last(), kBranchTitle) << r.out.toStdString();
    } else {
      EXPECT_TRUE(r.out.contains("Настройки поставщика не приняты, коды не сохранены")) << r.out.toStdString();
      EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.field) == u"0" ? "головной аптеке" : "филиалу 5"))
          << r.out.toStdString();
    }
  }
}

// After registration: a file with an empty branch field keeps the branch
// through every refresh, and the branch never takes the head's invoices.
// A file that names another branch is refused (even with --yes: nobody
// is there to decide), exit 1, and the branch stays.
TEST_F(BatchBranch, RefreshKeepsTheBranchAndItsInvoices) {
  writeFile(ftp.path("68501_3.ini"), settingsWithBranch("3"));
  ASSERT_EQ(run({"--batch", "register", "68501", "3"}).code, 0);
  writeFile(ftp.path("68501_3.ini"), settingsWithBranch(""));
  BatchRun r = run({"--batch", "refresh"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_EQ(r.lines().last(), kBranchTitle) << r.out.toStdString();
  EXPECT_EQ(identity(), "1 68501 3");

  const QByteArray invoice = encode1251(QStringLiteral("Н-1\r\n"));
  for (const char* name : {"Н-1001.68501", "Н-1002.68501", "Н-2001.68501_2", "Н-3001.68501_3"})
    writeFile(ftp.path(QString::fromUtf8(name)), invoice);
  r = run({"--batch", "get-invoices"});
  for (const char* name : {"Н-1001.68501", "Н-1002.68501", "Н-2001.68501_2"})
    EXPECT_TRUE(QFile::exists(ftp.path(QString::fromUtf8(name)))) << name << r.out.toStdString();
  EXPECT_EQ(ftp.commands().filter("RETR Н-1001").size(), 0);

  for (const char* field : {"5", "0"}) {
    SCOPED_TRACE(field);
    writeFile(ftp.path("68501_3.ini"), settingsWithBranch(QString::fromUtf8(field)));
    r = run({"--batch", "refresh", "--yes"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Филиал не изменен")) << r.out.toStdString();
    EXPECT_EQ(r.lines().last(), kBranchTitle) << r.out.toStdString();
    EXPECT_EQ(identity(), "1 68501 3");
    // Every exchange stops there (the morning run tells it), and takes nothing.
    const qsizetype fetched = ftp.commands().filter("RETR Н-").size();
    r = run({"--batch", "get-invoices", "--yes"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Филиал не изменен")) << r.out.toStdString();
    EXPECT_EQ(ftp.commands().filter("RETR Н-").size(), fetched);
    EXPECT_EQ(identity(), "1 68501 3");
  }
}

// A file behind the workstation's name that names another client code is
// refused as another branch is (even with --yes), exit 1, and the
// workstation keeps its codes; the message says how to become the other
// client on purpose.
TEST_F(BatchBranch, RefreshRefusesAnotherClientCode) {
  writeFile(ftp.path("68501_3.ini"), settingsWithBranch("3"));
  ASSERT_EQ(run({"--batch", "register", "68501", "3"}).code, 0);
  QByteArray other = settingsWithBranch("3");
  other.replace("68501;", "77001;");
  writeFile(ftp.path("68501_3.ini"), other);
  for (const char* command : {"refresh", "get-invoices"}) {
    SCOPED_TRACE(command);
    const BatchRun r = run({"--batch", command, "--yes"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Код клиента не изменен")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("register 77001 3")) << r.out.toStdString();
    EXPECT_EQ(identity(), "1 68501 3");
    EXPECT_FALSE(QFile::exists(work("config.inf")));
  }
  // Registering under the other code on purpose takes it.
  writeFile(ftp.path("77001_3.ini"), other);
  const BatchRun r = run({"--batch", "register", "77001", "3"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_EQ(identity(), "1 77001 3");
}

// Codes the supplier does not know: a branch that it has no settings for
// is named as such; a code that is no number is refused before any
// connection. Nothing is stored either way.
TEST_F(BatchBranch, UnknownOrMalformedCodesLeaveNothing) {
  struct Case {
    QStringList args;
    const char* said;
    bool connects;
  };
  const Case cases[] = {
      {{"68501", "9"}, "У поставщика нет филиала 9 для кода клиента 68501", true},
      {{"68599"}, "Код клиента 68599 не известен поставщику", true},
      {{"68501", "abc"}, "Код филиала: только цифры", false},
      {{"6850x", "3"}, "Код клиента: только цифры", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const qsizetype before = ftp.commands().filter("USER").size();
    const BatchRun r = run(QStringList{"--batch", "register"} + c.args);
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.said))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Файла нет на сервере")) << r.out.toStdString();
    EXPECT_EQ(ftp.commands().filter("USER").size() > before, c.connects);
    EXPECT_EQ(identity(), "1 - -");
    EXPECT_FALSE(QFile::exists(work("config.inf")));
  }
}

// A chain on vsftpd, chrooted as suppliers run it: branch 3 and the head
// pharmacy, each a workstation of its own, share the server. The branch
// keeps its branch through a settings file with an empty branch field and
// takes only its own invoices and rejections; the head leaves the
// branch's rejections on the server.
class BatchBranchVsftpd : public BatchFixture {
 protected:
  Vsftpd server;
  void SetUp() override {
    if (!server.start()) {
      if (!Vsftpd::program().isEmpty() && ::geteuid() != 0) GTEST_SKIP() << server.error().toStdString();
      FAIL() << server.error().toStdString();
    }
    layOut(server.root());
    writeFile(server.path("68501_3.ini"), settingsWithBranch(""));
    profile("branch");
  }
  // Points the runs at the server from a profile of their own.
  void profile(const QString& name) {
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(server.port())
                             .arg(server.user(), server.password())));
    env.insert("USERPROFILE", dir.filePath(name));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    writeFile(dir.filePath(name + "/Lomerin/Config.ini"), "[Connection]\r\nSFTP=0\r\n");
  }
  bool onServer(const QString& name) const { return QFile::exists(server.path(name)); }
};

TEST_F(BatchBranchVsftpd, BranchAndHeadEachTakeTheirOwn) {
  for (const char* doc : {"Н-1001", "Н-3001"})
    writeFile(server.path(QString::fromUtf8(doc) + (QString::fromUtf8(doc) == u"Н-1001" ? ".68501" : ".68501_3")),
              invoiceFile({invoiceLine({{1, QString::fromUtf8(doc)}, {2, "1001"}})}));
  for (const char* name : {"OT3001.68501", "OT3002.68501_3", "От3003.68501", "От3004.68501_3"})
    writeFile(server.path(QStringLiteral("rejections/") + QString::fromUtf8(name)),
              rejectionFile({rejectionLine(QString::fromUtf8(name), "Аспирин")}));

  BatchRun r = run({"--batch", "register", "68501", "3"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  r = run({"--batch", "refresh"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_EQ(r.lines().last(), kBranchTitle) << r.out.toStdString();
  r = run({"--batch", "get-invoices"});
  EXPECT_TRUE(r.lines().contains("Н-3001")) << r.out.toStdString();
  EXPECT_FALSE(r.lines().contains("Н-1001")) << r.out.toStdString();
  EXPECT_TRUE(onServer("Н-1001.68501"));
  EXPECT_FALSE(onServer("Н-3001.68501_3"));

  // The head pharmacy ("Удалять накладные филиалов" off) takes its own
  // rejections and leaves the branch's, through "Отказы" and the pass.
  profile("head");
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  r = run({"--batch", "get-rejections"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  r = run({"--batch", "status-pass"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_FALSE(onServer("rejections/OT3001.68501"));
  EXPECT_FALSE(onServer("rejections/От3003.68501"));
  EXPECT_TRUE(onServer("rejections/OT3002.68501_3"));
  EXPECT_TRUE(onServer("rejections/От3004.68501_3"));

  // The branch then finds its rejections waiting.
  profile("branch");
  r = run({"--batch", "get-rejections"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  r = run({"--batch", "status-pass"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_FALSE(onServer("rejections/OT3002.68501_3"));
  EXPECT_FALSE(onServer("rejections/От3004.68501_3"));
  Database db;
  db.open(dir.filePath("branch/Lomerin/base.abs"), false);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Rejection WHERE doc IN ('OT3002.68501_3', 'От3004.68501_3')").toInt(), 2);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM Rejection").toInt(), 2);
  EXPECT_EQ(db.scalar("SELECT CodFilial FROM config").toInt(), 3);
}

}  // namespace
