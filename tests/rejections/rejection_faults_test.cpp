// "Отказы" when the line or the supplier misbehaves: a line cut in the
// middle of a file or dropped at the removal, the same rejection sent again
// under another name, a listing of thousands of names, an endless line.
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "RejectionServer.h"
#include "database/Schema.h"
#include "rejections/Rejections.h"
#include "transport/DownloadRun.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QStringList manyLines(const QString& doc, int n) {
  QStringList lines;
  for (int i = 0; i < n; ++i) lines << rejectionLine(doc, QStringLiteral("Товар %1").arg(i));
  return lines;
}

}  // namespace

// Cut in the middle of the file: nothing of it stored, it stays on the
// server, the run is not whole and says the connection was lost.
TEST(RejectionLineCut, LeavesTheFileAndTellsTheLostConnection) {
  for (bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "sftp" : "ftp");
    FtpServerOptions fo;
    fo.dropRetrAfter = 3000;
    SftpServerOptions so;
    so.dropReadAfter = 3000;
    SupplierSide s(sftp, fo, so);
    ASSERT_NO_FATAL_FAILURE(s.start("12"));
    s.c.ctx.db.exec(createTableStatement(QStringLiteral("rejection")));
    writeFile(s.rejections("OT1.12"), rejectionFile(manyLines("1", 80)));
    const RejectionRunResult r = GetRejections(s.c.ctx);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.whole());
    EXPECT_EQ(r.kept, QStringList{"OT1.12"});
    EXPECT_EQ(s.rows(), 0);
    EXPECT_EQ(s.serverRejections(), QStringList{"OT1.12"});
    const QStringList told = s.c.port.messages.filter("OT1.12");
    ASSERT_EQ(told.size(), 1) << s.c.port.messages.join(" | ").toStdString();
    EXPECT_TRUE(told[0].startsWith("Ошибка полчучения файла отказов OT1.12: связь с сервером прервалась"))
        << told[0].toStdString();
    EXPECT_TRUE(s.c.port.enabled.value("GetRejectionButton"));
  }
}

// Dropped at the removal: stored once; told as the server holds it; the
// run is not whole; a second run stores nothing twice.
TEST(RejectionRemovalDrop, ToldAsTheServerHoldsIt) {
  for (bool sftp : {false, true}) {
    for (const char* when : {"before", "after"}) {
      SCOPED_TRACE(std::string(sftp ? "sftp " : "ftp ") + when);
      FtpServerOptions fo;
      fo.dropDele = when;
      fo.deleMask = "OT1.12";
      SftpServerOptions so;
      so.dropRemove = when;
      so.removeMask = "OT1.12";
      SupplierSide s(sftp, fo, so);
      ASSERT_NO_FATAL_FAILURE(s.start("12"));
      writeFile(s.rejections("OT1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
      const RejectionRunResult r = GetRejections(s.c.ctx);
      const bool before = std::string(when) == "before";
      EXPECT_TRUE(r.completed) << s.c.port.messages.join(" | ").toStdString();
      EXPECT_FALSE(r.whole());
      EXPECT_EQ(r.imported, QStringList{"OT1.12"});
      EXPECT_EQ(s.rows(), 1);
      EXPECT_EQ(s.serverRejections(), before ? QStringList{"OT1.12"} : QStringList{});
      const QStringList told = s.c.port.messages.filter("OT1.12");
      ASSERT_EQ(told.size(), 1) << s.c.port.messages.join(" | ").toStdString();
      EXPECT_TRUE(told[0].startsWith(before ? "Файл отказов OT1.12 загружен, но не удален с сервера"
                                            : "Файл отказов OT1.12 загружен и удален с сервера, но связь с сервером прервалась"))
          << told[0].toStdString();
      const RejectionRunResult again = GetRejections(s.c.ctx);
      EXPECT_TRUE(again.whole()) << s.c.port.messages.join(" | ").toStdString();
      EXPECT_EQ(s.rows(), 1);
      EXPECT_TRUE(s.serverRejections().isEmpty());
    }
  }
}

// The same rejection under another name (OTa1, then OTa7 with the same
// rows): stored once, told once, both removed. A file with one new row
// among stored ones is stored whole.
TEST(RejectionRepeatedContent, SameRowsUnderAnotherNameAreNotStoredTwice) {
  SupplierSide s(false);
  ASSERT_NO_FATAL_FAILURE(s.start("12"));
  const QStringList rows = {rejectionLine("77", "Аспирин"), rejectionLine("77", "Бинт", "3.10", "1", "5")};
  writeFile(s.rejections("OTa1.12"), rejectionFile(rows));
  ASSERT_TRUE(GetRejections(s.c.ctx).whole());
  EXPECT_EQ(s.rows(), 2);
  s.c.port.messages.clear();
  writeFile(s.rejections("OTa7.12"), rejectionFile(rows));
  writeFile(s.rejections("OTa8.12"), rejectionFile(QStringList{rows[1]} << rejectionLine("77", "Вата")));
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_TRUE(r.whole()) << s.c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(r.repeated, QStringList{"OTa7.12"});
  EXPECT_EQ(r.imported, QStringList{"OTa8.12"});
  EXPECT_EQ(s.rows(), 4);
  EXPECT_EQ(s.rows("name = 'Бинт'"), 2);
  EXPECT_TRUE(s.serverRejections().isEmpty());
  EXPECT_EQ(s.c.port.messages.filter("OTa7.12").size(), 1) << s.c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(s.c.port.messages.filter("повторяет уже загруженные отказы").size(), 1);
  // The same rows for another order are that order's rejection.
  writeFile(s.rejections("OTa9.12"), rejectionFile({rejectionLine("78", "Аспирин")}));
  EXPECT_EQ(GetRejections(s.c.ctx).imported, QStringList{"OTa9.12"});
  EXPECT_EQ(s.rows(), 5);
}

// Thousands of listed names that cannot be fetched: a few hundred a run,
// the rest told as left, in seconds.
TEST(RejectionListingFlood, BoundedInCountAndTime) {
  for (bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "sftp" : "ftp");
    FtpServerOptions fo;
    fo.listedMany = 20000;
    fo.listedManyForm = "OT%06d.12";
    SftpServerOptions so;
    so.listedMany = 20000;
    so.listedManyForm = "OT%06d.12";
    SupplierSide s(sftp, fo, so);
    ASSERT_NO_FATAL_FAILURE(s.start("12"));
    QElapsedTimer t;
    t.start();
    const RejectionRunResult r = GetRejections(s.c.ctx);
    std::printf("[ figures  ] %s: 20000 rejection names listed, run %lld ms\n", sftp ? "sftp" : "ftp",
                static_cast<long long>(t.elapsed()));
    EXPECT_LT(t.elapsed(), 60000);
    EXPECT_EQ(r.kept.size(), kFilesPerRun);
    EXPECT_EQ(r.left, 20000 - kFilesPerRun);
    EXPECT_FALSE(r.whole());
    EXPECT_EQ(s.c.port.messages.filter(QStringLiteral("остались ещё %1 файлов отказов").arg(20000 - kFilesPerRun)).size(), 1);
  }
}

// A rejection file of one endless line is refused with the reason and
// stays on the server.
TEST(RejectionLongLine, RefusedAndKept) {
  SupplierSide s(false);
  ASSERT_NO_FATAL_FAILURE(s.start("12"));
  s.c.ctx.db.exec(createTableStatement(QStringLiteral("rejection")));
  writeFile(s.rejections("OT1.12"), QByteArray(1 << 20, 'A'));
  const RejectionRunResult r = GetRejections(s.c.ctx);
  EXPECT_EQ(r.kept, QStringList{"OT1.12"});
  EXPECT_EQ(s.rows(), 0);
  EXPECT_EQ(s.serverRejections(), QStringList{"OT1.12"});
  EXPECT_EQ(s.c.port.messages.filter("строка 1 длиннее 65536 байт").size(), 1) << s.c.port.messages.join(" | ").toStdString();
}
