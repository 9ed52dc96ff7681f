/*
 * Checks the text rules of the transport layer without a server: which listed names count as
 * plain, how a mask matches and splits into folder and file parts, and how the protocol log hides
 * secrets and writes its lines. The first four tests are tables run through functions that need no
 * state. The last two write a log in a temporary folder and read the file back, since stamps,
 * encoding, escapes and permissions show only there.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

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
