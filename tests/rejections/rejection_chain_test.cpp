// A pharmacy chain's rejection files on one server: the head pharmacy and
// its branches share a client code. Each file is stored by one workstation
// only, through "Отказы" and through the status pass alike, over our FTP
// and SFTP servers and over vsftpd.
#include <QDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "RejectionServer.h"
#include "rejections/Rejections.h"
#include "status/StatusPass.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kCyr = QStringLiteral("\u041E\u0442");  // "От", the status pass's letters

// The chain's files: the head's, branch 3's, branch 22's, and client
// 685011's (whose name only begins like the chain's).
const QStringList kChainFiles{"3001.68501", "3002.68501_3", "3003.68501_22", "3004.685011"};

struct ChainCase {
  const char* what;
  const char* branch;  // the workstation's; "" for the head pharmacy
  bool billDelete;
  QStringList stored;  // the files whose rows this workstation stores
};

const ChainCase kChainCases[] = {
    {"head, branch files stay", "", false, {"3001.68501"}},
    {"head takes its branches' files", "", true, {"3001.68501", "3002.68501_3", "3003.68501_22"}},
    {"branch 3", "3", false, {"3002.68501_3"}},
    {"branch 3 with the setting", "3", true, {"3002.68501_3"}},
};

QStringList prefixed(const QString& letters, const QStringList& names) {
  QStringList out;
  for (const QString& n : names) out << letters + n;
  return out;
}

QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

QStringList minus(const QStringList& all, const QStringList& taken) {
  QStringList out;
  for (const QString& n : all)
    if (!taken.contains(n)) out << n;
  return out;
}

QStringList storedDocs(Database& db) {
  QStringList docs;
  Statement q = db.prepare("SELECT DISTINCT doc FROM Rejection ORDER BY doc");
  while (q.next()) docs << q.text(0);
  return docs;
}

class RejectionChain : public ::testing::TestWithParam<bool> {};

std::string transport(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sftp" : "Ftp"; }

}  // namespace

// The manual download (Latin "OT") and the status pass (Cyrillic "От")
// take the same files; the rest stays on the server for its owner.
TEST_P(RejectionChain, EachWorkstationStoresOnlyItsFiles) {
  for (const ChainCase& k : kChainCases) {
    SCOPED_TRACE(k.what);
    SupplierSide s(GetParam());
    s.start("68501", QString::fromUtf8(k.branch));
    s.c.ctx.billDeleteChecked = k.billDelete;
    for (const QString& letters : {QStringLiteral("OT"), kCyr})
      for (const QString& n : kChainFiles)
        writeFile(s.rejections(letters + n), rejectionFile({rejectionLine(letters + n, "Аспирин")}));

    const RejectionRunResult r = GetRejections(s.c.ctx);
    EXPECT_TRUE(r.whole()) << s.c.port.messages.join(" | ").toStdString();
    EXPECT_EQ(sorted(r.imported), prefixed("OT", k.stored));

    int notices = 0;
    StatusPassHooks hooks;
    hooks.showRejectionNotice = [&] { ++notices; };
    const StatusPassReport p = RunStatusPass(takeStatusSnapshot(s.c.ctx), hooks);
    EXPECT_EQ(sorted(p.importedFiles), prefixed(kCyr, k.stored)) << p.errors.join(" | ").toStdString();
    EXPECT_EQ(notices, 1);

    QStringList left = prefixed("OT", minus(kChainFiles, k.stored)) + prefixed(kCyr, minus(kChainFiles, k.stored));
    left.sort();
    EXPECT_EQ(s.serverRejections(), left);
    QStringList docs = prefixed("OT", k.stored) + prefixed(kCyr, k.stored);
    docs.sort();
    EXPECT_EQ(storedDocs(s.c.ctx.db), docs);
  }
}

// Only branches' files waiting: the head is not told it has rejections,
// and the files stay, pass after pass.
TEST_P(RejectionChain, BranchFilesAloneRaiseNoNoticeAtTheHead) {
  SupplierSide s(GetParam());
  s.start("68501");
  writeFile(s.rejections(kCyr + "3002.68501_3"), rejectionFile({rejectionLine("1", "Аспирин")}));
  int notices = 0;
  StatusPassHooks hooks;
  hooks.showRejectionNotice = [&] { ++notices; };
  for (int i = 0; i < 2; ++i) {
    const StatusPassReport p = RunStatusPass(takeStatusSnapshot(s.c.ctx), hooks);
    EXPECT_TRUE(p.connected);
    EXPECT_TRUE(p.importedFiles.isEmpty());
  }
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "3002.68501_3"});
  EXPECT_EQ(s.c.ctx.db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Rejection'").toInt(), 0);
}

// The head takes a branch's file only once the server has removed it: a
// removal the server does not make (the line drops before it) leaves the
// file, unstored, for the branch; one that cannot be stored after the
// removal is kept aside in the working folder, the only copy left.
TEST_P(RejectionChain, HeadStoresABranchFileOnlyOnceItLeftTheServer) {
  FtpServerOptions fo;
  fo.dropDele = "before";
  fo.deleMask = "*68501_3";
  SftpServerOptions so;
  so.dropRemove = "before";
  so.removeMask = "*68501_3";
  SupplierSide s(GetParam(), fo, so);
  s.start("68501");
  s.c.ctx.billDeleteChecked = true;
  writeFile(s.rejections("OT3002.68501_3"), rejectionFile({rejectionLine("3002", "Аспирин")}));
  writeFile(s.rejections("OT3003.68501_22"), rejectionFile({rejectionLine("3003", "Бинт"), "обрыв строки"}));

  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_EQ(r.kept, QStringList{"OT3002.68501_3"}) << s.c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(r.notStored, QStringList{"OT3003.68501_22"});
  EXPECT_FALSE(r.whole());
  EXPECT_EQ(s.rows(), 0);
  EXPECT_EQ(s.serverRejections(), QStringList{"OT3002.68501_3"});
  const QString aside = s.c.work(QString::fromUtf8(kUnstoredRejectionsFolder) + "/OT3003.68501_22");
  EXPECT_EQ(readFile(aside), rejectionFile({rejectionLine("3003", "Бинт"), "обрыв строки"}));
  EXPECT_TRUE(s.c.port.messages.join('\n').contains("Файл отказов филиала OT3003.68501_22 снят с сервера, но не загружен"))
      << s.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(s.c.port.messages.join('\n').contains("оставлен для филиала")) << s.c.port.messages.join(" | ").toStdString();
}

// The status pass takes a branch's file on the same terms.
TEST_P(RejectionChain, PassStoresABranchFileOnlyOnceItLeftTheServer) {
  FtpServerOptions fo;
  fo.dropDele = "before";
  fo.deleMask = "*68501_3";
  SftpServerOptions so;
  so.dropRemove = "before";
  so.removeMask = "*68501_3";
  SupplierSide s(GetParam(), fo, so);
  s.start("68501");
  s.c.ctx.billDeleteChecked = true;
  writeFile(s.rejections(kCyr + "3002.68501_3"), rejectionFile({rejectionLine("3002", "Аспирин")}));
  writeFile(s.rejections(kCyr + "3003.68501_22"), rejectionFile({rejectionLine("3003", "Бинт"), "обрыв строки"}));
  writeFile(s.rejections(kCyr + "3004.68501_22"), rejectionFile({rejectionLine("3004", "Вата")}));

  const StatusPassReport p = RunStatusPass(takeStatusSnapshot(s.c.ctx), {});
  EXPECT_EQ(p.keptFiles, QStringList{kCyr + "3002.68501_3"}) << p.errors.join(" | ").toStdString();
  EXPECT_EQ(p.unstoredFiles, QStringList{kCyr + "3003.68501_22"});
  EXPECT_EQ(p.importedFiles, QStringList{kCyr + "3004.68501_22"});
  EXPECT_EQ(storedDocs(s.c.ctx.db), QStringList{"3004"});
  EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "3002.68501_3"});
  EXPECT_TRUE(QFile::exists(s.c.work(QString::fromUtf8(kUnstoredRejectionsFolder) + "/" + kCyr + "3003.68501_22")));
}

INSTANTIATE_TEST_SUITE_P(Both, RejectionChain, ::testing::Values(false, true), transport);

// The same chain on vsftpd, chrooted as suppliers run it.
TEST(RejectionChainVsftpd, HeadLeavesBranchFilesBranchTakesItsOwn) {
  for (const ChainCase& k : kChainCases) {
    SCOPED_TRACE(k.what);
    Vsftpd server;
    if (!server.start()) {
      if (!Vsftpd::program().isEmpty() && ::geteuid() != 0) GTEST_SKIP() << server.error().toStdString();
      FAIL() << server.error().toStdString();
    }
    TestClient c;
    SupplierSettings& sup = c.ctx.supplier;
    sup.ownServerFtpHost = sup.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
    sup.ownServerAccount = sup.hostingFtpAccount = server.user();
    sup.ownServerPassword = sup.hostingFtpPassword = server.password();
    c.ctx.sftpChecked = false;
    c.ctx.billDeleteChecked = k.billDelete;
    const QString branch = QString::fromUtf8(k.branch);
    const QString prefix = branch.isEmpty() ? QStringLiteral("68501") : "68501_" + branch;
    layOut(server.root(), prefix);
    writeFile(server.path(prefix + ".ini"), encode1251(settingsLine("68501", branch) + "\r\n"));
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    if (!branch.isEmpty()) setConfigValue(c.ctx.db, "CodFilial", branch);
    for (const QString& letters : {QStringLiteral("OT"), kCyr})
      for (const QString& n : kChainFiles)
        writeFile(server.path("rejections/" + letters + n), rejectionFile({rejectionLine(letters + n, "Аспирин")}));

    EXPECT_EQ(sorted(GetRejections(c.ctx).imported), prefixed("OT", k.stored)) << c.port.messages.join(" | ").toStdString();
    const StatusPassReport p = RunStatusPass(takeStatusSnapshot(c.ctx), {});
    EXPECT_EQ(sorted(p.importedFiles), prefixed(kCyr, k.stored)) << p.errors.join(" | ").toStdString();
    QStringList left = prefixed("OT", minus(kChainFiles, k.stored)) + prefixed(kCyr, minus(kChainFiles, k.stored));
    left.sort();
    EXPECT_EQ(QDir(server.path("rejections")).entryList(QDir::Files, QDir::Name), left);
  }
}
