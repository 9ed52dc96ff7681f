// Two workstations of one pharmacy (two working folders, one client code)
// sending equal orders at the same moment to one FTP server, round after
// round, as the program itself: against our server serving each client in
// a thread of its own, slow to rename (both clients have looked the final
// name up before either renames, and a rename replaces a file of the new
// name), and against vsftpd. Every order told sent is on the server in a
// file of its own, whose GUID is the one its workstation's history holds.
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "OrdersFixture.h"
#include "core/Text.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Each round sends one order per account, so a full run ends with 20 rows in each orderlist and 40
// files on the server.
constexpr int kRounds = 20;
const char* const kAccounts[] = {"kassa1", "kassa2"};

// The parameter picks the server: true for vsftpd, false for the threaded one. SetUp fills just
// one of the two pointers, and root() dereferences that one, so it can't be called before the
// server is made.
class TwoWorkstations : public ::testing::TestWithParam<bool> {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<FtpServer> ours;
  std::unique_ptr<Vsftpd> vsftpd;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  bool onVsftpd() const { return GetParam(); }
  QString root() const { return onVsftpd() ? vsftpd->root() : ours->root(); }
  // Has to match the folder the program uses under USERPROFILE, which SetUp points at dir/profile;
  // the test opens the same base the program works on.
  QString base(const char* account) const { return dir.filePath(QStringLiteral("profile/Lomerin-%1/base.abs").arg(account)); }

  void SetUp() override {
    QString host, user, password;
    if (onVsftpd()) {
      vsftpd = std::make_unique<Vsftpd>();
      if (!vsftpd->start()) {
        // Where program() gives a path but the start fails without root, the test is skipped; with
        // no program, or when running as root, it fails.
        if (!Vsftpd::program().isEmpty() && ::geteuid() != 0) GTEST_SKIP() << vsftpd->error().toStdString();
        FAIL() << vsftpd->error().toStdString();
      }
      host = QStringLiteral("127.0.0.1:%1").arg(vsftpd->port());
      user = vsftpd->user();
      password = vsftpd->password();
    } else {
      FtpServerOptions o;
      // Without a thread for each client, one client's delayed RNTO would hold up the other and
      // the two renames could not overlap.
      o.threaded = true;
      o.delays = {{"RNTO", 300}};
      ours = std::make_unique<FtpServer>(o);
      ASSERT_TRUE(ours->start()) << ours->error().toStdString();
      host = QStringLiteral("127.0.0.1:%1").arg(ours->port());
      user = ours->user();
      password = ours->password();
    }
    layOut(root());
    // The three-argument arg() substitutes in one pass, so a "%1" inside a password stays as it
    // is.
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(host, user, password)));
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    for (const char* account : kAccounts) {
      writeFile(dir.filePath(QStringLiteral("profile/Lomerin-%1/Config.ini").arg(account)),
                "[Connection]\r\nSFTP=0\r\nDirectConnection=1\r\n");
      // A finished run of the program comes before the test opens the base, so the two don't use
      // it at once.
      QProcess p;
      p.setProcessEnvironment(env);
      p.start(QStringLiteral(LOMERIN_BINARY), {"-account", account, "--batch", "status"});
      ASSERT_TRUE(p.waitForFinished(60000));
      ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
      Database db;
      db.open(base(account), false);
      // Both bases get the same code, so it can't tell the two file names apart; the pattern in
      // the test expects it as their prefix.
      setConfigValue(db, "RegistrationCode", "68501");
      addProducts(db, {{"100", "Аспирин"}, {"200", "Бинт"}});
    }
  }
};

}  // namespace

TEST_P(TwoWorkstations, SameMomentEachOrderInAFileOfItsOwn) {
  // Capture 1 is the whole file name, which must fill a line of the output; capture 2 is its date
  // and time to the second, without the eight hex digits and the number after @.
  const QRegularExpression told(R"(^(68501_(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d)_[0-9A-F]{8}@\d+\.zak)$)",
                                QRegularExpression::MultilineOption);
  int sameSecond = 0, sameSize = 0, toldSent = 0;
  QHash<QString, QString> workstationOf;  // file -> account
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
    for (const char* account : kAccounts) {
      Database db;
      db.open(base(account), false);
      addOrderLine(db, "100", 2, 21.0);
      addOrderLine(db, "200", 1, 10.5);
    }
    // Both runs start before either is waited for, which makes them overlap. If an ASSERT leaves
    // the test early, destroying the QProcess kills a run still going.
    std::unique_ptr<QProcess> runs[2];
    for (int i = 0; i < 2; ++i) {
      runs[i] = std::make_unique<QProcess>();
      runs[i]->setProcessEnvironment(env);
      runs[i]->start(QStringLiteral(LOMERIN_BINARY), {"-account", kAccounts[i], "--batch", "send-order", "--yes"});
      // Closing stdin gives the program end of input, so a read from it can't wait for an answer.
      runs[i]->closeWriteChannel();
    }
    QString names[2], stamps[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(runs[i]->waitForFinished(60000));
      const QString out = QString::fromUtf8(runs[i]->readAllStandardOutput());
      EXPECT_EQ(runs[i]->exitCode(), 0) << out.toStdString();
      const QRegularExpressionMatch m = told.match(out);
      ASSERT_TRUE(m.hasMatch()) << out.toStdString();
      ASSERT_TRUE(out.contains("Обмен завершен")) << out.toStdString();
      names[i] = m.captured(1);
      stamps[i] = m.captured(2);
      // A name told twice would overwrite its earlier entry, leaving fewer GUIDs than toldSent at
      // the end.
      workstationOf[names[i]] = QString::fromLatin1(kAccounts[i]);
      ++toldSent;
    }
    EXPECT_NE(names[0], names[1]);
    if (stamps[0] == stamps[1]) ++sameSecond;
    // Compares what follows the @, such as "412.zak". Both counters are printed, not checked,
    // since the timing differs from run to run.
    if (names[0].section('@', 1) == names[1].section('@', 1)) ++sameSize;
  }

  // Every file told sent is there, holding the order its workstation
  // recorded under that GUID, and nothing else is.
  const QStringList onServer = QDir(root()).entryList({"*.zak"}, QDir::Files);
  EXPECT_EQ(onServer.size(), toldSent) << onServer.join(' ').toStdString();
  // entryList leaves dot files out unless Hidden is given.
  EXPECT_TRUE(QDir(root()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
  QHash<QString, int> guids;
  for (auto it = workstationOf.cbegin(); it != workstationOf.cend(); ++it) {
    const QStringList lines = splitLines(decode1251(readFile(root() + "/" + it.key())));
    ASSERT_EQ(lines.size(), 2) << it.key().toStdString();
    // The GUID is the ninth field, index 8, and both lines of the order must carry the same one.
    const QString guid = lines[0].section(';', 8, 8);
    EXPECT_EQ(lines[1].section(';', 8, 8), guid);
    ++guids[guid];
    Database db;
    db.open(base(it.value().toLatin1().constData()), false);
    // quantity = 2 fits the two lines added each round, whose units add up to 3.
    Statement st = db.prepare("SELECT count(*) FROM orderlist WHERE guid = ? AND status = 'Отправлено!' AND quantity = 2");
    st.bindText(1, guid);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(0), 1) << it.key().toStdString() << " " << guid.toStdString();
  }
  // As many distinct GUIDs as orders told sent means no two files share one.
  EXPECT_EQ(guids.size(), toldSent);
  for (const char* account : kAccounts) {
    Database db;
    db.open(base(account), false);
    EXPECT_EQ(count(db, "SELECT count(*) FROM orderlist"), kRounds);
    // Lines left in ordernow would join the next round's order, and its file would no longer have
    // two lines.
    EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 0);
  }
  std::printf("%s: %d rounds, %d orders told sent, %d files on the server; both in the same second %d times, of "
              "the same size %d times\n",
              onVsftpd() ? "vsftpd" : "threaded server, rename delayed", kRounds, toldSent, int(onServer.size()),
              sameSecond, sameSize);
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoWorkstations, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Vsftpd" : "OurThreadedServer"; });
