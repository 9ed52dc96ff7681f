// The client settings refresh and the first entry of the client code
// against real FTP and SFTP servers on loopback.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "exchange/ClientSettings.h"
#include "exchange/RefreshServers.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Checks, over each transport, that a settings refresh and a first registration take the right
// files from the supplier and leave database, window and server in the expected state. A test puts
// files on the fixture's server, opens a session in a new client's working folder, calls
// RefreshClientSettings or RegisterClient, then reads the config row, the recorded port messages
// and the server's files. The settings line built here has 18 fields: the client code is field 1,
// the branch field 8, and the margins 12,5 and 30 are fields 17 and 18. Tests vary the two codes
// and recognise an import by the name in field 7, "Аптека №1".
QString settingsLine(const QString& code, const QString& branch) {
  return code + QStringLiteral(";2;Курская;25;20;15;Аптека №1;") + branch +
         QStringLiteral(";Северный;3,5;ООО Аптека №1;;;;;;12,5;30");
}

// Two rows of ten tab-separated fields, each ended by CRLF. The tests expect exactly 2
// counterparties, so the line end after the second row must not count as a third, empty one.
const QString kContractors = QStringLiteral(
    "Фарм-Опт\tООО Фарм-Опт\tг. Курск\t40702\tБанк\t30101\t043807\tИванов\tПетрова\tСидоров\r\n"
    "Медсклад\tАО Медсклад\tг. Орёл\t40703\tБанк\t30102\t045402\tКозлов\tОрлова\tБелов\r\n");

// The part of the caption that does not depend on the branch. Tests append " Филиал: Северный"
// only for a client with a branch, and the region after it.
const QString kHead = QStringLiteral("Lomerin-Клиент: 1.9.94 Клиент: Аптека №1");

// Sets up the workstation's registration before a session is opened. A null code pointer stores a
// null value instead of text; a null branch variant stands for the head pharmacy, and an integer
// is the branch code.
void setCodes(TestClient& c, const char* code, const QVariant& branch) {
  setConfigValue(c.ctx.db, QStringLiteral("RegistrationCode"), code ? QVariant(QString::fromLatin1(code)) : QVariant());
  setConfigValue(c.ctx.db, QStringLiteral("CodFilial"), branch);
}

qint64 count(TestClient& c, const char* sql) { return c.ctx.db.scalar(QString::fromLatin1(sql)).toLongLong(); }

// Only the start of the message is fixed, and it depends on the transport: over FTP the
// counterparties and the settings share the same short prefix, so there a test can tell that an
// error was reported but not which file it was about.
QString contractorsMessage(const SupplierServer& s) {
  return s.sftp() ? QStringLiteral("Ошибка полчучения файла Contractor.abf ") : QStringLiteral("Ошибка ");
}
QString settingsMessage(const SupplierServer& s) {
  return s.sftp() ? QStringLiteral("Ошибка полчучения файла настроек ") : QStringLiteral("Ошибка ");
}

// After the refresh an FTP session works in the server's root again.
void expectRootFolder(ExchangeSession& session) {
  // For an SFTP session the cast gives null and nothing is checked; the current folder is compared
  // for FTP alone.
  if (auto* ftp = dynamic_cast<FtpSession*>(&session)) EXPECT_EQ(ftp->currentFolder(), "/");
}

// The default of false makes a button that was never switched count as disabled, so this passes
// only if the code under test enabled all three explicitly.
bool allButtonsEnabled(const HeadlessPort& p) {
  for (const char* b : {"PriceUpdateButton", "GetBillButton", "SendOrderButton"})
    if (!p.enabled.value(QString::fromLatin1(b), false)) return false;
  return true;
}

// One server per test and transport. The client is not part of the fixture: tests that loop over
// cases build a new TestClient on each pass, so the database and the recorded messages start
// afresh while the server's files carry over.
class RefreshTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    const QString error = server.start();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // with a server that did not start.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  // The parameter is already set when GoogleTest constructs the fixture, so a member initialiser
  // may read it.
  SupplierServer server{GetParam()};
};

}  // namespace

TEST_P(RefreshTest, FetchesBothFilesAndTheAnnouncementsOfTheClientFilePrefix) {
  struct Case {
    const char* branch;
    const char* settingsFile;
    const char* announcementFile;
    QString title;
  };
  // The branch decides the file prefix: 7 gives 1234_7.ini and announcement/1234_7, while 0 means
  // no branch and gives plain 1234.ini. The second title has no "Филиал" part although the
  // settings line still carries the branch name "Северный".
  const Case cases[] = {
      {"7", "1234_7.ini", "announcement/1234_7", kHead + QStringLiteral(" Филиал: Северный Регион: Курская")},
      {"0", "1234.ini", "announcement/1234", kHead + QStringLiteral(" Регион: Курская")},
  };
  // Put once, before the loop: the refresh leaves this file on the server, so the second pass
  // finds it again. The settings and announcement are put on each pass because their names change
  // with the branch.
  server.put(QStringLiteral("Contractors.abf"), kContractors);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.settingsFile);
    server.put(QString::fromLatin1(k.settingsFile), settingsLine(QStringLiteral("1234"), QString::fromLatin1(k.branch)));
    server.put(QString::fromLatin1(k.announcementFile), QStringLiteral("Склад закрыт;05.03.2024;10:15;График;Иванова;1"));
    TestClient c;
    setCodes(c, "1234", QString::fromLatin1(k.branch).toInt());
    auto session = server.open(c.ctx.workingFolder);
    ASSERT_TRUE(session);

    EXPECT_TRUE(RefreshClientSettings(c.ctx, *session, server.base()));
    EXPECT_EQ(c.port.messages, QStringList{});
    EXPECT_EQ(count(c, "SELECT count(*) FROM contractors"), 2);
    EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), "Аптека №1");
    // The config row already exists here, so the margin comes from field 17, where "12,5" with a
    // decimal comma is read as 12.5. A row created by the import takes field 18 instead, as the
    // first entry test shows.
    EXPECT_DOUBLE_EQ(configValue(c.ctx.db, QStringLiteral("Pharmacy_margin")).toDouble(), 12.5);
    EXPECT_EQ(count(c, "SELECT count(*) FROM announcement WHERE Status = 4"), 1);
    EXPECT_EQ(c.ctx.baseCaption, k.title);
    EXPECT_EQ(c.port.windowTitle(), k.title + QStringLiteral(" У Вас не прочитано 1 сообщений"));
    EXPECT_EQ(c.port.texts.value(QStringLiteral("Label7")), "У Вас есть новое сообщение");
    EXPECT_TRUE(c.port.enabled.value(QStringLiteral("PriceExportButton")));
    EXPECT_EQ(c.port.progress, 0);
    // Over SFTP fetching the settings has a status of its own, shown first; over FTP a single
    // status covers the whole refresh. The comparison fixes the order as well as the texts.
    const QStringList wantStatuses = server.sftp()
                                         ? QStringList{"Получаем настройки...", "Получаем данные..."}
                                         : QStringList{"Получаем данные..."};
    EXPECT_EQ(c.port.statuses, wantStatuses);
    // The announcements are taken off the server; the settings stay there.
    EXPECT_FALSE(server.has(QString::fromLatin1(k.announcementFile)));
    EXPECT_TRUE(server.has(QString::fromLatin1(k.settingsFile)));
    EXPECT_TRUE(server.has(QStringLiteral("Contractors.abf")));
    for (const char* local : {"Contractors.abf", "config.inf", "announcement"})
      EXPECT_FALSE(QFileInfo::exists(c.work(QString::fromLatin1(local)))) << local;
    expectRootFolder(*session);
  }
}

TEST_P(RefreshTest, WithoutClientCodeOnlyTheCounterpartiesAreFetched) {
  server.put(QStringLiteral("Contractors.abf"), kContractors);
  TestClient c;
  c.port.setWindowTitle(QStringLiteral("Lomerin"));
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_TRUE(RefreshClientSettings(c.ctx, *session, server.base()));
  EXPECT_EQ(c.port.messages, QStringList{});
  EXPECT_EQ(count(c, "SELECT count(*) FROM contractors"), 2);
  // Tests for the key, not its value: without a client code the button must not be touched at all,
  // neither enabled nor disabled.
  EXPECT_FALSE(c.port.enabled.contains(QStringLiteral("PriceExportButton")));
  EXPECT_EQ(c.port.windowTitle(), "Lomerin");
  for (const QString& cmd : server.ftpCommands()) EXPECT_FALSE(cmd.contains(QStringLiteral(".ini"))) << cmd.toStdString();
}

TEST_P(RefreshTest, MissingFilesAreReportedAndTheRefreshFails) {
  // The announcement is there to be found, but with the settings missing it must be neither
  // imported nor taken off the server; the last two checks of the test rely on it.
  server.put(QStringLiteral("announcement/1234"), QStringLiteral("Текст;05.03.2024;10:15;Тема;Иванова;1"));
  TestClient c;
  setCodes(c, "1234", QVariant());
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_FALSE(RefreshClientSettings(c.ctx, *session, server.base()));
  // Two messages show that the missing counterparties do not stop the refresh from trying the
  // settings as well. ASSERT guards the indexing of the list below.
  ASSERT_EQ(c.port.messages.size(), 2);
  EXPECT_TRUE(c.port.messages[0].startsWith(contractorsMessage(server))) << c.port.messages[0].toStdString();
  // A message longer than its prefix proves that some detail of the failure follows it.
  EXPECT_GT(c.port.messages[0].size(), contractorsMessage(server).size());
  EXPECT_TRUE(c.port.messages[1].startsWith(settingsMessage(server))) << c.port.messages[1].toStdString();
  EXPECT_GT(c.port.messages[1].size(), settingsMessage(server).size());
  EXPECT_TRUE(allButtonsEnabled(c.port));
  EXPECT_EQ(c.port.progress, 0);
  EXPECT_TRUE(server.has(QStringLiteral("announcement/1234")));
  EXPECT_EQ(count(c, "SELECT count(*) FROM announcement"), 0);
}

TEST_P(RefreshTest, MalformedSettingsFileLeavesTheConfigRow) {
  server.put(QStringLiteral("Contractors.abf"), kContractors);
  // Five fields instead of 18. The message has to name the local file and the line, and the name
  // stored beforehand must survive.
  server.put(QStringLiteral("1234.ini"), QStringLiteral("1234;2;Курская;25;20"));
  TestClient c;
  setCodes(c, "1234", QVariant());
  setConfigValue(c.ctx.db, QStringLiteral("name"), QStringLiteral("Старое"));
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_FALSE(RefreshClientSettings(c.ctx, *session, server.base()));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains(QStringLiteral("config.inf"))) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].contains(QStringLiteral("строка 1"))) << c.port.messages[0].toStdString();
  EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), "Старое");
  EXPECT_TRUE(allButtonsEnabled(c.port));
}

TEST_P(RefreshTest, FailedAnnouncementImportKeepsTheServerFileAndTheRefreshGoesOn) {
  server.put(QStringLiteral("Contractors.abf"), kContractors);
  server.put(QStringLiteral("1234.ini"), settingsLine(QStringLiteral("1234"), QStringLiteral("0")));
  // The first row is valid and the second has a date that does not exist, 31 February. The import
  // is all or nothing: the good row is not stored either, and the file stays on the server so that
  // no announcement is lost. The refresh still succeeds, since the settings were taken before.
  server.put(QStringLiteral("announcement/1234"),
             QStringLiteral("Первое;05.03.2024;10:15;Тема;Иванова;1\r\nВторое;31.02.2024;10:15;Тема;Иванова;1"));
  TestClient c;
  setCodes(c, "1234", QVariant());
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_TRUE(RefreshClientSettings(c.ctx, *session, server.base()));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains(QStringLiteral("строка 2"))) << c.port.messages[0].toStdString();
  EXPECT_TRUE(server.has(QStringLiteral("announcement/1234")));
  EXPECT_EQ(count(c, "SELECT count(*) FROM announcement"), 0);
  EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), "Аптека №1");
  EXPECT_TRUE(c.port.enabled.value(QStringLiteral("PriceExportButton")));
  expectRootFolder(*session);
}

TEST_P(RefreshTest, FirstEntryStoresTheCodesAndImportsTheirSettings) {
  server.put(QStringLiteral("1234_7.ini"), settingsLine(QStringLiteral("1234"), QStringLiteral("7")));
  // Gives the session a folder to be left in. The name belongs to none of the codes entered here.
  server.put(QStringLiteral("announcement/9999"), QStringLiteral("x"));
  TestClient c;
  // Without a config row the import has to create one, which is what selects the margin and the
  // zero caps checked below.
  c.ctx.db.exec(QStringLiteral("DELETE FROM config"));
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  // A session left in another folder still finds the file in the root.
  session->changeFolder(QStringLiteral("/announcement"));

  // The spaces around the code are intended: the prefix must come out as "1234_7", which is also
  // the name under which the file is looked for.
  ASSERT_TRUE(RegisterClient(c.ctx, *session, QStringLiteral(" 1234 "), QStringLiteral("7"), server.base()))
      << c.port.messages.join(u'\n').toStdString();
  EXPECT_EQ(count(c, "SELECT count(*) FROM config"), 1);
  EXPECT_EQ(clientFilePrefix(c.ctx.db), "1234_7");
  EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), "Аптека №1");
  // The import created the row: the new row's margin (field 18) and caps of 0.
  EXPECT_DOUBLE_EQ(configValue(c.ctx.db, QStringLiteral("Pharmacy_margin")).toDouble(), 30);
  EXPECT_EQ(configValue(c.ctx.db, QStringLiteral("m50")).toInt(), 0);
  EXPECT_EQ(c.port.windowTitle(), kHead + QStringLiteral(" Филиал: Северный Регион: Курская"));
  EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("config.inf"))));

  // Codes that would reach outside the server's folder are refused before anything is fetched.
  const QStringList commandsBefore = server.ftpCommands();
  struct Bad {
    const char* code;
    const char* branch;
  };
  // Not only paths are refused: an empty code and one of eleven digits are too, and the branch is
  // checked as the code is. Each refusal gives exactly one message.
  for (const Bad& b : {Bad{"../log", ""}, Bad{"", ""}, Bad{"12/34", ""}, Bad{"1234", "7/.."}, Bad{"12345678901", ""}}) {
    c.port.messages.clear();
    EXPECT_FALSE(RegisterClient(c.ctx, *session, QString::fromLatin1(b.code), QString::fromLatin1(b.branch), server.base()))
        << b.code;
    EXPECT_EQ(c.port.messages.size(), 1) << b.code;
  }
  EXPECT_EQ(server.ftpCommands(), commandsBefore);
  EXPECT_EQ(clientFilePrefix(c.ctx.db), "1234_7");

  // A code the supplier has no settings for is not kept.
  c.port.messages.clear();
  // A null branch asks for 5678.ini, and the message then mentions no branch. The registration as
  // 1234_7 made earlier must come back untouched.
  EXPECT_FALSE(RegisterClient(c.ctx, *session, QStringLiteral("5678"), QString(), server.base()));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_EQ(c.port.messages[0], "Код клиента 5678 не известен поставщику: настроек для него на сервере нет. "
                                "Проверьте код, выданный поставщиком, и введите его снова.");
  EXPECT_EQ(clientFilePrefix(c.ctx.db), "1234_7");
}

TEST_P(RefreshTest, FirstEntryWithoutSettingsOnTheServerLeavesTheClientUnregistered) {
  TestClient c;
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_FALSE(RegisterClient(c.ctx, *session, QStringLiteral("1234"), QStringLiteral("7"), server.base()));
  ASSERT_EQ(c.port.messages.size(), 1);
  // Neither 1234_7.ini nor 1234.ini is on the server, so the code itself is reported as unknown.
  // If 1234.ini were there, the message would name the branch instead.
  EXPECT_EQ(c.port.messages[0], unknownClientCodeText("1234", "7"));
  EXPECT_TRUE(c.port.messages[0].startsWith("Код клиента 1234 с кодом филиала 7 не известен поставщику"));
  // The entry is offered again at the next start.
  EXPECT_FALSE(clientCodeSet(c.ctx.db));
  EXPECT_TRUE(configValue(c.ctx.db, QStringLiteral("CodFilial")).isNull());
}

// The branch a workstation is registered as survives the supplier's file:
// an empty field keeps it; another branch (or "0", the head pharmacy) is
// asked, and without a Yes nothing of the file is taken.
TEST_P(RefreshTest, BranchFieldKeepsTheBranchOrAsksBeforeChanging) {
  // NoOne leaves confirmBranchChange unset, so there is nobody to ask; a change is then refused
  // just as it is with No.
  enum Answer { NoOne, No, Yes };
  const struct {
    const char* known;  // the workstation's branch; "" for the head
    const char* field;  // the file's branch field
    Answer answer;
    bool ok;
    const char* after;  // the branch code stored afterwards ("" for none)
  } cases[] = {
      {"3", "", NoOne, true, "3"},  {"3", "3", NoOne, true, "3"}, {"3", "5", NoOne, false, "3"},
      {"3", "5", No, false, "3"},   {"3", "5", Yes, true, "5"},   {"3", "0", NoOne, false, "3"},
      {"", "3", NoOne, false, ""},  {"", "", NoOne, true, ""},    {"", "0", NoOne, true, ""},
  };
  // Take known 3, field 5, Yes: the refresh reads 1234_3.ini, finds branch 5 in it, asks once and
  // stores 5. With No or nobody to ask, 3 stays and the name remains "Старое". A known "" with
  // field "0" asks nothing, because both mean the head pharmacy.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.known) + " <- " + k.field + " " + std::to_string(k.answer));
    const QString known = QString::fromLatin1(k.known);
    // The file is named after the stored branch, not after the one in its field, since that is the
    // name the refresh asks for. Putting it again replaces the copy left by the pass before.
    server.put(known.isEmpty() ? QStringLiteral("1234.ini") : "1234_" + known + ".ini",
               settingsLine(QStringLiteral("1234"), QString::fromLatin1(k.field)));
    TestClient c;
    setCodes(c, "1234", known.isEmpty() ? QVariant() : QVariant(known.toInt()));
    setConfigValue(c.ctx.db, QStringLiteral("name"), QStringLiteral("Старое"));
    QStringList asked;
    if (k.answer != NoOne)
      c.ctx.confirmBranchChange = [&](const QString& q) {
        asked << q;
        return k.answer == Yes;
      };
    auto session = server.open(c.ctx.workingFolder);
    ASSERT_TRUE(session);
    EXPECT_EQ(RefreshClientSettings(c.ctx, *session, server.base()), k.ok) << c.port.messages.join('|').toStdString();
    EXPECT_EQ(branchCodeText(configValue(c.ctx.db, QStringLiteral("CodFilial"))), QString::fromLatin1(k.after));
    // In this table an answer is given only where the branch differs, so a callback that is set
    // must be called exactly once.
    EXPECT_EQ(asked.size(), k.answer == NoOne ? 0 : 1);
    // Refused: nothing of the file is taken, and it is not kept for later.
    EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), k.ok ? "Аптека №1" : "Старое");
    EXPECT_EQ(c.port.messages.filter("Филиал не изменен").size(), k.ok ? 0 : 1) << c.port.messages.join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("config.inf"))));
    // Checked only for a branch that is stored afterwards, because the caption of the head
    // pharmacy has no "Филиал" part.
    if (k.ok && QString::fromLatin1(k.after) != u"")
      EXPECT_EQ(c.port.windowTitle(), kHead + QStringLiteral(" Филиал: Северный Регион: Курская"));
  }
}

// Another client code in the file is asked as another branch is: without
// a Yes the workstation keeps its code and branch and takes nothing of the
// file; with it, it becomes the other client, the branch following the
// file (an empty field keeps it).
TEST_P(RefreshTest, ClientCodeFieldAsksBeforeChanging) {
  enum Answer { NoOne, No, Yes };
  const struct {
    const char* known;  // the workstation's branch; "" for the head
    const char* code;   // the file's client code field
    const char* field;  // the file's branch field
    Answer answer;
    bool ok;
    // The two codes are joined by a space, so "1234 " with its trailing space means client 1234
    // without a branch.
    const char* after;  // the client code and branch stored afterwards
  } cases[] = {
      {"", "1234", "", NoOne, true, "1234 "},   {"", "5678", "", NoOne, false, "1234 "},
      {"", "5678", "", No, false, "1234 "},     {"", "5678", "", Yes, true, "5678 "},
      {"3", "5678", "", NoOne, false, "1234 3"}, {"3", "5678", "", Yes, true, "5678 3"},
      {"3", "5678", "7", Yes, true, "5678 7"},  {"3", "5678", "0", No, false, "1234 3"},
  };
  // Known 3, code 5678, field 7, Yes ends as "5678 7": one question covers both changes. With an
  // empty field the same answer gives "5678 3", and code 5678 with field 0 and No keeps "1234 3".
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.known) + " <- " + k.code + "/" + k.field + " " + std::to_string(k.answer));
    const QString known = QString::fromLatin1(k.known);
    server.put(known.isEmpty() ? QStringLiteral("1234.ini") : "1234_" + known + ".ini",
               settingsLine(QString::fromLatin1(k.code), QString::fromLatin1(k.field)));
    TestClient c;
    setCodes(c, "1234", known.isEmpty() ? QVariant() : QVariant(known.toInt()));
    setConfigValue(c.ctx.db, QStringLiteral("name"), QStringLiteral("Старое"));
    QStringList asked;
    if (k.answer != NoOne)
      c.ctx.confirmBranchChange = [&](const QString& q) {
        asked << q;
        return k.answer == Yes;
      };
    auto session = server.open(c.ctx.workingFolder);
    ASSERT_TRUE(session);
    bool refused = false;
    EXPECT_EQ(RefreshClientSettings(c.ctx, *session, server.base(), &refused), k.ok)
        << c.port.messages.join('|').toStdString();
    // The optional last argument tells a refused change from other failures. All failing cases
    // here are refusals, so it must be the opposite of the result.
    EXPECT_EQ(refused, !k.ok);
    EXPECT_EQ(configText(c.ctx.db, QStringLiteral("RegistrationCode")).trimmed() + u' ' +
                  branchCodeText(configValue(c.ctx.db, QStringLiteral("CodFilial"))),
              QString::fromLatin1(k.after));
    const bool differs = QString::fromLatin1(k.code) != u"1234";
    ASSERT_EQ(asked.size(), k.answer == NoOne ? 0 : 1);
    if (!asked.isEmpty()) {
      // The literal 5678 fits because every case that has an answer carries that code in its file.
      EXPECT_TRUE(asked[0].contains("к другому клиенту (код клиента 5678")) << asked[0].toStdString();
      EXPECT_TRUE(asked[0].contains("Сменить код клиента рабочего места?")) << asked[0].toStdString();
    }
    EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), k.ok ? "Аптека №1" : "Старое");
    EXPECT_EQ(c.port.messages.filter("Код клиента не изменен").size(), differs && !k.ok ? 1 : 0)
        << c.port.messages.join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("config.inf"))));
  }
}

// Empty code fields say nothing: the workstation stays registered as it
// was, client code and branch, and takes the rest of the file.
TEST_P(RefreshTest, EmptyCodeFieldsKeepTheRegistration) {
  // The line starts with a bare semicolon and its field 8 is empty, while the other fields are
  // filled. The new name shows that the file was imported and not skipped.
  server.put(QStringLiteral("1234_3.ini"), settingsLine(QString(), QString()));
  TestClient c;
  setCodes(c, "1234", 3);
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_TRUE(RefreshClientSettings(c.ctx, *session, server.base())) << c.port.messages.join('|').toStdString();
  EXPECT_EQ(clientFilePrefix(c.ctx.db), "1234_3");
  EXPECT_EQ(configText(c.ctx.db, QStringLiteral("name")), "Аптека №1");
}

// A branch the supplier has no settings for, while the client code's own
// are there: the message names the branch; the client stays unregistered.
TEST_P(RefreshTest, FirstEntryWithAnUnknownBranchNamesTheBranch) {
  // This file makes the difference from the test of an unknown client: the code exists at the
  // supplier, so only branch 9 can be wrong. Its settings must not be taken in place of the
  // missing 1234_9.ini.
  server.put(QStringLiteral("1234.ini"), settingsLine(QStringLiteral("1234"), QStringLiteral("0")));
  TestClient c;
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  EXPECT_FALSE(RegisterClient(c.ctx, *session, QStringLiteral("1234"), QStringLiteral("9"), server.base()));
  EXPECT_EQ(c.port.messages, QStringList{unknownBranchText("1234", "9")});
  EXPECT_TRUE(c.port.messages[0].startsWith("У поставщика нет филиала 9 для кода клиента 1234"));
  EXPECT_FALSE(clientCodeSet(c.ctx.db));
  EXPECT_TRUE(configValue(c.ctx.db, QStringLiteral("CodFilial")).isNull());
  EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("config.inf"))));
}

// Runs every test once per transport and ends its name with the transport's. GoogleTest needs
// these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, RefreshTest, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& i) { return std::string(i.param.name); });
