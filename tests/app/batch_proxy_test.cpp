// The batch mode and the proxy password: one that cannot be read is told
// and the run exits with 1; one left in clear (no key can be made) is told
// at the first start only.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/BatchFixture.h"
#include "support/Supplier.h"
#include "transport/ProxySecret.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class BatchProxy : public BatchFixture {};

TEST_F(BatchProxy, UnreadablePasswordIsToldAndExitsWithOne) {
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  layOut(sftp.root());
  pointAtSftp(sftp);
  QTemporaryDir otherKeys;  // the key that sealed it is not the user's
  const QString sealed = protectSecret("Socks-Secret-11", otherKeys.path());
  writeFile(work("Config.ini"), ("[Connection]\r\nSFTP=1\r\n[Proxy]\r\nenable=1\r\nType=4\r\nserver=127.0.0.1\r\n"
                                 "port=1\r\nlogin=proxyuser\r\npassword=" +
                                 sealed + "\r\n")
                                    .toUtf8());
  const BatchRun r = run({"--batch", "refresh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("Введите пароль прокси-сервера заново")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("rejected")) << r.out.toStdString();
}

TEST_F(BatchProxy, ClearPasswordIsToldAtTheFirstStartOnly) {
  pointAtFtp();
  writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Proxy]\r\nenable=0\r\nType=0\r\npassword=Clear-Secret-66\r\n");
  env.insert("LOMERIN_KEY_DIR", "/dev/null/keys");  // no key can be made there
  const BatchRun first = run({"--batch", "refresh"});
  EXPECT_TRUE(first.out.contains("открытым текстом")) << first.out.toStdString();
  EXPECT_FALSE(first.out.contains("Clear-Secret-66"));
  const BatchRun second = run({"--batch", "refresh"});
  EXPECT_FALSE(second.out.contains("открытым текстом")) << second.out.toStdString();
}

}  // namespace
