// The import of the announcement file, the unread count in the title and
// the tab's list with marking read.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "announcements/Announcements.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::TestClient;
using lomerin::test::writeFile;

namespace {

// Each list item becomes one line of the file in Windows-1251, ended by CR LF. The last one gets
// its line end too, so an empty item stands for a blank line.
void writeAnnouncements(TestClient& c, const QStringList& lines) {
  writeFile(c.work(QStringLiteral("announcement")), encode1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// id|Message|Data|Times|Topic|Manager|Status, CR LF shown as "/".
QStringList storedRows(TestClient& c) {
  // Joining the columns with "|" lets a test compare a whole row as one string, and the order by
  // id makes a row's place in the list follow its number.
  QStringList rows;
  Statement st = c.ctx.db.prepare(
      QStringLiteral("SELECT id, Message, Data, Times, Topic, Manager, Status FROM announcement ORDER BY id"));
  while (st.next()) {
    QStringList f;
    for (int i = 0; i < 7; ++i) f << st.text(i);
    // Only Message is rewritten. Its stored final line end shows as a closing slash: "Второе" with
    // CR LF after it reads "Второе/".
    f[1].replace(QStringLiteral("\r\n"), QStringLiteral("/"));
    rows << f.join(u'|');
  }
  return rows;
}

}  // namespace

// The first line has no semicolons, so it opens a message that the second line, with its six
// fields, completes. Both texts are kept, each with its own CR LF. The date 05.03.2024 is stored
// as 2024-03-05, and status 1 is stored as 4 while 5 stays 5.
TEST(AnnouncementImport, LinesWithoutSixFieldsContinueTheMessage) {
  TestClient c;
  writeAnnouncements(c, {QStringLiteral("Уважаемые коллеги!"),
                         QStringLiteral("С 1 марта склад работает до 20:00;05.03.2024;10:15;График;Иванова;1"),
                         QStringLiteral("Второе;06.03.2024;11:00;Цены;Петров;5")});
  // The result counts announcements, not lines: three lines give 2.
  EXPECT_EQ(ImportAnnouncementFile(c.ctx), 2);
  EXPECT_EQ(storedRows(c), (QStringList{
                               "0|Уважаемые коллеги!/С 1 марта склад работает до 20:00/|2024-03-05|10:15|График|Иванова|4",
                               "1|Второе/|2024-03-06|11:00|Цены|Петров|5",
                           }));
  // A successful import removes the file, so the same announcements are not taken in twice.
  EXPECT_FALSE(QFileInfo::exists(c.work("announcement")));
  EXPECT_TRUE(c.port.messages.isEmpty());
  EXPECT_EQ(c.port.progress, 0);
}

// The first file takes ids 0 and 1 in an empty table, so the second has to go on with 2 and 3 and
// leave the earlier rows in place.
TEST(AnnouncementImport, SecondFileIsNumberedAfterTheFirst) {
  TestClient c;
  writeAnnouncements(c, {"a;01.03.2024;09:00;t;m;1", "b;01.03.2024;09:01;t;m;1"});
  ImportAnnouncementFile(c.ctx);
  writeAnnouncements(c, {"c;02.03.2024;09:00;t;m;1", "d;02.03.2024;09:01;t;m;1"});
  ImportAnnouncementFile(c.ctx);
  const QStringList rows = storedRows(c);
  // Fatal on a wrong size, because rows 2 and 3 are indexed below.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[2].startsWith(QStringLiteral("2|c/"))) << rows[2].toStdString();
  EXPECT_TRUE(rows[3].startsWith(QStringLiteral("3|d/"))) << rows[3].toStdString();
}

// Apostrophes are dropped from Manager alone, so "O'Neil's office" is stored as "ONeils office"
// while Message and Topic keep theirs. The spaces around the date show that it is trimmed before
// it is parsed.
TEST(AnnouncementImport, SenderLosesApostrophesTextKeepsThem) {
  TestClient c;
  writeAnnouncements(c, {"It's done; 07.03.2024 ;12:00;Topic 'x';O'Neil's office;1"});
  ImportAnnouncementFile(c.ctx);
  EXPECT_EQ(storedRows(c), QStringList{"0|It's done/|2024-03-07|12:00|Topic 'x'|ONeils office|4"});
}

TEST(AnnouncementImport, UnfinishedLastAnnouncementIsReportedCompleteOnesStored) {
  TestClient c;
  writeAnnouncements(c, {"first;01.03.2024;09:00;t;m;1", "second starts", "and never ends;no;date"});
  EXPECT_EQ(ImportAnnouncementFile(c.ctx), 1);
  EXPECT_EQ(storedRows(c), QStringList{"0|first/|2024-03-01|09:00|t|m|4"});
  ASSERT_EQ(c.port.messages.size(), 1);
  // The report names the line where the unfinished text begins, 2, not the file's last line, 3.
  EXPECT_TRUE(c.port.messages[0].contains(QStringLiteral("строки 2"))) << c.port.messages[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(c.work("announcement")));

  // Blank lines after the last announcement are not an unfinished one.
  c.port.messages.clear();
  writeAnnouncements(c, {"next;02.03.2024;09:00;t;m;1", "", ""});
  EXPECT_EQ(ImportAnnouncementFile(c.ctx), 1);
  EXPECT_TRUE(c.port.messages.isEmpty());
}

// The first line is valid in both cases, so an empty table afterwards shows that an error further
// down leaves no earlier row behind. The file also stays on disk, unlike after a successful
// import.
TEST(AnnouncementImport, FormatErrorStoresNothing) {
  struct Case {
    const char* name;
    const char* badLine;
    const char* wantInMessage;
  };
  const Case cases[] = {
      {"date", "b;32.13.2024;09:00;t;m;1", "дата \"32.13.2024\""},
      {"status", "b;02.03.2024;09:00;t;m;new", "статус \"new\""},
  };
  // A new client for each case keeps the file left by one case away from the next.
  for (const Case& k : cases) {
    TestClient c;
    writeAnnouncements(c, {"a;01.03.2024;09:00;t;m;1", QString::fromUtf8(k.badLine)});
    try {
      ImportAnnouncementFile(c.ctx);
      // Reached only when the import returns normally. Without it, the checks in the catch block
      // would be skipped without a word.
      ADD_FAILURE() << k.name << ": no error";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.text().contains(QStringLiteral("строка 2"))) << k.name << ": " << e.what();
      EXPECT_TRUE(e.text().contains(QString::fromUtf8(k.wantInMessage))) << k.name << ": " << e.what();
    }
    EXPECT_TRUE(storedRows(c).isEmpty()) << k.name;
    EXPECT_TRUE(QFileInfo::exists(c.work("announcement"))) << k.name;
  }
}

TEST(AnnouncementImport, MissingFileIsAnError) {
  TestClient c;
  EXPECT_THROW(ImportAnnouncementFile(c.ctx), OperationError);
}

// Of the four announcements one is read and lies before March, two sit on the first and last day
// of March, and one is in April. The list therefore shows 2 rows while the title counts 3 unread.
TEST(AnnouncementTab, PeriodListAndMarkingRead) {
  TestClient c;
  c.ctx.baseCaption = QStringLiteral("Lomerin-Клиент: 1.9.94 Клиент: Аптека Регион: Курская");
  writeAnnouncements(c, {"old;28.02.2024;09:00;t0;m;5", "one;01.03.2024;09:00;t1;m;1", "two;31.03.2024;09:00;t2;m;1",
                         "later;01.04.2024;09:00;t3;m;1"});
  ImportAnnouncementFile(c.ctx);
  // The notice of a new message is put up by hand here, so that showing the list can be seen to
  // clear it.
  c.port.setControlText(QStringLiteral("Label7"), QStringLiteral("У Вас есть новое сообщение"));

  const QDate start(2024, 3, 1), end(2024, 3, 31);
  QList<AnnouncementRow> rows = ShowAnnouncements(c.ctx, start, end);
  ASSERT_EQ(rows.size(), 2);  // both ends of the period count
  EXPECT_EQ(rows[0].topic, "t1");
  EXPECT_EQ(rows[1].topic, "t2");
  EXPECT_EQ(rows[0].message, "one\r\n");
  EXPECT_EQ(rows[0].date, start);
  // The count covers all dates, not only the period's.
  EXPECT_EQ(c.port.windowTitle(), c.ctx.baseCaption + QStringLiteral(" У Вас не прочитано 3 сообщений"));
  EXPECT_EQ(c.port.texts.value(QStringLiteral("Label7")), QString());

  // Tells whether the call changed the status: true for the first opening of an unread row, false
  // when the row is already read.
  bool marked = false;
  EXPECT_EQ(OpenAnnouncement(c.ctx, rows[0], &marked), "one\r\n");
  EXPECT_TRUE(marked);
  rows = ShowAnnouncements(c.ctx, start, end);
  EXPECT_EQ(rows[0].status, kAnnouncementRead);
  EXPECT_EQ(c.port.windowTitle(), c.ctx.baseCaption + QStringLiteral(" У Вас не прочитано 2 сообщений"));

  // A read row only shows its text.
  EXPECT_EQ(OpenAnnouncement(c.ctx, rows[0], &marked), "one\r\n");
  EXPECT_FALSE(marked);
  EXPECT_EQ(UnreadAnnouncementCount(c.ctx.db), 2);

  // "later" is outside the March list, so its row is fetched through an April period. With these
  // two opened nothing is unread, and the title goes back to the bare caption instead of showing a
  // zero.
  OpenAnnouncement(c.ctx, rows[1], &marked);
  OpenAnnouncement(c.ctx, ShowAnnouncements(c.ctx, QDate(2024, 4, 1), QDate(2024, 4, 30)).at(0), &marked);
  ShowAnnouncements(c.ctx, start, end);
  EXPECT_EQ(c.port.windowTitle(), c.ctx.baseCaption);
}
