// Whether a name is taken, and renames that never replace a file, against
// the FTP server (whose RNTO replaces, as on most servers), the SFTP server
// refusing a taken name as OpenSSH does, and an SFTP server that replaces.
#include <gtest/gtest.h>
#include <memory>

#include "ExchangeTestKit.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// SftpRefusing and SftpReplacing run the same client code and differ only in the server's
// renameReplaces option.
enum class Server { Ftp, SftpRefusing, SftpReplacing };

// Starts one server of the given kind and a session connected to it. A step that fails leaves
// session null, so check it before anything else. root is the server's folder on the local disk,
// through which the test places and reads files without the session. Members are destroyed in
// reverse order, so the session goes before its server.
struct Connected {
  QTemporaryDir work;
  std::unique_ptr<FtpServer> ftp;
  std::unique_ptr<SftpServer> sftp;
  std::unique_ptr<ExchangeSession> session;
  QString root;

  explicit Connected(Server kind) {
    if (kind == Server::Ftp) {
      ftp = std::make_unique<FtpServer>();
      if (!ftp->start()) return;
      root = ftp->root();
      auto s = std::make_unique<FtpSession>(ftpConfigFor(*ftp, work));
      if (s->connect()) session = std::move(s);
    } else {
      SftpServerOptions o;
      o.renameReplaces = kind == Server::SftpReplacing;
      sftp = std::make_unique<SftpServer>(o);
      if (!sftp->start()) return;
      root = sftp->root();
      auto s = std::make_unique<SftpSession>(sftpConfigFor(*sftp, work));
      if (s->open()) session = std::move(s);
    }
  }
  // Only the server of the chosen kind exists, the other pointer is null. The session object stays
  // and has to find out for itself that nobody answers.
  void stopServer() {
    if (ftp) ftp->stop();
    if (sftp) sftp->stop();
  }
};

class Names : public ::testing::TestWithParam<Server> {};

}  // namespace

TEST_P(Names, LookUpAndRenameWithoutReplacing) {
  Connected c(GetParam());
  ASSERT_TRUE(c.session) << "no session";
  ExchangeSession& s = *c.session;
  writeFile(c.root + "/a.zak", "order a");
  writeFile(c.root + "/taken.zak", "another file");

  EXPECT_EQ(s.nameState("a.zak"), ExchangeSession::NameState::Taken);
  EXPECT_EQ(s.nameState("free.zak"), ExchangeSession::NameState::Free);

  ASSERT_TRUE(s.rename("a.zak", "b.zak")) << s.errorText().toStdString();
  EXPECT_FALSE(QFile::exists(c.root + "/a.zak"));
  EXPECT_EQ(readFile(c.root + "/b.zak"), "order a");

  // On a server that replaces, RNTO or the SFTP rename would succeed here, so the refusal has to
  // come from the session. Both files must keep their bytes.
  EXPECT_FALSE(s.rename("b.zak", "taken.zak"));
  EXPECT_TRUE(s.errorText().contains("taken.zak")) << s.errorText().toStdString();
  EXPECT_EQ(readFile(c.root + "/b.zak"), "order a");
  EXPECT_EQ(readFile(c.root + "/taken.zak"), "another file");
  EXPECT_TRUE(s.isOpen());

  // No answer is no free name.
  c.stopServer();
  // The name was Free above and is still unused; only the lost server changes the answer.
  EXPECT_EQ(s.nameState("free.zak"), ExchangeSession::NameState::Unknown);
  EXPECT_FALSE(s.rename("b.zak", "c.zak"));
}

INSTANTIATE_TEST_SUITE_P(Servers, Names,
                         ::testing::Values(Server::Ftp, Server::SftpRefusing, Server::SftpReplacing),
                         [](const auto& info) {
                           // The text becomes the last part of the test's name, as in
                           // Servers/Names.LookUpAndRenameWithoutReplacing/Ftp, so it must be
                           // unique and hold only letters, digits and underscores.
                           switch (info.param) {
                             case Server::Ftp: return "Ftp";
                             case Server::SftpRefusing: return "SftpRefusing";
                             case Server::SftpReplacing: return "SftpReplacing";
                           }
                           return "";
                         });
