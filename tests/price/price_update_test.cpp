/*
 * Runs the whole price update against a local FTP or SFTP server and checks what the user, the
 * database and the server see afterwards. Update holds both servers and a client; start() launches
 * the chosen one, points the client at it and lays out the folders, and only then can a test put
 * files there. UpdatePriceList finds the price file for the client's variant, compares its date
 * with today, imports it and reports back to the server. The outcome is read from the recorded
 * messages and statuses, the price table and the files in the server's folder. A row named kept,
 * planted beforehand, shows whether a failed update left the old list alone.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ctime>

#include "support/Supplier.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "price/PriceGenerator.h"
#include "price/PriceUpdate.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Builds what the supplier publishes: lines ending in CR LF, encoded in Windows-1251, then
// compressed. The order matters, as the compression works on the encoded bytes.
QByteArray priceFile(const QStringList& lines) {
  return CompressPriceText(encode1251(lines.join("\r\n") + "\r\n"));
}

// Exactly twenty fields, joined without a closing semicolon. The import test depends on this:
// cutting the last two characters takes off ";0" and leaves nineteen.
QString line(const QString& name, const QString& code, const QString& price) {
  return QStringList{name, code, "уп", "01.01.2028", "Озон", "12", price, "10", " ", "0", "0", "1", "D1", " ", " ",
                     "4600000000001", " ", " ", "0", "0"}
      .join(';');
}

void setModified(const QString& path, const QDateTime& when) {
  QFile f(path);
  // ReadWrite keeps the contents, whereas WriteOnly alone would empty the file. The time can only
  // be set on an open file, and this has to follow the last write, which would renew it.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// A client registered with the supplier, SFTP or FTP as asked.
struct Update {
  FtpServer ftp;
  SftpServer sftp;
  TestClient c;
  bool overSftp;
  // The flag only records the choice; no server runs until start(), which leaves room to set
  // server options first.
  explicit Update(bool sftpTransport) : overSftp(sftpTransport) {}

  QString root() const { return overSftp ? sftp.root() : ftp.root(); }

  void start() {
    if (overSftp) {
      // A failed ASSERT returns from start() only, so the test body would go on without a server.
      ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
      pointAt(c.ctx, nullptr, &sftp);
    } else {
      ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
      pointAt(c.ctx, &ftp, nullptr);
    }
    c.ctx.sftpChecked = overSftp;
    layOut(root());
    // The registration code also names the client's files on the server: ClientUpdates/68501,
    // log/68501 and 68501.ini.
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  }
  PriceUpdateResult run(bool updateCheck = false) {
    PriceUpdateOptions o;
    o.updateCheck = updateCheck;
    return UpdatePriceList(c.ctx, o);
  }
  int priceRows() { return c.ctx.db.scalar("SELECT count(*) FROM price").toInt(); }
  // The same text is expected in the status line and in the report on the server, so tests compare
  // those with this value instead of reading the clock.
  QString lastUpdate() { return c.ctx.settings.readString("Price", "PriceLastUpdate"); }
};

}  // namespace

TEST(PriceVariants, ServerFileByVariant) {
  // Variants 0 to 2 have names of their own, 3 to 9 map to n - 1 and those from 10 to n + 1: 9
  // gives Price8 and 10 gives Price11. A leading space is ignored and an empty text counts as
  // variant 0.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "PriceOb.abf"}, {"1", "PriceMax.abf"}, {"2", "PriceMin.abf"}, {"3", "Price2.abf"},
      {"9", "Price8.abf"},  {"10", "Price11.abf"}, {"11", "Price12.abf"}, {" 4", "Price3.abf"},
      {"99", "Price100.abf"}, {"", "PriceOb.abf"},
      // Values no settings file may bring (the import refuses them) name no
      // file instead of overflowing: n + 1 and n - 1 of the extremes.
      {"2147483647", ""}, {"-2147483648", ""}, {"100", ""}, {"-1", ""}, {"x", ""},
  };
  for (const auto& [n, file] : cases) EXPECT_EQ(priceVariantFile(n), file) << n;
}

TEST(MlstDate, FactWhereverTheReplyCarriesIt) {
  // UTC noon is the same day on every clock from UTC-11 to UTC+11.
  const QString feat = "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n";
  // The feature list in front already contains "modify*;", which must not be taken for the fact.
  // The name may be in either case and the time may have a fraction, but x-modify is a different
  // fact, although it ends in the same letters. Without a usable date the result is an invalid
  // QDate.
  const std::pair<QString, QDate> cases[] = {
      {feat + "250-Listing PriceOb.abf\r\n type=file;size=10;modify=20261221120000; PriceOb.abf\r\n250 End.",
       QDate(2026, 12, 21)},
      {feat + "250-modify=20261220120000;size=10; PriceOb.abf\r\n250 End.", QDate(2026, 12, 20)},
      {feat + "250-Listing\r\n Modify=20261219120000.123;Type=file; PriceOb.abf\r\n250 End.", QDate(2026, 12, 19)},
      {feat + "250-Listing\r\n type=file;size=10; PriceOb.abf\r\n250 End.", QDate()},  // no fact
      {feat + "250-Listing\r\n type=file;modify=20261332120000; PriceOb.abf", QDate()},   // not a date
      {feat + "250-Listing\r\n type=file;x-modify=20261221120000; PriceOb.abf", QDate()}, // another fact
  };
  for (const auto& [capture, date] : cases) EXPECT_EQ(mlstModificationDate(capture), date) << capture.toStdString();
}

// Installed from a package, the program is updated by the system: an
// offered version is told, not asked about, and the price list is updated.
TEST(PriceUpdateTest, PackageInstallTellsTheOfferedVersionAndUpdatesThePrices) {
  Update u(false);
  u.start();
  u.c.ctx.programFolder = u.c.root() + "/usr/bin";
  // This file, found relative to the program's folder usr/bin, is what makes the installation
  // count as a package.
  writeFile(u.c.root() + "/usr/share/lomerin/package", "lomerin\n");
  writeFile(u.root() + "/update", "1");
  writeFile(u.root() + "/version", "2.0.1\r\n");
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
  // A yes is kept ready: if the program did ask, it would go off to update itself and the result
  // would not be Updated.
  u.c.port.answers = {true};
  EXPECT_EQ(u.run(true), PriceUpdateResult::Updated) << u.c.port.events.join("\n").toStdString();
  EXPECT_TRUE(u.c.port.questions.isEmpty()) << u.c.port.questions.join("\n").toStdString();
  // An ASSERT, since both messages are read by index below: first the offered version, then the
  // end of the exchange.
  ASSERT_EQ(u.c.port.messages.size(), 2);
  EXPECT_TRUE(u.c.port.messages[0].endsWith("Поставщик предлагает версию 2.0.1, установлена версия 1.9.94."))
      << u.c.port.messages[0].toStdString();
  EXPECT_EQ(u.c.port.messages[1], "Обмен с сервером завершен!");
  EXPECT_EQ(u.priceRows(), 1);
}

TEST(PriceUpdateTest, NoClientCode) {
  TestClient c;
  // No server is running here, so the check for the client code has to end the update before any
  // connection is tried.
  EXPECT_EQ(UpdatePriceList(c.ctx, {}), PriceUpdateResult::NotUpdated);
  EXPECT_EQ(c.port.messages, QStringList{"Нет кода клиента"});
  // The early return must also give the button back, or the user could not try again after
  // entering the code.
  EXPECT_TRUE(c.port.enabled.value("PriceUpdateButton"));
}

// The parameter picks the transport: true is SFTP, false is FTP. Each TEST_P below runs once with
// either.
class PriceUpdateOver : public ::testing::TestWithParam<bool> {};

TEST_P(PriceUpdateOver, FreshListIsLoadedReportedAndLogged) {
  Update u(GetParam());
  u.start();
  // One price has a decimal point and the other a comma; both forms have to be accepted.
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5"), line("Но-шпа", "1002", "99,90")}));
  EXPECT_EQ(u.run(), PriceUpdateResult::Updated);
  EXPECT_EQ(u.priceRows(), 2);
  EXPECT_FALSE(u.lastUpdate().isEmpty());
  EXPECT_EQ(u.c.port.messages, QStringList{"Обмен с сервером завершен!"});
  EXPECT_EQ(u.c.port.statusText(), "Ваш прайс обновлен на " + u.lastUpdate());
  EXPECT_TRUE(u.c.port.statuses.contains("Загрузка прайс-листов..."));
  EXPECT_TRUE(u.c.port.statuses.contains("Обрабатываем прайс-листы..."));
  // The report holds one line per update with the time of that update, the very text stored in the
  // client's settings.
  EXPECT_EQ(serverLines(u.root() + "/ClientUpdates/68501"), QStringList{u.lastUpdate()});
  EXPECT_TRUE(serverLines(u.root() + "/log/68501").value(0).endsWith(";Обновление Прайс-листа;Обновлено успешно;"));
  // The downloaded file, the unpacked text and the local copy of the report must all be gone from
  // the work folder after a successful update.
  for (const char* f : {"Price.abs", "Price.txt", "68501"}) EXPECT_FALSE(QFile::exists(u.c.work(f))) << f;
  // A second update appends to the report.
  EXPECT_EQ(u.run(), PriceUpdateResult::Updated);
  EXPECT_EQ(serverLines(u.root() + "/ClientUpdates/68501").size(), 2);
}

TEST_P(PriceUpdateOver, ReportThatCannotBeWrittenDoesNotUndoTheUpdate) {
  Update u(GetParam());
  u.start();
  // A folder with the report's name keeps a file of that name from being written, so the failure
  // comes after the import has already succeeded.
  ASSERT_TRUE(QDir().mkpath(u.c.work("68501")));  // the report's place is taken
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
  bool gridReloaded = false;
  PriceUpdateOptions o;
  o.refreshPriceGrid = [&] { gridReloaded = true; };
  EXPECT_EQ(UpdatePriceList(u.c.ctx, o), PriceUpdateResult::Updated);
  // The first message tells of the failed report, the second still announces the end of the
  // exchange. The list, the date and the grid reload stay as after any successful update.
  ASSERT_EQ(u.c.port.messages.size(), 2);
  EXPECT_EQ(u.c.port.messages[1], "Обмен с сервером завершен!");
  EXPECT_TRUE(gridReloaded);
  EXPECT_EQ(u.priceRows(), 1);
  EXPECT_EQ(u.c.port.statusText(), "Ваш прайс обновлен на " + u.lastUpdate());
  EXPECT_FALSE(QFile::exists(u.root() + "/ClientUpdates/68501"));
}

TEST_P(PriceUpdateOver, StaleListOnTheServerIsRefused) {
  Update u(GetParam());
  u.start();
  u.c.ctx.db.exec("INSERT INTO price (code, name) VALUES ('7', 'kept')");
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
  // Writing the file gave it the current time, so it is set back by a day afterwards.
  setModified(u.root() + "/PriceOb.abf", QDateTime::currentDateTime().addDays(-1));
  EXPECT_EQ(u.run(), PriceUpdateResult::NotUpdated);
  ASSERT_EQ(u.c.port.messages.size(), 1);
  const QString yesterday = QDate::currentDate().addDays(-1).toString("dd.MM.yyyy");
  EXPECT_EQ(u.c.port.messages[0], "Прайс-лист на сервере не актуален, обновитесь позднее\n\rТекущая дата: " +
                                      QDate::currentDate().toString("dd.MM.yyyy") +
                                      "\n\rДата прайс-листа на сервере: " + yesterday);
  // No date follows because this client has never updated.
  // FailedImportKeepsTheListAndReportsNothing has an earlier update stored, and there the date is
  // added to the same text.
  EXPECT_EQ(u.c.port.statusText(), "Ваш прайс не обновлялся!!!!");
  EXPECT_EQ(u.c.ctx.db.scalar("SELECT name FROM price").toString(), "kept");
  EXPECT_FALSE(QFile::exists(u.root() + "/ClientUpdates/68501"));
}

TEST_P(PriceUpdateOver, FailedImportKeepsTheListAndReportsNothing) {
  Update u(GetParam());
  u.start();
  u.c.ctx.settings.writeString("Price", "PriceLastUpdate", "20.12.2026 08:00:00");
  u.c.ctx.db.exec("INSERT INTO price (code, name) VALUES ('7', 'kept')");
  QString shortLine = line("Плохая", "1002", "5");
  shortLine.chop(2);  // 19 fields
  // The valid line comes first, so the import has something good in hand when it reaches the short
  // one. The old row must survive all the same: either the whole file is loaded or nothing.
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5"), shortLine}));
  EXPECT_EQ(u.run(), PriceUpdateResult::NotUpdated);
  EXPECT_EQ(u.lastUpdate(), "20.12.2026 08:00:00");
  EXPECT_EQ(u.c.ctx.db.scalar("SELECT name FROM price").toString(), "kept");
  ASSERT_EQ(u.c.port.messages.size(), 1);
  // The message has to name the product whose line was bad, here by its code.
  EXPECT_TRUE(u.c.port.messages[0].contains("1002")) << u.c.port.messages[0].toStdString();
  EXPECT_EQ(u.c.port.statusText(), "Ваш прайс не обновлялся!!!! Дата Вашего прайса 20.12.2026 08:00:00");
  EXPECT_FALSE(QFile::exists(u.root() + "/ClientUpdates/68501"));
  EXPECT_FALSE(QFile::exists(u.c.work("Log.txt")));
}

TEST_P(PriceUpdateOver, VariantFileIsFetchedAndAMissingOneLoadsNothing) {
  Update u(GetParam());
  u.start();
  // Price variant 10 comes with the client settings of every opening.
  QString settings = kSettingsLine;
  // The second field of the settings line is the price variant. Going from 0 to 10 makes the
  // client look for Price11.abf.
  settings.replace("68501;0;", "68501;10;");
  writeFile(u.root() + "/68501.ini", encode1251(settings + "\r\n"));
  // The general list is present on purpose: a missing variant file must not be replaced by it
  // without a word.
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Общий", "1", "1")}));
  u.c.ctx.db.exec("INSERT INTO price (code, name) VALUES ('7', 'kept')");

  EXPECT_EQ(u.run(), PriceUpdateResult::NotUpdated);
  ASSERT_EQ(u.c.port.messages.size(), 1);
  // Over FTP the missing file has no date either: the update goes on
  // without the staleness check and the fetch fails.
  const QString& message = u.c.port.messages[0];
  EXPECT_TRUE(message.startsWith(u.overSftp ? "Ошибка полчучения файла прайс-листа " : "Ошибка ")) << message.toStdString();
  EXPECT_EQ(u.c.ctx.db.scalar("SELECT name FROM price").toString(), "kept");
  EXPECT_EQ(u.c.port.statusText(), "Ваш прайс не обновлялся!!!!");
  EXPECT_TRUE(u.c.port.enabled.value("PriceUpdateButton"));
  EXPECT_FALSE(QFile::exists(u.root() + "/ClientUpdates/68501"));

  writeFile(u.root() + "/Price11.abf", priceFile({line("Свой", "11", "2"), line("Свой 2", "12", "3")}));
  u.c.port.messages.clear();
  EXPECT_EQ(u.run(), PriceUpdateResult::Updated);
  // The planted row with code 7 is gone, so a successful import replaces the list instead of
  // adding to it.
  EXPECT_EQ(u.c.ctx.db.scalar("SELECT group_concat(code) FROM price").toString(), "11,12");
}

TEST_P(PriceUpdateOver, DamagedPriceFileIsAnErrorNotAShortList) {
  Update u(GetParam());
  u.start();
  u.c.ctx.db.exec("INSERT INTO price (code, name) VALUES ('7', 'kept')");
  QByteArray damaged = priceFile({line("Аспирин", "1001", "12.5"), line("Но-шпа", "1002", "9")});
  // Half of the compressed data is cut off. What can still be unpacked must not pass for a
  // complete, shorter price list.
  damaged.truncate(damaged.size() / 2);
  writeFile(u.root() + "/PriceOb.abf", damaged);
  EXPECT_EQ(u.run(), PriceUpdateResult::NotUpdated);
  EXPECT_EQ(u.c.port.messages.size(), 1);
  EXPECT_EQ(u.priceRows(), 1);
  // The date of the last update is stored only after a successful import, so it is still empty.
  EXPECT_TRUE(u.lastUpdate().isEmpty());
  EXPECT_TRUE(u.c.port.enabled.value("PriceUpdateButton"));
}

TEST_P(PriceUpdateOver, VersionCheck) {
  Update u(GetParam());
  u.start();
  writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
  writeFile(u.root() + "/update", "1");
  // The same version as the installed one, with a line end that must not count as a difference.
  writeFile(u.root() + "/version", "1.9.94\r\n");
  EXPECT_EQ(u.run(true), PriceUpdateResult::Updated);
  EXPECT_TRUE(u.c.port.questions.isEmpty());
  EXPECT_TRUE(u.c.port.statuses.contains("Проверка версии программы..."));
  // Any difference counts, not only a higher number: 1.9.9 is the beginning of the installed
  // 1.9.94, and 1.9.94 is the beginning of 1.9.944. Comparing only the common part would miss
  // both.
  for (const char* offered : {"1.9.95\r\n", "1.9.9\r\n", "1.9.944\r\n"}) {
    writeFile(u.root() + "/version", offered);
    u.c.port.questions.clear();
    u.c.port.answers = {false};  // No: the price list is updated all the same
    EXPECT_EQ(u.run(true), PriceUpdateResult::Updated) << offered;
    EXPECT_EQ(u.c.port.questions,
              QStringList{"Вам необходимо обновить программу для продолжения работы, это может занять несколько минут"});
  }
  bool started = false;
  PriceUpdateOptions o;
  o.updateCheck = true;
  o.startProgramUpdate = [&] { started = true; };
  u.c.port.answers = {true};
  // The table is emptied first so that a count of 0 afterwards proves that agreeing to the program
  // update leaves the price list unloaded.
  u.c.ctx.db.exec("DELETE FROM price");
  EXPECT_EQ(UpdatePriceList(u.c.ctx, o), PriceUpdateResult::ProgramUpdate);
  EXPECT_TRUE(started);
  EXPECT_EQ(u.priceRows(), 0);  // the list is not updated
  EXPECT_FALSE(QFile::exists(u.c.work("version")));
  // With the check off no version file is looked at.
  u.c.port.questions.clear();
  // The server still offers 1.9.944 at this point, so the missing question comes from the option
  // and not from equal versions.
  EXPECT_EQ(u.run(false), PriceUpdateResult::Updated);
  EXPECT_TRUE(u.c.port.questions.isEmpty());
}

// "Проверка связи" ticked: the reachability test runs before the session,
// and the modification fact is read from the real server's MLST reply.
TEST(PriceUpdateFtp, FreshListIsLoadedWithAndWithoutTheReachabilityTest) {
  for (bool testConnection : {false, true}) {
    SCOPED_TRACE(testConnection ? "Проверка связи" : "no reachability test");
    Update u(false);
    u.start();
    u.c.ctx.testConnectionChecked = testConnection;
    writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
    EXPECT_EQ(u.run(), PriceUpdateResult::Updated);
    EXPECT_EQ(u.c.port.messages, QStringList{"Обмен с сервером завершен!"});
    EXPECT_EQ(u.priceRows(), 1);
  }
}

// A server without the modify fact in MLST gives the date by MDTM, and a
// stale list is still refused; one that tells no date at all (MDTM refused
// too) does not stop the update: the list is loaded without the check and
// the operation log says so.
TEST(PriceUpdateFtp, DateFromMdtmOrNoneAtAll) {
  for (const bool mdtm : {true, false}) {
    SCOPED_TRACE(mdtm ? "MDTM" : "no date at all");
    Update u(false);
    FtpServerOptions o;
    o.modifyFact = false;
    o.mdtm = mdtm;
    // The options are set before start(), so the server comes up already without the fact.
    u.ftp.setOptions(o);
    u.start();
    writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
    // Two days old in both rounds. With MDTM the age is known and the list is refused; without any
    // date the same old file is loaded.
    setModified(u.root() + "/PriceOb.abf", QDateTime::currentDateTime().addDays(-2));
    EXPECT_EQ(u.run(), mdtm ? PriceUpdateResult::NotUpdated : PriceUpdateResult::Updated)
        << u.c.port.messages.join(" | ").toStdString();
    ASSERT_FALSE(u.c.port.messages.isEmpty());
    EXPECT_EQ(u.c.port.messages[0].startsWith("Прайс-лист на сервере не актуален"), mdtm)
        << u.c.port.messages[0].toStdString();
    EXPECT_EQ(u.priceRows(), mdtm ? 0 : 1);
    const QString log = decodeText(readFile(u.c.work("Log.txt")));
    // The log line must appear only when the check was skipped, so it is also required to be
    // absent in the MDTM round.
    EXPECT_EQ(log.contains("Сервер не сообщил дату прайс-листа, проверка даты пропущена"), !mdtm) << log.toStdString();
  }
}

namespace {

// The test's local clock in another zone for its lifetime.
class LocalZone {
 public:
  // Keeps whether TZ was set apart from its value, because an unset variable and an empty one are
  // restored differently.
  explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // The C library keeps the zone it has read; tzset makes it read the changed variable again.
    tzset();
  }
  ~LocalZone() {
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  QByteArray old_;
};

}  // namespace

// The server states the modification time in UTC; the list counts as
// today's when it was renewed after the local midnight.
TEST(PriceUpdateFtp, ServerDateIsReadOnTheLocalClock) {
  struct Case {
    const char* zone;
    int secondsFromLocalMidnight;  // of the file's modification, today
    bool loaded;
  };
  // Zone names of this kind have the opposite sign to the usual notation. The first and third
  // cases are the ones a comparison of UTC dates would get wrong: it would refuse the first as
  // yesterday's and accept the third as today's.
  const Case cases[] = {
      {"Etc/GMT-14", 0, true},       // UTC+14: local midnight is 10:00 UTC of yesterday
      {"Etc/GMT-14", -60, false},    // a minute before it: yesterday's list
      {"Etc/GMT+12", -3600, false},  // UTC-12: 23:00 yesterday is 11:00 UTC of today
      {"Etc/GMT+12", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.secondsFromLocalMidnight));
    // Set before the server starts and before any date is computed. It is destroyed after u at the
    // end of each turn, so the next case begins from the original zone.
    LocalZone zone(c.zone);
    Update u(false);
    u.start();
    u.c.ctx.db.exec("INSERT INTO price (code, name) VALUES ('7', 'kept')");
    writeFile(u.root() + "/PriceOb.abf", priceFile({line("Аспирин", "1001", "12.5")}));
    // Both the current date and the start of the day are taken in the zone just set, so the offset
    // counts from that zone's midnight.
    const QDateTime modified = QDate::currentDate().startOfDay().addSecs(c.secondsFromLocalMidnight);
    setModified(u.root() + "/PriceOb.abf", modified);
    EXPECT_EQ(u.run(), c.loaded ? PriceUpdateResult::Updated : PriceUpdateResult::NotUpdated);
    ASSERT_EQ(u.c.port.messages.size(), 1);
    if (c.loaded) {
      EXPECT_EQ(u.c.port.messages[0], "Обмен с сервером завершен!");
      EXPECT_EQ(u.c.ctx.db.scalar("SELECT name FROM price").toString(), "Аспирин");
    } else {
      // The date shown to the user must be the local one as well: a file changed an hour before
      // midnight in UTC-12 is reported under yesterday's date, although UTC already has today's.
      EXPECT_TRUE(u.c.port.messages[0].endsWith("Дата прайс-листа на сервере: " +
                                                modified.date().toString("dd.MM.yyyy")))
          << u.c.port.messages[0].toStdString();
      EXPECT_EQ(u.c.ctx.db.scalar("SELECT name FROM price").toString(), "kept");
    }
  }
}

// The generator turns the parameter into a readable suffix, so a failing test shows its transport
// by name instead of by number.
INSTANTIATE_TEST_SUITE_P(Transports, PriceUpdateOver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Sftp" : "Ftp"; });
