#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSet>
#include <sys/wait.h>
#include <unistd.h>

#include "transport/TransportLog.h"
#include "transport/TransportNames.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::readFile;

TEST(ListedNames, OnlyPlainFileNamesPass) {
  struct Case { const char* name; bool plain; };
  // Windows rules hold on every platform. A device name fails in any letter case and with an
  // extension, as nul.txt does, but COMPANY.txt passes because COM is only its beginning. A colon
  // would mean a drive or a stream, and a line break could carry a second FTP command. One or two
  // dots name folders; three are an ordinary name.
  const Case cases[] = {
      {"PriceOb.abf", true},        {"1234_2.ini", true},      {"OTКиров.123", true},
      {"my file@5120.zak", true},   {"", false},               {".", false},
      {"..", false},                {"../evil.txt", false},    {"a/b", false},
      {"..\\evil.txt", false},      {"C:evil.txt", false},     {"c:", false},
      {"Bills.txt:stream", false},  {"line\r\nDELE x", false}, {"tab\tname", false},
      {"CON", false},               {"nul.txt", false},        {"Com1.log", false},
      {"LPT9", false},              {"COMPANY.txt", true},     {"a*b", false},
      {"what?", false},             {"<x>", false},            {"...", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isPlainName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

TEST(ListedNames, MaskStarMatchesAnyRun) {
  struct Case { const char* name; const char* mask; bool match; };
  // The mask must cover the whole name, and a star may match nothing: OT.123 fits OT*.123,
  // OT1.1234 does not. Letter case counts, and "?" stands for itself. In abcabc the star of *abc
  // must give up the first abc and move on to the second to reach the end of the name.
  const Case cases[] = {
      {"OT1.123", "OT*.123", true},   {"OT.123", "OT*.123", true},       {"OT1.1234", "OT*.123", false},
      {"xOT1.123", "OT*.123", false}, {"ot1.123", "OT*.123", false},     {"a.b.c", "*.c", true},
      {"abcabc", "*abc", true},       {"ab", "a*b*", true},              {"", "*", true},
      {"x", "", false},               {"a?c", "a?c", true},              {"abc", "a?c", false},
      {"1234", "1234", true},         {"doc.123", "*.123*", true},       {"mississippi", "m*iss*ppi", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
        << c.name << " ~ " << c.mask;
}

TEST(ListedNames, MaskFolderPart) {
  struct Case { const char* mask; const char* folder; const char* file; };
  // The cut is at the last slash. Without one the folder is ".", and a slash at the very start
  // gives "/" and not an empty folder.
  const Case cases[] = {
      {"ftp/prog/rejections/OT*.123", "ftp/prog/rejections", "OT*.123"},
      {"*.123", ".", "*.123"},
      {"./log/1234", "./log", "1234"},
      {"/abs/x*", "/abs", "x*"},
      {"/x*", "/", "x*"},
  };
  for (const Case& c : cases) {
    const SplitMask s = splitMask(QString::fromUtf8(c.mask));
    EXPECT_EQ(s.folder, QString::fromUtf8(c.folder)) << c.mask;
    EXPECT_EQ(s.mask, QString::fromUtf8(c.file)) << c.mask;
  }
}

TEST(ProtocolLog, SecretsAreMasked) {
  const QStringList secrets = {"Ftp-Secret-7391", "px"};
  struct Case { const char* line; const char* want; };
  // PASS and authorization lines are masked by their form, so even a value missing from secrets,
  // such as "whatever", is hidden. PASS must be a whole word, which leaves PASSIVE alone.
  // Elsewhere a listed long secret is replaced wherever it stands.
  const Case cases[] = {
      {"> PASS Ftp-Secret-7391", "> PASS ****"},
      {"> pass whatever", "> PASS ****"},
      {"> PASS", "> PASS ****"},
      {"> Proxy-Authorization: Basic YW5uYTpweA==", "> Proxy-Authorization: ****"},
      {"> Authorization: NTLM TlRMTVNTUAAB", "> Authorization: ****"},
      {"* user apteka:Ftp-Secret-7391 sent", "* user apteka:**** sent"},
      // A two-letter secret is masked where the protocol carries it, not everywhere.
      {"< 230 px login ok", "< 230 px login ok"},
      {"> PASSIVE", "> PASSIVE"},
      {"> USER apteka", "> USER apteka"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransportLog::masked(QString::fromUtf8(c.line), secrets), QString::fromUtf8(c.want)) << c.line;
}

TEST(ProtocolLog, AppendsStampedUtf8Lines) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ftp.log");
  lomerin::test::writeFile(path, "old line\r\n");
  {
    TransportLog log(path);
    log.setSecrets({"Пароль-1"});
    // One call gives two lines: CRLF and LF both separate, each line gets its own stamp and
    // masking, and the trailing breaks add no stamped empty line.
    log.write(QStringLiteral("< 250 Каталог \"/rejections\"\r\n> PASS Пароль-1\n\n"));
  }
  // A second object on the same path continues the file, which makes four lines with the old one.
  TransportLog(path).write(QStringLiteral("* again"));
  const QStringList lines = QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
  EXPECT_EQ(lines[0], "old line");
  // The stamp has a colon before the milliseconds too; group 1 is the text after it.
  const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d (.*)$"));
  const QStringList want = {QStringLiteral("< 250 Каталог \"/rejections\""), "> PASS ****", "* again"};
  for (int i = 0; i < 3; ++i) {
    const auto m = stamp.match(lines[i + 1]);
    ASSERT_TRUE(m.hasMatch()) << lines[i + 1].toStdString();
    EXPECT_EQ(m.captured(1), want[i]);
  }
}

// What a server says reaches the log as text: escapes and BEL are written
// visibly; a new log is readable by its owner only.
TEST(ProtocolLog, ServerRepliesAreWrittenAsPlainText) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ftp.log");
  // On a terminal these sequences would clear the screen, set the window title and beep. In the
  // file each control character becomes four visible ones, such as \x1B.
  TransportLog(path).write(QStringLiteral("< 550 \x1b[2J\x1b]0;owned\x07 gone"));
  const QByteArray bytes = readFile(path);
  EXPECT_TRUE(bytes.contains("< 550 \\x1B[2J\\x1B]0;owned\\x07 gone")) << bytes.toStdString();
  // The cast is needed where char is signed: UTF-8 bytes above 0x7F would be negative and fail the
  // comparison.
  for (char c : bytes) EXPECT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}

// The log stays bounded: at its size it is set aside as ftp.log.1 (the
// older one replaced), a new file is begun, and an overlong line is cut
// after its secrets are masked. Several writers (the window's and the
// status thread's connections) share the bound.
TEST(ProtocolLog, SetAsideAtItsSizeWithOneOlderFileKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ftp.log");
  TransportLog a(path), b(path);
  for (TransportLog* log : {&a, &b}) {
    log->setMaxBytes(64 * 1024);
    log->setSecrets({"Секрет-42"});
  }
  const QString line = QString(200, u'ж');
  for (int i = 0; i < 3000; ++i) (i % 2 ? a : b).write(QStringLiteral("< %1 %2").arg(i).arg(line));
  EXPECT_TRUE(QFile::exists(path + ".1"));
  EXPECT_FALSE(QFile::exists(path + ".2"));
  EXPECT_LE(QFileInfo(path).size(), 64 * 1024 + 1024);
  EXPECT_LE(QFileInfo(path + ".1").size(), 64 * 1024 + 1024);
  EXPECT_TRUE(readFile(path).contains("< 2999 ")) << "the newest lines are in the current file";

  const QString secret = QStringLiteral("> PASS-less reply ") + QString(TransportLog::kMaxLogLine - 24, u'x') + "Секрет-42" +
                         QString(5000, u'y');
  a.write(secret);
  const QByteArray bytes = readFile(path);
  EXPECT_FALSE(bytes.contains(QStringLiteral("Секрет").toUtf8()));
  const QString last = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts).last();
  EXPECT_LT(last.size(), TransportLog::kMaxLogLine + 60) << last.size();
  EXPECT_TRUE(last.endsWith(QStringLiteral("знаков)"))) << last.right(40).toStdString();
}

// Two processes of one working folder (the window and a scheduled run)
// write one log past its bound at once, many times over: it is set aside
// once, no line is lost or lands in both files, there are never more than
// the two files, and neither passes the bound by more than a line.
TEST(ProtocolLog, TwoProcessesSetItAsideOnce) {
  constexpr qint64 kBound = 16 * 1024;
  constexpr int kLines = 150;  // each: about 85 bytes, both together half again the bound
  const QString filler(60, u'x');
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    QTemporaryDir dir;
    const QString path = dir.filePath("ftp.log");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int k = 0; k < 2; ++k) {
      writers[k] = ::fork();
      ASSERT_GE(writers[k], 0);
      if (writers[k] == 0) {
        // Both begin when the pipe is closed.
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) > 0) {
        }
        TransportLog log(path);
        log.setMaxBytes(kBound);
        for (int i = 0; i < kLines; ++i) log.write(QStringLiteral("P%1 %2 %3").arg(k).arg(QString::number(i).rightJustified(4, u'0')).arg(filler));
        ::_exit(0);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t w : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(w, &status, 0), w);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QStringList logs = QDir(dir.path()).entryList({"ftp.log*"}, QDir::Files, QDir::Name);
    logs.removeAll("ftp.log.lock");
    EXPECT_EQ(logs, (QStringList{"ftp.log", "ftp.log.1"}));
    QSet<QString> seen;
    int lines = 0;
    const qint64 lineBytes = 13 + QStringLiteral("P0 0000 ").size() + filler.size() + 2;
    for (const QString& name : {QStringLiteral("ftp.log"), QStringLiteral("ftp.log.1")}) {
      const QByteArray bytes = readFile(dir.filePath(name));
      EXPECT_LE(bytes.size(), kBound + lineBytes) << name.toStdString();
      for (const QString& line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        ++lines;
        seen.insert(line.mid(13, 7));
      }
    }
    EXPECT_EQ(lines, 2 * kLines);
    EXPECT_EQ(seen.size(), 2 * kLines) << "a line lost or written twice";
    if (HasFailure()) break;
  }
}

// Where the program folder cannot be written (an installed package), the
// log goes to the working folder.
TEST(ProtocolLog, KeptInTheWorkingFolderWhereTheProgramFolderIsReadOnly) {
  QTemporaryDir dir;
  const QString program = dir.filePath("program"), work = dir.filePath("work");
  QDir().mkpath(program);
  QDir().mkpath(work);
  EXPECT_EQ(protocolLogPath(program, work), program + "/ftp.log");
  EXPECT_EQ(protocolLogPath(QString(), work), work + "/ftp.log");
  // Root writes anywhere: a folder nobody may write to is not enough,
  // a read-only mount is what an installed package has. A path below a
  // file stands for it here: nothing can be created there by anyone.
  lomerin::test::writeFile(dir.filePath("file"), "x");
  EXPECT_EQ(protocolLogPath(dir.filePath("file/sub"), work), work + "/ftp.log");
  if (::geteuid() != 0) {
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(protocolLogPath(program, work), work + "/ftp.log");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // A log that is there but cannot be written counts alike.
  lomerin::test::writeFile(program + "/ftp.log", "");
  if (::geteuid() != 0) {
    ASSERT_TRUE(QFile::setPermissions(program + "/ftp.log", QFile::ReadOwner));
    EXPECT_EQ(protocolLogPath(program, work), work + "/ftp.log");
  }
}
