/*
 * Checks what can be done with orders already sent: listing them by date, taking one back into the
 * current order, deleting one and sending one again. Past orders are written straight into
 * orderlist and orders, so no test needs a real first send. The resend tests start an FTP or SFTP
 * server, point the client's context at it, lay out its folders and fill the price list before
 * they call ResendOrder. They then compare the file on the server with the status kept in the
 * base. Server options produce the failures, such as a name already taken or an upload cut short.
 */
#include <QDir>
#include <gtest/gtest.h>

#include "support/Supplier.h"
#include "OrdersFixture.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "orders/OrderHistory.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// An order's GUID as the client makes them; its name token is the number
// in eight digits.
QString guidOf(int id) { return QStringLiteral("{%1-4F89-11D3-9A0C-0305E82C3301}").arg(id, 8, 10, QLatin1Char('0')); }

// Writes one orderlist row and one orders row per line, tied by id. The sums are deliberately not
// price times quantity (0 for the order, 1.0 for each line), so a right total seen later was
// computed by the code under test and not copied from here.
void addOrder(Database& db, int id, const QDate& date, const QString& message,
              const std::vector<std::tuple<QString, QString, int>>& lines) {
  Statement l = db.prepare(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, '10:00:00', ?, 0, 'Отправлено!', ?, ?)");
  // The order's quantity is its number of lines, not of pieces: lines of 2 and 4 pieces give 2.
  l.bindInt(1, id).bindText(2, isoDate(date)).bindInt(3, qint64(lines.size())).bindText(4, message);
  l.bindText(5, guidOf(id));
  l.run();
  Statement o = db.prepare("INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (?, ?, 'n', ?, ?, ?)");
  for (const auto& [code, price, q] : lines) {
    // One prepared statement serves all the lines, so it is reset before the next values are
    // bound.
    o.reset();
    o.bindInt(1, id).bindText(2, code).bindText(3, price).bindInt(4, q).bindDouble(5, 1.0);
    o.run();
  }
}

}  // namespace

TEST(OrderHistory, ListWithinThePeriodBothEndsIncluded) {
  TestClient c;
  const QDate today = QDate::currentDate();
  const QDate first(today.year(), today.month(), 1);
  // Orders 1 and 4 lie one day outside the period on either side, so a bound wrong by a day shows.
  // On the first of a month the period is a single day, and orders 2 and 3 both still fall in it.
  addOrder(c.ctx.db, 1, first.addDays(-1), {}, {});
  addOrder(c.ctx.db, 2, first, {}, {});
  addOrder(c.ctx.db, 3, today, {}, {});
  addOrder(c.ctx.db, 4, today.addDays(1), {}, {});
  std::vector<int> ids;
  for (const OrderListRow& r : orderList(c.ctx.db, first, today)) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 3}));
}

TEST(OrderHistory, ChangeBringsTheLinesBackAndDeleteRemoves) {
  TestClient c;
  // A line of the same code already waits in the current order, to show that the returned line is
  // added beside it.
  addOrderLine(c.ctx.db, "100", 1, 1.0);
  addOrder(c.ctx.db, 5, QDate::currentDate(), {}, {{"100", "10,50", 2}, {"200", "3,25", 4}});
  addOrder(c.ctx.db, 6, QDate::currentDate(), {}, {{"300", "1,00", 1}});
  EXPECT_EQ(TakeOrderBack(c.ctx.db, 5), 2);
  EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM ordernow"), 3);  // no merge with the line already there
  // The sums are worked out anew from the stored price: 3,25 times 4 is 13.0. For code 100 the
  // waiting 1.0 and the returned 10,50 times 2 make 22.0.
  EXPECT_DOUBLE_EQ(c.ctx.db.scalar("SELECT summ FROM ordernow WHERE code = '200'").toDouble(), 13.0);
  EXPECT_DOUBLE_EQ(c.ctx.db.scalar("SELECT sum(summ) FROM ordernow WHERE code = '100'").toDouble(), 22.0);
  EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM orderlist WHERE id = 5"), 0);
  EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM orders WHERE id = 5"), 0);
  DeleteOrder(c.ctx.db, 6);
  // Order 6 was the last one left, so empty tables also show that nothing of order 5 remained.
  EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM orderlist"), 0);
  EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM orders"), 0);
  EXPECT_TRUE(orderLines(c.ctx.db, 6).empty());
}

TEST(OrderHistory, ResendNames) {
  const QDateTime when(QDate(2024, 1, 15), QTime(9, 5, 7));
  EXPECT_EQ(resendStamp(when), "2024.01.15.09.05.07");
  // The name is made of the prefix, the date and the first group of the GUID.
  EXPECT_EQ(resendFileName("12345_2", when.date(), "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"),
            "12345_2_15.01.2024_3F2504E0.zak");
  // A GUID that gives no such group leaves that part out, together with its underscore.
  EXPECT_EQ(resendFileName("12345_2", when.date(), "{заказ}"), "12345_2_15.01.2024.zak");
  EXPECT_EQ(resendNote("Срочно", "S"), "Срочно Повтор!S");
  // An empty message adds no leading space.
  EXPECT_EQ(resendNote("", "S"), "Повтор!S");
}

// A resend over each transport: the stored price and quantity, today's base
// price, the order's own GUID, the note with the stamp, into the folder the
// supplier collects orders from.
TEST(OrderHistory, ResendOverBothTransports) {
  for (const bool overSftp : {false, true}) {
    FtpServer ftp;
    SftpServer sftp;
    TestClient c;
    if (overSftp) {
      ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
      // Both servers exist in each pass, but only the started one is given to the client; the null
      // pointer stands for the other.
      pointAt(c.ctx, nullptr, &sftp);
    } else {
      ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
      pointAt(c.ctx, &ftp, nullptr);
    }
    c.ctx.sftpChecked = overSftp;
    const QString root = overSftp ? sftp.root() : ftp.root();
    layOut(root);
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    addProducts(c.ctx.db, {{"100", "Аспирин", "99,00"}});  // today's price differs from the stored one
    // Product 555 is not in the price list, so only the line of product 100 can be sent.
    addOrder(c.ctx.db, 7, QDate::currentDate(), "Срочно", {{"100", "10,50", 2}, {"555", "1,00", 1}});
    c.port.answers = {true};
    ASSERT_TRUE(ResendOrder(c.ctx, 7)) << c.port.events.join("\n").toStdString();
    EXPECT_EQ(c.port.messages.last(), "Заявка отправлена!!!");
    // For order 7 the GUID part is 00000007. ResendNames checks the format itself, so the helper
    // can be relied on here.
    const QString name = resendFileName("68501", QDate::currentDate(), guidOf(7));
    const QStringList lines = splitLines(decode1251(readFile(root + "/" + name)));
    ASSERT_EQ(lines.size(), 1) << "the line whose product left the price list stays out";
    const QStringList f = lines[0].split(';');
    ASSERT_EQ(f.size(), 10);
    EXPECT_EQ(f[0], "100");
    EXPECT_EQ(f[1], "10,50");
    EXPECT_EQ(f[2], "2");
    EXPECT_EQ(f[4], "9,5");
    // The stamp holds the time of the resend, which the test cannot know beforehand, so the status
    // is read back and the note in the file must carry the same text.
    const QString status = c.ctx.db.scalar("SELECT status FROM orderlist WHERE id = 7").toString();
    ASSERT_TRUE(status.startsWith("Повтор!"));
    EXPECT_EQ(f[7], "Срочно " + status);
    EXPECT_EQ(f[8], guidOf(7));
    // No copy of the sent file may stay in the client's working folder.
    EXPECT_TRUE(QDir(c.ctx.workingFolder).entryList({"*.zak"}).isEmpty());
  }
}

// Nothing to send is said so, before any connection: no empty file, and
// the order's status stays as it was.
TEST(OrderHistory, ResendOfAnOrderWithNoLineLeftSendsNothing) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start());
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  c.ctx.sftpChecked = false;
  layOut(ftp.root());
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  // No products were added in this test, so the order's only line has nothing to match.
  addOrder(c.ctx.db, 1, QDate::currentDate(), {}, {{"555", "1,00", 1}});
  EXPECT_FALSE(ResendOrder(c.ctx, 1));
  EXPECT_EQ(c.port.messages, QStringList{"Заказ № 1 не отправлен: ни одной его позиции нет в текущем прайсе"});
  EXPECT_TRUE(ftp.commands().isEmpty());
  // Hidden files are listed as well, because a temporary name that starts with a dot would
  // otherwise be missed.
  EXPECT_TRUE(QDir(ftp.root()).entryList({"*.zak", "*.part"}, QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(c.ctx.db.scalar("SELECT status FROM orderlist WHERE id = 1").toString(), "Отправлено!");
}

// Each order's resend of a day has a name of its own; the second resend of
// one order that day, and a resend whose name another file takes between
// the upload and the rename, get the next free one, and every file stays
// as it was sent.
TEST(OrderHistory, ResendsNeverReplaceAFile) {
  const QString day7 = resendFileName("68501", QDate::currentDate(), guidOf(7));
  // Cuts off the four characters of ".zak" and puts the counter before the extension, so the name
  // ends in 00000007_2.zak.
  const QString again7 = day7.left(day7.size() - 4) + "_2.zak";
  const QString day8 = resendFileName("68501", QDate::currentDate(), guidOf(8));
  struct Case {
    const char* what;
    bool overSftp;
    bool occupy;  // another file takes the name of order 7's resend
    bool atRename;  // ... just before the rename: the SFTP server refuses it
  };
  const Case cases[] = {
      {"ftp, two orders, one of them twice", false, false, false},
      {"sftp, two orders, one of them twice", true, false, false},
      {"ftp, name taken after the upload", false, true, false},
      {"sftp, name taken after the upload", true, true, false},
      {"sftp, name taken at the rename", true, true, true},
  };
  for (const Case& k : cases) {
    FtpServerOptions fo;
    SftpServerOptions so;
    // Both option sets get the name, though only one of the two servers is started in a case.
    if (k.occupy) fo.occupyName = so.occupyName = day7;
    so.occupyAtRename = k.atRename;
    FtpServer ftp(fo);
    SftpServer sftp(so);
    TestClient c;
    if (k.overSftp) {
      ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
      pointAt(c.ctx, nullptr, &sftp);
    } else {
      ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
      pointAt(c.ctx, &ftp, nullptr);
    }
    c.ctx.sftpChecked = k.overSftp;
    const QString root = k.overSftp ? sftp.root() : ftp.root();
    layOut(root);
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    addProducts(c.ctx.db, {{"100", "Аспирин"}, {"200", "Бинт"}});
    addOrder(c.ctx.db, 7, QDate::currentDate(), "Срочно", {{"100", "10,50", 2}});
    addOrder(c.ctx.db, 8, QDate::currentDate(), {}, {{"200", "5,00", 1}});
    // With the name taken, the first resend of order 7 already has to move on to "_2". Otherwise
    // order 7 gets its plain name, order 8 is not disturbed by it, and only the second resend of
    // order 7 gets "_2".
    const std::vector<std::pair<int, QString>> resends =
        k.occupy ? std::vector<std::pair<int, QString>>{{7, again7}}
                 : std::vector<std::pair<int, QString>>{{7, day7}, {8, day8}, {7, again7}};
    for (const auto& [order, name] : resends) {
      ASSERT_TRUE(ResendOrder(c.ctx, order)) << k.what << "\n" << c.port.events.join("\n").toStdString();
      const QStringList lines = splitLines(decode1251(readFile(root + "/" + name)));
      ASSERT_EQ(lines.size(), 1) << k.what << " " << name.toStdString();
      EXPECT_EQ(lines[0].section(';', 8, 8), guidOf(order)) << k.what;
      // Read after each resend, since resending order 7 again changes its status. The note ends
      // with the status whether or not a message stands before it; order 8 has none.
      const QString status =
          c.ctx.db.scalar(QStringLiteral("SELECT status FROM orderlist WHERE id = %1").arg(order)).toString();
      EXPECT_TRUE(lines[0].section(';', 7, 7).endsWith(status)) << k.what;
    }
    if (k.occupy) EXPECT_EQ(readFile(root + "/" + day7), "another workstation's file\r\n") << k.what;
    if (k.atRename) EXPECT_TRUE(sftp.events().contains("rename done: refused")) << k.what;
    // Two files are the other workstation's and the one resend; three are the three resends. A
    // leftover temporary file would raise either count.
    EXPECT_EQ(QDir(root).entryList({"*.zak", "*.part"}, QDir::Files | QDir::Hidden).size(), k.occupy ? 2 : 3)
        << k.what;
  }
}

TEST(OrderHistory, TruncatedResendIsTakenAway) {
  FtpServerOptions o;
  // The server keeps only the beginning of what it is sent, so the stored file is shorter than the
  // order.
  o.storKeep = 5;
  FtpServer ftp(o);
  ASSERT_TRUE(ftp.start());
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  c.ctx.sftpChecked = false;
  layOut(ftp.root());
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  addProducts(c.ctx.db, {{"100", "Аспирин"}});
  addOrder(c.ctx.db, 1, QDate::currentDate(), {}, {{"100", "1,00", 1}});
  EXPECT_FALSE(ResendOrder(c.ctx, 1));
  EXPECT_FALSE(c.port.messages.contains("Заявка отправлена!!!"));
  // Neither the final name nor a temporary one may remain, or the supplier could collect a cut-off
  // order.
  EXPECT_FALSE(QFile::exists(ftp.path(resendFileName("68501", QDate::currentDate(), guidOf(1)))));
  EXPECT_TRUE(QDir(ftp.root()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
  // What was not resent is not called a resend.
  EXPECT_EQ(c.ctx.db.scalar("SELECT status FROM orderlist WHERE id = 1").toString(), "Отправлено!");
}
