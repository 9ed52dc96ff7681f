// What the libraries report reaches the pharmacist as a Russian sentence
// that says what failed and what to do, the library's own text after it
// for support: the table itself, and real failures of FTP and SFTP sessions
// against servers on 127.0.0.1.
#include <QRegularExpression>
#include <curl/curl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <libssh/sftp.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/LibraryErrors.h"
#include "transport/ExchangeTestKit.h"
#include "transport/FtpSession.h"
#include "transport/SftpSession.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Three Latin letters in a row count as a word; shorter runs, such as the file name «a» or the
// host h used below, pass.
const QRegularExpression kLatinWord(QStringLiteral("[A-Za-z]{3,}"));

// The sentence (before the support line) is Russian: it begins with a
// capital Cyrillic letter, ends its advice with a point and holds no
// English word but the server's name; the library's text follows.
void expectRussianWithDetail(const QString& text, const QString& detail) {
  // The index is -1 when the support line is missing and 0 when no sentence precedes it. Both must
  // stop here, since front() below needs a non-empty string. ASSERT leaves only this helper, so a
  // caller's loop goes on to its next code.
  const qsizetype cut = text.indexOf(QStringLiteral("\nДля службы поддержки: "));
  ASSERT_GT(cut, 0) << text.toStdString();
  const QString sentence = text.left(cut);
  EXPECT_TRUE(sentence.front().isUpper() && sentence.front().script() == QChar::Script_Cyrillic) << text.toStdString();
  EXPECT_TRUE(sentence.endsWith(u'.')) << text.toStdString();
  // SFTP is the one Latin word allowed. It is removed from a copy, because remove() changes the
  // string in place.
  EXPECT_FALSE(QString(sentence).remove(QStringLiteral("SFTP")).contains(kLatinWord)) << text.toStdString();
  EXPECT_TRUE(text.endsWith(detail)) << text.toStdString();
}

// A port of 127.0.0.1 that nothing listens on.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind() lets the system choose a free port. The socket never
  // listens, and once it is closed a connection to that port is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Goes in as the size of the buffer and comes back as the size of the address, so it must be set
  // before getsockname().
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The port is stored in network byte order: 40000 is the bytes 9C 40, which a little-endian
  // machine would read as 16540 without ntohs().
  return ntohs(a.sin_port);
}

TEST(LibraryErrors, EveryCodeOfTheLibrariesReadsInRussian) {
  // Code 0 is CURLE_OK and is no error. CURL_LAST lies one past the last code, so a libcurl with
  // more codes is swept in full, and a code the table does not know must still give a Russian
  // sentence.
  for (int code = 1; code < CURL_LAST; ++code) {
    // Adds the code to failures reported inside the helper, which otherwise would not tell which
    // one it was.
    SCOPED_TRACE(code);
    expectRussianWithDetail(curlErrorText(code, 0, "127.0.0.1:21", "curl says"), "curl says");
  }
  // Starts after SSH_FX_OK, which is 0. The caller passes the opening words, so the status only
  // has to add the reason and the advice.
  for (int status = SSH_FX_EOF; status <= SSH_FX_NO_MEDIA; ++status) {
    SCOPED_TRACE(status);
    expectRussianWithDetail(sftpErrorText(status, "Не удалось получить файл «a» с сервера", "ssh says"), "ssh says");
  }
  // The steps are listed by hand, so a new value of SshStep is tested only once it is added here.
  for (SshStep step : {SshStep::Handshake, SshStep::Login, SshStep::Channel, SshStep::Silence})
    expectRussianWithDetail(sshErrorText(step, "127.0.0.1:22", "ssh says"), "ssh says");

  // How a connection broke, from the system's number or from the text the
  // library passed on.
  EXPECT_EQ(curlErrorText(CURLE_COULDNT_CONNECT, ECONNREFUSED, "h:21", "x").section(u'\n', 0, 0),
            "Не удалось подключиться к серверу h:21: соединение отклонено. Проверьте подключение к интернету и "
            "настройки соединения на вкладке «Сервис», затем повторите.");
  // The system's number is 0 here, so the cause can come only from the English text; in the check
  // above it comes from ECONNREFUSED, as the text "x" says nothing.
  EXPECT_TRUE(curlErrorText(CURLE_RECV_ERROR, 0, "h:21", "Recv failure: Connection reset by peer")
                  .startsWith("Соединение с сервером h:21 прервалось при получении данных: соединение разорвано сервером."));
  EXPECT_TRUE(sshErrorText(SshStep::Handshake, "h:22", "Socket error: Connection timed out")
                  .startsWith("Не удалось установить защищённое соединение с сервером h:22: сервер не отвечает."));
  // No library text: the sentence alone.
  EXPECT_FALSE(withLibraryText("Файла нет.", "  ").contains(u'\n'));
}

TEST(LibraryErrors, RuntimeErrorsOfTheProgramAreToldInRussian) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    const char* starts;
  };
  // std::filesystem::filesystem_error is itself a std::runtime_error, so its row and the last one
  // together check that the narrower type is told apart. std::out_of_range stands for the
  // std::logic_error family.
  const Case cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, "Не хватило памяти для этой операции."},
      {"file system",
       [] {
         // The file need not exist: the path given to the exception is what must show up in the
         // message.
         throw std::filesystem::filesystem_error("rename", std::filesystem::path("/x/base.abs"),
                                                 std::make_error_code(std::errc::permission_denied));
       },
       "Не удалось выполнить действие с файлом «/x/base.abs»."},
      {"fault of the program", [] { throw std::out_of_range("vector::_M_range_check"); }, "Внутренняя ошибка программы."},
      {"any other", [] { throw std::runtime_error("boom"); }, "Операция прервана из-за ошибки."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // A new port for each case, so the count of messages starts at zero. It is declared before the
    // context that points to it and so outlives it.
    HeadlessPort port;
    ClientContext ctx;
    ctx.port = &port;
    runGuarded(ctx, k.fail);
    // Exactly one message for one failure; the checks below index messages[0] and need it to
    // exist.
    ASSERT_EQ(port.messages.size(), 1);
    EXPECT_TRUE(port.messages[0].startsWith(QString::fromUtf8(k.starts))) << port.messages[0].toStdString();
    EXPECT_TRUE(port.messages[0].contains("\nДля службы поддержки: ")) << port.messages[0].toStdString();
  }
}

// GoogleTest makes a new fixture for each test, so each gets its own folder, removed together with
// it.
class SessionFailures : public ::testing::Test {
 protected:
  QTemporaryDir work;
};

TEST_F(SessionFailures, RefusedConnectionsOverFtpAndSftp) {
  const int port = closedPort();
  // Filled in by hand, because ftpConfigFor() takes a running server and here there is none.
  FtpConfig f;
  f.host = "127.0.0.1";
  f.port = port;
  f.user = "u";
  f.password = "p";
  f.workingFolder = work.path();
  f.logPath = work.filePath("ftp.log");
  f.timeoutSeconds = 10;
  FtpSession ftp(f);
  EXPECT_FALSE(ftp.connect());
  SftpConfig s;
  s.host = "127.0.0.1";
  s.port = port;
  s.user = "u";
  s.password = "p";
  s.logPath = work.filePath("ftp.log");
  // In milliseconds, while the FTP timeout above is in seconds: both are 10 seconds.
  s.timeoutMs = 10000;
  SftpSession sftp(s);
  EXPECT_FALSE(sftp.open());
  // Both libraries must lead to the same sentence, though each words a refused connection in its
  // own way.
  for (const QString& text : {ftp.errorText(), sftp.errorText()}) {
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось подключиться к серверу 127.0.0.1:%1: соединение отклонено.")
                                    .arg(port)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nДля службы поддержки: ")) << text.toStdString();
  }
}

TEST_F(SessionFailures, RefusedLoginsAndMissingFiles) {
  FtpServer ftpServer;
  ASSERT_TRUE(ftpServer.start()) << ftpServer.error().toStdString();
  FtpConfig f = ftpConfigFor(ftpServer, work);
  {
    // The block ends this session before the next one logs in. Its successful login also shows
    // that the settings are right, so the later refusal is due to the password alone.
    FtpSession ftp(f);
    ASSERT_TRUE(ftp.connect()) << ftp.errorText().toStdString();
    EXPECT_FALSE(ftp.fetch("nothing.txt", work.filePath("nothing.txt")));
    // The sentence names the server and the file.
    EXPECT_TRUE(ftp.errorText().startsWith(
        QStringLiteral("Файла нет на сервере 127.0.0.1:%1 (файл «nothing.txt»).").arg(ftpServer.port())))
        << ftp.errorText().toStdString();
    // 550 is the FTP reply for an unavailable file; the server's answer has to survive in the text
    // for support.
    EXPECT_TRUE(ftp.errorText().contains("550")) << ftp.errorText().toStdString();
  }
  f.password = "wrong";
  FtpSession refused(f);
  EXPECT_FALSE(refused.connect());
  EXPECT_TRUE(refused.errorText().startsWith(
      QStringLiteral("Сервер 127.0.0.1:%1 не принял имя пользователя или пароль. Сообщите об этом поставщику.")
          .arg(ftpServer.port())))
      << refused.errorText().toStdString();

  SftpServer sftpServer;
  ASSERT_TRUE(sftpServer.start()) << sftpServer.error().toStdString();
  SftpConfig s = sftpConfigFor(sftpServer, work);
  s.password = "wrong";
  SftpSession sftp(s);
  EXPECT_FALSE(sftp.open());
  EXPECT_TRUE(sftp.errorText().startsWith(
      QStringLiteral("Сервер 127.0.0.1:%1 не принял имя пользователя или пароль.").arg(sftpServer.port())))
      << sftp.errorText().toStdString();
  // The SSH side's own English words are kept for support, after the Russian sentence.
  EXPECT_TRUE(sftp.errorText().contains("Authentication failed")) << sftp.errorText().toStdString();
}

}  // namespace
