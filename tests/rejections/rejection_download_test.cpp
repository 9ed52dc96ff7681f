// "Отказы" against real FTP and SFTP servers: which names are taken, the
// import before the removal, and the failures.
#include <gtest/gtest.h>

#include "RejectionServer.h"
#include "rejections/Rejections.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The bool picks the transport: false runs a test over FTP, true over SFTP. Each test hands it to
// SupplierSide through GetParam(), so what a test expects must hold for both servers.
class RejectionDownload : public ::testing::TestWithParam<bool> {};

// Gives the instances readable suffixes, Ftp and Sftp, where gtest would otherwise number them 0
// and 1. The names must stay unique and free of spaces or punctuation.
std::string transport(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sftp" : "Ftp"; }

}  // namespace

TEST(RejectionDownloadTest, NoClientCode) {
  TestClient c;
  const RejectionRunResult r = GetRejections(c.ctx);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(c.port.messages, QStringList{"Нет кода клиента"});
  // The port has no entry for the button at all, so the run ended before it switched the button
  // either way.
  EXPECT_FALSE(c.port.enabled.contains("GetRejectionButton"));
}

TEST_P(RejectionDownload, NamesOfTheClientWithoutBranch) {
  SupplierSide s(GetParam());
  s.start("12");
  for (const char* name : {"OT1.12", "OT5.12_3", "OT2.123", "OT3.45", "От4.12"})
    writeFile(s.rejections(name), rejectionFile({rejectionLine(name, "Аспирин")}));
  int refreshed = 0;
  RejectionHooks hooks;
  hooks.refreshOrderView = [&] { ++refreshed; };
  const RejectionRunResult r = GetRejections(s.c.ctx, hooks);
  EXPECT_TRUE(r.completed);
  // listed counts what the mask OT*.12* matches, before ownership is checked: OT1.12, OT5.12_3 and
  // OT2.123 make 3. Only the first of them is then taken.
  EXPECT_EQ(r.listed, 3);
  // "OT2.123" matches the mask but is client 123's: it stays for that
  // pharmacy; "OT5.12_3" stays for branch 3.
  EXPECT_EQ(r.imported, (QStringList{"OT1.12"}));
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(refreshed, 1);
  // The Latin mask leaves the status pass's Cyrillic names alone.
  EXPECT_EQ(s.serverRejections(), (QStringList{"OT2.123", "OT3.45", "OT5.12_3", "От4.12"}));
  EXPECT_EQ(s.c.port.messages, QStringList{"Обмен завершен. Получено отказов: 1"});
  EXPECT_TRUE(s.c.port.statuses.contains("Загрузка отказов..."));
  EXPECT_TRUE(s.c.port.statuses.contains("Отказы загружены"));
  EXPECT_EQ(s.c.port.statusText(), "");
  EXPECT_TRUE(s.c.port.enabled.value("GetRejectionButton"));
  // The server log reports the 3 listed names, while the message above reports the 1 imported
  // file. value(0) gives an empty string for a log without lines, so the check fails instead of
  // reading out of range.
  EXPECT_TRUE(serverLines(s.server("log/12")).value(0).endsWith(";Получение отказов;Получено успешно 3 отказов;"));
  for (const char* name : {"OT1.12", "OT5.12_3", "OT2.123"}) EXPECT_FALSE(QFile::exists(s.c.work(name))) << name;
}

TEST_P(RejectionDownload, BranchTakesOnlyItsOwnNames) {
  SupplierSide s(GetParam());
  // Branch 3 makes the wanted ending exactly 12_3. OT1.12 is the head pharmacy's, and OT6.12_34
  // only begins the same way, being branch 34's.
  s.start("12", "3");
  for (const char* name : {"OT1.12", "OT5.12_3", "OT2.123", "OT6.12_34"})
    writeFile(s.rejections(name), rejectionFile({rejectionLine(name, "Аспирин")}));
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.imported, QStringList{"OT5.12_3"});
  EXPECT_EQ(s.serverRejections(), (QStringList{"OT1.12", "OT2.123", "OT6.12_34"}));
  // Each file was written with its own name as the document, so the stored doc tells which file
  // the row came from.
  EXPECT_EQ(s.c.ctx.db.scalar("SELECT doc FROM Rejection").toString(), "OT5.12_3");
}

TEST_P(RejectionDownload, FileThatCannotBeImportedStaysOnTheServer) {
  SupplierSide s(GetParam());
  s.start("12");
  // The first line is valid and the second has too few fields. The valid one must not be stored
  // either, so the single row counted below comes from OT2.12.
  writeFile(s.rejections("OT1.12"), rejectionFile({rejectionLine("1", "Аспирин"), "обрыв строки"}));
  writeFile(s.rejections("OT2.12"), rejectionFile({rejectionLine("2", "Бинт")}));
  const RejectionRunResult r = GetRejections(s.c.ctx);
  // Bad content costs only its own file: the run goes on to OT2.12 and completes. A broken
  // connection ends it instead, as BrokenDownloadKeepsTheFileAndEndsTheRun shows.
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.imported, QStringList{"OT2.12"});
  EXPECT_EQ(r.kept, QStringList{"OT1.12"});
  EXPECT_EQ(s.serverRejections(), QStringList{"OT1.12"});
  EXPECT_EQ(s.rows(), 1);
  ASSERT_EQ(s.c.port.messages.size(), 2);
  EXPECT_TRUE(s.c.port.messages[0].startsWith("Файл отказов OT1.12 не загружен, он оставлен на сервере: Строка 2: "))
      << s.c.port.messages[0].toStdString();
  EXPECT_EQ(s.c.port.messages[1], "Обмен завершен. Получено отказов: 1");
  EXPECT_FALSE(QFile::exists(s.c.work("OT1.12")));
}

TEST_P(RejectionDownload, EmptyListing) {
  SupplierSide s(GetParam());
  s.start("12");
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.listed, 0);
  EXPECT_TRUE(serverLines(s.server("log/12")).value(0).endsWith(";Получено успешно 0 отказов;"));
}

TEST_P(RejectionDownload, BrokenDownloadKeepsTheFileAndEndsTheRun) {
  FtpServerOptions fo;
  fo.dropRetrAfter = 4096;
  SftpServerOptions so;
  so.dropReadAfter = 4096;
  SupplierSide s(GetParam(), fo, so);
  s.start("12");
  QStringList lines;
  // Document, code, date, name and eight tabs already take 30 bytes a line, so 200 lines exceed
  // 6000 bytes and the cut at 4096 falls inside the file.
  for (int i = 0; i < 200; ++i) lines << rejectionLine(QString::number(i), "Аспирин");
  writeFile(s.rejections("OT1.12"), rejectionFile(lines));
  // The settings files the opening fetches are smaller than the cut.
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_FALSE(r.completed);
  ASSERT_FALSE(s.c.port.messages.isEmpty());
  EXPECT_TRUE(s.c.port.messages.last().startsWith("Ошибка полчучения файла отказов ")) << s.c.port.messages.join("\n").toStdString();
  EXPECT_EQ(s.serverRejections(), QStringList{"OT1.12"});
  // tableExists comes first because a run that imported nothing may not have created the table,
  // and rows() would then query a missing one.
  EXPECT_FALSE(s.c.ctx.db.tableExists("Rejection") && s.rows() > 0);
  // value() is false for a button without an entry, so each of the four must have been enabled
  // explicitly on the failure path.
  for (const char* b : {"GetRejectionButton", "PriceUpdateButton", "GetBillButton", "SendOrderButton"})
    EXPECT_TRUE(s.c.port.enabled.value(b)) << b;
  EXPECT_FALSE(QFile::exists(s.c.work("OT1.12")));
}

// A file whose deletion failed after its import (or whose run was killed in
// between) comes again: it is deleted, not stored a second time.
TEST_P(RejectionDownload, FileImportedBeforeIsDeletedNotStoredAgain) {
  SupplierSide s(GetParam());
  s.start("12");
  const QByteArray file = rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("1", "Бинт")});
  writeFile(s.rejections("OT1.12"), file);
  ASSERT_EQ(GetRejections(s.c.ctx).imported, QStringList{"OT1.12"});
  writeFile(s.rejections("OT1.12"), file);  // the server kept it
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(r.imported.isEmpty());
  EXPECT_EQ(r.repeated, QStringList{"OT1.12"});
  // Both rows date from the first run; storing the file again would make 4.
  EXPECT_EQ(s.rows(), 2);
  EXPECT_TRUE(s.serverRejections().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Both, RejectionDownload, ::testing::Values(false, true), transport);
