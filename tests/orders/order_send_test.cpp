// Sending the current order to real FTP and SFTP servers on 127.0.0.1.
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "core/Money.h"

#include "support/Supplier.h"
#include "OrdersFixture.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "orders/OrderSending.h"
#include "orders/UploadRecords.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Runs SendOrder against a server that each test starts for itself, then compares what arrived
// there with the tables orderlist, orders and ordernow and with the messages shown. The
// parameterised tests go through the same steps once for FTP and once for SFTP. Later tests need
// no server: they cover the refusals, the file name and line format, and the wording of the
// success message. Two more cover the orderupload records, from which a new run settles an order
// that a killed run left on its way. Server options have to be set before the server starts, and
// the view has to be refreshed before a send.
enum class Transport { Ftp, Sftp };

// One test's supplier side and client side together. The order of use is: set ftpOptions or
// sftpOptions, call start(), add order lines, then send(). The options are handed over when
// start() builds the server, and only the server of the chosen transport is built, so a test may
// fill in both sets.
struct Supplier {
  Transport transport;
  FtpServerOptions ftpOptions;
  SftpServerOptions sftpOptions;
  std::unique_ptr<FtpServer> ftp;
  std::unique_ptr<SftpServer> sftp;
  TestClient c;
  CurrentOrderView view;

  explicit Supplier(Transport t) : transport(t) {}
  bool overSftp() const { return transport == Transport::Sftp; }
  // Dereferences the server that start() creates, so this and the file listings below work only
  // after start().
  QString root() const { return overSftp() ? sftp->root() : ftp->root(); }

  // Returns void because ASSERT_TRUE can only be used in a function that returns nothing.
  void start() {
    if (overSftp()) {
      sftp = std::make_unique<SftpServer>(sftpOptions);
      ASSERT_TRUE(sftp->start()) << sftp->error().toStdString();
      pointAt(c.ctx, nullptr, sftp.get());
    } else {
      ftp = std::make_unique<FtpServer>(ftpOptions);
      ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
      pointAt(c.ctx, ftp.get(), nullptr);
    }
    c.ctx.sftpChecked = overSftp();
    layOut(root());
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    // The fifth value is the group that a filter such as "gr=1 or gr=3" selects by. Code 100
    // leaves it out and is matched by gr=1.
    addProducts(c.ctx.db, {{"100", "Аспирин", "10,50"},
                           {"200", "Бинт", "5,00", 0, 2},
                           {"300", "Витамин С", "7,25", 0, 3},
                           {"400", "Глюкоза", "3,10", 0, 4}});
  }
  // Three positions, six pieces: 2 × 10,50 + 3 × 5,00 + 1 × 7,25 = 21 + 15 + 7,25 = 43,25, the
  // total that the tests look for.
  void orderThreeLines() {
    addOrderLine(c.ctx.db, "100", 2, 21.0);
    addOrderLine(c.ctx.db, "200", 3, 15.0);
    addOrderLine(c.ctx.db, "300", 1, 7.25);
  }
  // SendOrder takes its lines from the view, not straight from ordernow, so the refresh has to
  // come first; the groups text narrows what the view holds. Assigning the answers anew gives each
  // send exactly one scripted yes.
  SendOrderResult send(const QString& note = {}, const QString& groups = {}) {
    c.port.answers = {true};  // "Текущий заказ будет отправлен! Продолжить?"
    view.refresh(c.ctx.db, groups);
    return SendOrder(c.ctx, view, note);
  }
  // Finished orders only: a temporary name ends in .part and so does not match. Temporary names
  // also start with a dot, which is why the listing below asks for hidden files.
  QStringList zakFiles() const { return QDir(root()).entryList({"*.zak"}, QDir::Files); }
  // Temporary upload names left on the server.
  QStringList partFiles() const { return QDir(root()).entryList({"*.part"}, QDir::Files | QDir::Hidden); }
  // The client writes the order into its working folder before the upload; tests use this to check
  // that no copy stays behind.
  QStringList localZak() const { return QDir(c.ctx.workingFolder).entryList({"*.zak"}, QDir::Files); }
  int rows(const char* sql) { return count(c.ctx.db, sql); }
};

// Looked up as a whole entry in the list of messages, so it has to equal the shown text character
// for character.
const char* kFailed = "Отправка не удалась.Проверьте Интеренет соединение и попробуйте отправить заказ снова";

class OrderSend : public ::testing::TestWithParam<Transport> {};

}  // namespace

TEST_P(OrderSend, ThreeLinesReachTheServerAndTheHistory) {
  Supplier s(GetParam());
  s.start();
  s.orderThreeLines();
  // An earlier order file with another time stamp. The check near the end that no local .zak is
  // left covers this file as well as the one sent now.
  writeFile(s.c.work("68501_2026.12.20_09.00.00@10.zak"), "cut short");  // left by a send that was cut off
  // The semicolon is the field separator and the line break ends a record, so neither may reach
  // the file: the semicolon becomes a comma and CR LF one space, giving "Позвоните, до 12".
  const SendOrderResult r = s.send("Позвоните;\r\nдо 12");
  ASSERT_TRUE(r.sent) << s.c.port.events.join("\n").toStdString();
  // What went, in the message and in the status bar.
  const QString told = QStringLiteral("Заказ № %1 отправлен (3 позиции на сумму 43,25)").arg(r.orderNumber);
  EXPECT_TRUE(s.c.port.messages.contains(told)) << s.c.port.messages.join("|").toStdString();
  EXPECT_EQ(s.c.port.statusText(), told);

  ASSERT_EQ(s.zakFiles(), QStringList{r.fileName});
  // The prefix, the time stamp, the order's own token, the size.
  const QRegularExpression name(R"(^68501_(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d)_([0-9A-F]{8})@(\d+)\.zak$)");
  const auto m = name.match(r.fileName);
  ASSERT_TRUE(m.hasMatch()) << r.fileName.toStdString();
  // The eight hex digits in the name are the first group of the order's GUID, which ties the file
  // name to the GUID inside the file and in orderlist.
  EXPECT_TRUE(r.guid.startsWith("{" + m.captured(2) + "-")) << r.guid.toStdString();
  const QByteArray bytes = readFile(s.root() + "/" + r.fileName);
  // The number after @ counts the bytes of the encoded file, not its characters.
  EXPECT_EQ(m.captured(3).toLongLong(), bytes.size());
  EXPECT_TRUE(bytes.endsWith(";\r\n"));
  // Three CR LF pairs and, below, three LF in all: together they show one line per position and no
  // bare LF slipped in from the note.
  EXPECT_EQ(bytes.count("\r\n"), 3);
  EXPECT_EQ(bytes.count('\n'), 3);
  // Windows-1251: the note's Cyrillic letters are one byte each.
  EXPECT_TRUE(bytes.contains(encode1251("Позвоните, до 12")));

  const QStringList lines = splitLines(decode1251(bytes));
  const QRegularExpression guid("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  const QStringList codes{"100", "200", "300"};  // by name
  // Prices keep two decimals while sums drop trailing zeros: "5,00" in the price field, but "15"
  // and not "15,00" in the sum field.
  const QStringList prices{"10,50", "5,00", "7,25"};
  const QStringList sums{"21", "15", "7,25"};
  for (int i = 0; i < 3; ++i) {
    const QStringList f = lines[i].split(';');
    // Nine values, each closed by a semicolon, split into ten parts; the last part is always
    // empty.
    ASSERT_EQ(f.size(), 10) << lines[i].toStdString();
    EXPECT_EQ(f[0], codes[i]);
    EXPECT_EQ(f[1], prices[i]);
    EXPECT_EQ(f[3], sums[i]);
    EXPECT_EQ(f[4], "9,5");
    EXPECT_EQ(f[7], "Позвоните, до 12");
    EXPECT_TRUE(guid.match(f[8]).hasMatch()) << f[8].toStdString();
    EXPECT_EQ(f[8], r.guid);
    EXPECT_EQ(f[9], "");
  }
  EXPECT_EQ(lines[1].split(';')[2], "3");

  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow"), 0);
  EXPECT_EQ(s.rows("SELECT count(*) FROM orders WHERE id = 1"), 3);
  // The quantity in orderlist counts positions, so it is 3 here and not the 6 pieces ordered.
  Statement st = s.c.ctx.db.prepare("SELECT id, quantity, summ, status, message, guid FROM orderlist");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.integer(0), 1);
  EXPECT_EQ(st.integer(1), 3);
  EXPECT_DOUBLE_EQ(st.real(2), 43.25);
  EXPECT_EQ(st.text(3), "Отправлено!");
  EXPECT_EQ(st.text(4), "Позвоните, до 12");
  EXPECT_EQ(st.text(5), r.guid);
  EXPECT_FALSE(st.next());
  EXPECT_TRUE(s.localZak().isEmpty());
  // The default "x" tells a memo that was cleared from one that was never touched.
  EXPECT_EQ(s.c.port.texts.value("MoreInfoMemo", "x"), "");
  const QString log = decodeText(readFile(s.c.work("Log.txt")));
  EXPECT_TRUE(log.contains("Отправка заказа;отправлено успешно;"));
  EXPECT_TRUE(log.contains("Отправка заказа;Добавление заказа в БД успешно;"));
}

// The first send empties the current order, so the second holds only code 200; numbering goes on
// from the history.
TEST_P(OrderSend, TwoSendsGetNextNumbersAndOwnGuids) {
  Supplier s(GetParam());
  s.start();
  addOrderLine(s.c.ctx.db, "100", 1, 10.5);
  const SendOrderResult first = s.send();
  ASSERT_TRUE(first.sent);
  addOrderLine(s.c.ctx.db, "200", 1, 5.0);
  const SendOrderResult second = s.send();
  ASSERT_TRUE(second.sent);
  EXPECT_EQ(first.orderNumber, 1);
  EXPECT_EQ(second.orderNumber, 2);
  EXPECT_NE(first.guid, second.guid);
  EXPECT_EQ(s.rows("SELECT count(*) FROM orderlist"), 2);
}

TEST_P(OrderSend, LineOutsideTheGroupsStaysInTheCurrentOrder) {
  Supplier s(GetParam());
  s.start();
  s.orderThreeLines();
  // Code 200 is in group 2, so the view leaves it out and only 100 and 300 are sent.
  const SendOrderResult r = s.send({}, "WHERE gr=1 or gr=3");
  ASSERT_TRUE(r.sent);
  EXPECT_EQ(r.lines, 2);
  const QString text = decode1251(readFile(s.root() + "/" + r.fileName));
  // A line for code 200 could stand after a line break or at the very start of the file, hence two
  // checks.
  EXPECT_FALSE(text.contains("\n200;"));
  EXPECT_FALSE(text.startsWith("200;"));
  // Only the lines that were sent are deleted from ordernow; the one left out keeps its quantity
  // of 3.
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow WHERE code = '200' AND quantity = 3"), 1);
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow"), 1);
}

// A server that keeps only part of the file, and a line that drops after
// the file went over but before it was confirmed: no order anywhere.
TEST_P(OrderSend, UnconfirmedUploadLeavesNoTrace) {
  for (const bool drop : {false, true}) {
    Supplier s(GetParam());
    // Both protocols' options are set without asking which is in use, and before start(), which
    // reads them.
    if (drop) {
      s.ftpOptions.storDropAfter = 10;
      s.sftpOptions.dropWriteAfter = 10;
    } else {
      s.ftpOptions.storKeep = 20;
      s.sftpOptions.writeKeep = 20;
    }
    s.start();
    s.orderThreeLines();
    const SendOrderResult r = s.send("note");
    EXPECT_FALSE(r.sent) << (drop ? "drop" : "truncate");
    EXPECT_TRUE(s.c.port.messages.contains(kFailed)) << s.c.port.events.join("\n").toStdString();
    // History is written only after the upload is confirmed, so a failure leaves both history
    // tables empty and the three lines in place for another try.
    EXPECT_EQ(s.rows("SELECT count(*) FROM orderlist"), 0);
    EXPECT_EQ(s.rows("SELECT count(*) FROM orders"), 0);
    EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow WHERE quantity > 0"), 3);
    EXPECT_TRUE(s.zakFiles().isEmpty()) << s.zakFiles().join(" ").toStdString();
    EXPECT_TRUE(s.partFiles().isEmpty()) << s.partFiles().join(" ").toStdString();
    EXPECT_TRUE(s.localZak().isEmpty());
    // The button has to be usable again after a failure, or the order could not be sent a second
    // time.
    EXPECT_EQ(s.c.port.enabled.value("SendOrderButton"), true);
  }
}

// Equal orders sent within one second each get a name of their own, from
// their GUIDs: none replaces another, and a file of that second that was
// there before (a workstation with an older program) stays as it was.
TEST_P(OrderSend, NoOrderReplacesAnother) {
  Supplier s(GetParam());
  s.start();
  const QDateTime second(QDate(2026, 12, 21), QTime(10, 0, 0));
  SendOrderHooks hooks;
  // The clock is fixed, so the time stamp is the same for every send and only the GUID token can
  // make the names differ.
  hooks.now = [&] { return second; };
  // Repeats the steps of Supplier::send(), because that one has no way to pass the hooks.
  auto sendOne = [&] {
    addOrderLine(s.c.ctx.db, "100", 2, 21.0);
    s.c.port.answers = {true};
    s.view.refresh(s.c.ctx.db, {});
    return SendOrder(s.c.ctx, s.view, {}, hooks);
  };
  const SendOrderResult first = sendOne();
  ASSERT_TRUE(first.sent) << s.c.port.events.join("\n").toStdString();
  // The size part can be reused for the other names: the orders are equal and a GUID has a fixed
  // length, so every file has the same number of bytes.
  const QString size = first.fileName.mid(first.fileName.indexOf('@'));  // "@123.zak"
  const QString older = "68501_2026.12.21_10.00.00" + size;
  writeFile(s.root() + "/" + older, "another workstation's order");

  // The older file is already in place when the second and third orders go out, so those two could
  // have run into it.
  std::vector<SendOrderResult> sent{first, sendOne(), sendOne()};
  QSet<QString> names;
  for (const SendOrderResult& r : sent) {
    ASSERT_TRUE(r.sent);
    EXPECT_EQ(r.fileName, "68501_2026.12.21_10.00.00_" + orderNameToken(r.guid) + size);
    names.insert(r.fileName);
    const QStringList lines = splitLines(decode1251(readFile(s.root() + "/" + r.fileName)));
    ASSERT_EQ(lines.size(), 1) << r.fileName.toStdString();
    // value() gives an empty string for a line with too few fields, so a malformed file fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(lines[0].split(';').value(8), r.guid) << r.fileName.toStdString();
    EXPECT_EQ(count(s.c.ctx.db, QStringLiteral("SELECT count(*) FROM orderlist WHERE guid = '%1'")
                                    .arg(r.guid).toUtf8().constData()), 1);
  }
  EXPECT_EQ(names.size(), 3);
  EXPECT_EQ(readFile(s.root() + "/" + older), "another workstation's order");
  // The three orders sent here plus the older file.
  EXPECT_EQ(s.zakFiles().size(), 4);
  EXPECT_TRUE(s.partFiles().isEmpty());
}

// The line drops right after the server made the rename, before it said so:
// the client asks again over a new connection, finds the order under its
// name, and records it once.
TEST_P(OrderSend, AnswerLostAtTheRename) {
  Supplier s(GetParam());
  s.ftpOptions.dropAfterRename = true;
  s.sftpOptions.dropAfterRename = true;
  s.start();
  s.orderThreeLines();
  const SendOrderResult r = s.send();
  ASSERT_TRUE(r.sent) << s.c.port.events.join("\n").toStdString();
  const QStringList journal = s.overSftp() ? s.sftp->events() : s.ftp->commands();
  // Each connection logs in once, so two logins show that the client came back to ask about the
  // rename.
  EXPECT_EQ(journal.filter(s.overSftp() ? "auth password" : "USER ").size(), 2) << journal.join("\n").toStdString();
  EXPECT_EQ(s.zakFiles(), QStringList{r.fileName});
  EXPECT_TRUE(s.partFiles().isEmpty());
  EXPECT_EQ(s.rows("SELECT count(*) FROM orderlist"), 1);
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow"), 0);
}

// The sum sent is the price sent times the quantity, whatever the sum was
// when the quantity was typed: the file, orders and the history agree.
TEST_P(OrderSend, SumIsThePriceSentTimesTheQuantity) {
  Supplier s(GetParam());
  s.start();
  s.c.ctx.db.exec("UPDATE price SET price = '12,00' WHERE code = '100'; "
                  "UPDATE price SET price = '370,345' WHERE code = '200'");
  // The stored sum 31,5 is 3 × 10,50; at the new price the order must carry 3 × 12,00 = 36.
  addOrderLine(s.c.ctx.db, "100", 3, 31.5);  // typed when the price was 10,50
  addOrderLine(s.c.ctx.db, "200", 3, 15.0);
  const SendOrderResult r = s.send();
  ASSERT_TRUE(r.sent) << s.c.port.events.join("\n").toStdString();
  QStringList sent;
  for (const QString& line : splitLines(decode1251(readFile(s.root() + "/" + r.fileName))))
    sent << line.section(';', 0, 3);
  // The price is rounded to kopecks before it is multiplied: 370,345 becomes 370,35, and times 3
  // that is 1111,05. Multiplying first would give 1111,035, and the sum would no longer match the
  // price printed beside it.
  EXPECT_EQ(sent, (QStringList{"100;12,00;3;36", "200;370,35;3;1111,05"}));
  Statement st = s.c.ctx.db.prepare("SELECT price, summ FROM orders ORDER BY code");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "12,00");
  EXPECT_DOUBLE_EQ(st.real(1), 36.0);
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "370,35");
  EXPECT_DOUBLE_EQ(st.real(1), 1111.05);
  // 36 + 1111,05: the history total adds up the recalculated line sums.
  EXPECT_DOUBLE_EQ(s.c.ctx.db.scalar("SELECT summ FROM orderlist").toDouble(), 1147.05);
}

// The window stays live while the file travels: a line changed meanwhile
// was not sent as it stands and stays in the current order, as does a line
// added meanwhile.
TEST_P(OrderSend, LineChangedDuringTheTransferStays) {
  // Plays the user who edits the order during a send. SendOrder calls processEvents() as it works,
  // and a .zak in the working folder is the sign that the order file is already written, so a
  // change made then comes too late for it. The flag lets the change happen once.
  struct LivePort : HeadlessPort {
    Database* db = nullptr;
    QString folder;
    bool changed = false;
    void processEvents() override {
      if (changed || QDir(folder).entryList({"*.zak"}, QDir::Files).isEmpty()) return;
      changed = true;
      db->exec("UPDATE ordernow SET quantity = 9, summ = 45 WHERE code = '200'");
      db->exec("INSERT INTO ordernow (code, quantity, summ) VALUES ('400', 1, 3.1)");
    }
  };
  Supplier s(GetParam());
  s.start();
  LivePort live;
  live.db = &s.c.ctx.db;
  live.folder = s.c.ctx.workingFolder;
  live.answers = {true};
  // The context now uses this port, so the scripted yes has to be put on it, and SendOrder is
  // called directly, because Supplier::send() would answer through the other port.
  s.c.ctx.port = &live;
  s.orderThreeLines();
  s.view.refresh(s.c.ctx.db, {});
  const SendOrderResult r = SendOrder(s.c.ctx, s.view, {});
  ASSERT_TRUE(r.sent) << live.events.join("\n").toStdString();
  ASSERT_TRUE(live.changed);
  // History shows the quantity that travelled, 3, while the current order keeps the 9 typed later.
  EXPECT_EQ(s.rows("SELECT count(*) FROM orders WHERE code = '200' AND quantity = 3"), 1);
  // Codes 100 and 300 were sent unchanged and are gone; 200 was edited and 400 is new, so those
  // two stay.
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow"), 2);
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow WHERE code = '200' AND quantity = 9"), 1);
  EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow WHERE code = '400'"), 1);
}

// The generator names each run after its transport, so a failure reads as .../Ftp or .../Sftp
// instead of a number.
INSTANTIATE_TEST_SUITE_P(Transports, OrderSend, ::testing::Values(Transport::Ftp, Transport::Sftp),
                         [](const auto& info) { return info.param == Transport::Ftp ? "Ftp" : "Sftp"; });

// The checks before anything is sent need no server.
TEST(OrderSendChecks, SpecialPositionsAndQuantities) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<std::pair<QString, int>> lines;
    QList<bool> answers;  // the send question, then the notices
    QStringList noticeLines;
    QStringList listed;
  };
  const std::vector<Case> cases = {
      {"special, cancelled", {{"1", "Особый", "1,00", 0, 1, "", "", " ", 1}}, {{"1", 2}}, {true, false},
       {"В заказе имеются особые позиции товара!!!"}, {"Особый"}},
      {"special, OK, then a line without quantity",
       {{"1", "Особый", "1,00", 0, 1, "", "", " ", 1}, {"2", "Пустой"}}, {{"1", 2}, {"2", 0}}, {true, true},
       {"В заказе имеются особые позиции товара!!!", "В заказе имеются позиции без указанного количества!!!"},
       {"Особый", "Пустой"}},
      {"below the limit", {{"1", "Лимитный", "1,00", 5}}, {{"1", 3}}, {true},
       {"В заказе имеются позиции без указанного количества!!!"}, {"Лимитный"}},
  };
  for (const Case& k : cases) {
    TestClient c;
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    addProducts(c.ctx.db, k.items);
    for (const auto& [code, q] : k.lines) addOrderLine(c.ctx.db, code, q, double(q));
    c.port.answers = k.answers;
    CurrentOrderView view;
    view.refresh(c.ctx.db, {});
    EXPECT_FALSE(SendOrder(c.ctx, view, {}).sent) << k.what;
    // Has to be fatal, because the loop below indexes the notices by the expected count.
    ASSERT_EQ(c.port.notices.size(), k.noticeLines.size()) << k.what;
    QStringList listed;
    for (qsizetype i = 0; i < k.noticeLines.size(); ++i) {
      EXPECT_EQ(c.port.notices[i].heading, "Внимание!!!");
      EXPECT_EQ(c.port.notices[i].line1, k.noticeLines[i]) << k.what;
      listed << c.port.notices[i].list;
    }
    EXPECT_EQ(listed, k.listed) << k.what;
    EXPECT_EQ(count(c.ctx.db, "SELECT count(*) FROM orders"), 0);
    EXPECT_EQ(c.port.enabled.value("SendOrderButton"), true);
  }
}

TEST(OrderSendChecks, RefusalsBeforeTheServer) {
  TestClient c;
  CurrentOrderView view;
  // Answering no to the send question ends the call without a message.
  c.port.answers = {false};
  EXPECT_FALSE(SendOrder(c.ctx, view, {}).sent);
  EXPECT_TRUE(c.port.messages.isEmpty());
  c.port.answers = {true};
  SendOrder(c.ctx, view, {});
  // The view is empty here too, yet the message is about the client code: that check comes before
  // the one for lines.
  EXPECT_EQ(c.port.messages.value(0), "Нет кода клиента");
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  addProducts(c.ctx.db, {{"1", "Аспирин"}});
  addOrderLine(c.ctx.db, "1", 1, 10.5);
  c.port.answers = {true};
  // ordernow does hold a line now, but the view was not refreshed, and the view decides what is
  // sent.
  SendOrder(c.ctx, view, {});  // a view never built holds no lines
  EXPECT_EQ(c.port.messages.value(1), "Нет позиций для отправки!!!");
}

TEST(OrderFile, NamesAndNote) {
  const QDateTime when(QDate(2024, 1, 15), QTime(10, 30, 0));
  const QString guid = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
  // The prefix may contain an underscore itself, as "12345_2" does, so splitting a name at its
  // first underscore does not give the prefix.
  EXPECT_EQ(orderFileName(orderFileNameBase("12345_2", when, guid), 1234),
            "12345_2_2024.01.15_10.30.00_3F2504E0@1234.zak");
  EXPECT_EQ(orderNameToken("{0a1b2c3d-0000-4000-8000-000000000000}"), "0A1B2C3D");
  // CR LF counts as one break and gives one space; a lone CR or LF gives one space as well.
  EXPECT_EQ(orderNoteField("a;b\r\nc\nd\re"), "a,b c d e");
  OrderLine l;
  l.code = "77";
  l.price = "370,345";
  l.quantity = 3;
  // The line is written with the sum it is given: 370,35 stays although the quantity is 3. Only
  // the price is rounded here, from 370,345 to 370,35.
  l.summ = 370.35;
  l.pricebs = 120;
  EXPECT_EQ(orderFileLine(l, when, "x;y", "{G}").text(), "77;370,35;3;370,35;120;15.01.2024;10.30.00;x,y;{G};");
}

// What a run that was killed left in table orderupload, as the next send
// finds it on the server: an order whose file got its final name (also one
// whose rename was still under way when it was looked at) is recorded and
// not sent again; one that never got it is sent now; one sent to a server
// no longer in the settings holds the send until the pharmacist agrees.
TEST(OrderSendSettles, WhatAKilledRunLeft) {
  const QString guid = "{0A1B2C3D-4F89-11D3-9A0C-0305E82C3301}";
  const QString final = "68501_2026.12.21_10.00.00_0A1B2C3D@61.zak";
  // The temporary name is built around the final one, with a leading dot and a .part ending, so
  // neither *.zak nor a plain listing shows it.
  const QString temp = "." + final + ".a1b2c3.part";
  struct Case {
    const char* what;
    // The stage decides when neither file is on the server: "confirmed" means the whole order
    // arrived and was taken away, so it counts as delivered, while "abandoned" means it has to be
    // sent again. If the final file is there, both stages count as delivered.
    const char* stage;
    bool tempThere, finalThere;
    bool unknownServer;
    QList<bool> answers;  // the send question, then any other
    bool delivered;       // recorded as the killed run's order
    bool sentNow;         // the current order went as a new order
    bool anotherLine = false;  // a line added to the current order since
  };
  const Case cases[] = {
      {"whole, the rename asked for, the temporary file there", "confirmed", true, false, false, {true}, false, true},
      {"whole, renamed", "confirmed", false, true, false, {true}, true, false},
      {"whole, renamed; another line waits", "confirmed", false, true, false, {true}, true, true, true},
      {"whole, renamed and taken by the supplier", "confirmed", false, false, false, {true}, true, false},
      {"given up, but renamed while it was looked at", "abandoned", false, true, false, {true}, true, false},
      {"given up, removed", "abandoned", false, false, false, {true}, false, true},
      {"under way", "uploading", true, false, false, {true}, false, true},
      {"whole, on a server no longer in the settings; No", "confirmed", false, false, true, {true, false}, false,
       false},
      {"whole, on a server no longer in the settings; Yes", "confirmed", false, false, true, {true, true}, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Supplier s(Transport::Ftp);
    s.start();
    addOrderLine(s.c.ctx.db, "100", 2, 21.0);
    // Read before the second line is added, so it is the rowid of the line for code 100. The
    // record names that row, which links the killed run's order to the line still waiting in
    // ordernow.
    const qint64 row = s.c.ctx.db.scalar("SELECT max(rowid) FROM ordernow").toLongLong();
    if (k.anotherLine) addOrderLine(s.c.ctx.db, "200", 3, 15.0);
    if (k.tempThere) writeFile(s.root() + "/" + temp, "100;10,50;2;21;9,5;21.12.2026;10.00.00;;" + guid.toUtf8() + ";\r\n");
    if (k.finalThere) writeFile(s.root() + "/" + final, "100;10,50;2;21;9,5;21.12.2026;10.00.00;;" + guid.toUtf8() + ";\r\n");
    // A place is written as protocol, user, host and port. Port 1 differs from the port in the
    // settings, which makes the record belong to an unknown server.
    const QString place = k.unknownServer ? QStringLiteral("ftp %1@127.0.0.1:1").arg(s.ftp->user())
                                          : QStringLiteral("ftp %1@127.0.0.1:%2").arg(s.ftp->user()).arg(s.ftp->port());
    // The record is spelled out as raw JSON, so this test also holds the stored format steady:
    // with renamed keys, records left by an earlier run could no longer be read.
    const QString record = QStringLiteral(
        R"({"kind":"send","when":"2026-12-21T10:00:00","note":"","guid":"%1","lines":[{"row":%2,"code":"100",)"
        R"("name":"Аспирин","producer":"Озон","expiration":"01.01.2028","price":"10,50","quantity":2,"summ":21,)"
        R"("balance":"12","prepacking":"10","limit":"0"}]})").arg(guid).arg(row);
    s.c.ctx.db.exec("CREATE TABLE IF NOT EXISTS orderupload (place TEXT, temp TEXT, final TEXT, stage TEXT, record TEXT)");
    Statement st = s.c.ctx.db.prepare("INSERT INTO orderupload VALUES (?, ?, ?, ?, ?)");
    st.bindText(1, place).bindText(2, temp).bindText(3, final).bindText(4, k.stage).bindText(5, record);
    st.run();

    s.c.port.answers = k.answers;
    s.view.refresh(s.c.ctx.db, {});
    const SendOrderResult r = SendOrder(s.c.ctx, s.view, {});
    const QString events = s.c.port.events.join("\n");
    // settledOrders counts orders recorded from earlier runs, sent tells whether a new order went
    // out, and completed is true if either happened. With another line waiting, both do, and the
    // history then has two orders.
    EXPECT_EQ(r.settledOrders, k.delivered ? 1 : 0) << events.toStdString();
    EXPECT_EQ(r.sent, k.sentNow) << events.toStdString();
    EXPECT_EQ(r.completed, k.delivered || k.sentNow) << events.toStdString();
    EXPECT_EQ(s.rows("SELECT count(*) FROM orderlist"), int(k.delivered) + int(k.sentNow));
    // One line remains only where the pharmacist says no; otherwise it was either recorded as
    // delivered or sent now.
    EXPECT_EQ(s.rows("SELECT count(*) FROM ordernow"), k.delivered || k.sentNow ? 0 : 1);
    // Holds also for the cases that began with a temporary file: the send removes what the killed
    // run left.
    EXPECT_TRUE(s.partFiles().isEmpty());
    if (k.delivered) {
      // The settled order is written to the history before the new one, so it has the lowest id.
      EXPECT_EQ(s.c.ctx.db.scalar("SELECT guid FROM orderlist ORDER BY id").toString(), guid);
      EXPECT_EQ(s.rows("SELECT count(*) FROM orders WHERE id = 1 AND code = '100'"), 1);
      EXPECT_EQ(s.c.port.messages.contains("Других позиций для отправки нет."), !k.sentNow) << events.toStdString();
      if (!k.sentNow) EXPECT_EQ(r.fileName, final);
    }
    if (k.sentNow) {
      // A fresh send gets its own GUID and does not take over the one from the old record.
      EXPECT_NE(s.c.ctx.db.scalar("SELECT guid FROM orderlist ORDER BY id DESC").toString(), guid);
      // Only what was not delivered goes now.
      EXPECT_EQ(s.rows("SELECT count(*) FROM orders WHERE code = '100'"), 1);
    }
    // An old file under its final name stays on the server, and a new order adds one beside it.
    EXPECT_EQ(s.zakFiles().size(), (k.finalThere ? 1 : 0) + (k.sentNow ? 1 : 0)) << s.zakFiles().join(" ").toStdString();
    // Settled, or let go by the pharmacist; kept while the send is held.
    EXPECT_EQ(s.rows("SELECT count(*) FROM orderupload"), k.delivered || k.sentNow ? 0 : 1);
    if (k.unknownServer) {
      // The send question comes first, then the one about the server that is no longer known.
      ASSERT_EQ(s.c.port.questions.size(), 2) << events.toStdString();
      EXPECT_TRUE(s.c.port.questions[1].contains("этого сервера больше нет в настройках")) << events.toStdString();
      EXPECT_TRUE(s.c.port.questions[1].contains(final)) << events.toStdString();
      if (k.sentNow)
        EXPECT_TRUE(decodeText(readFile(s.c.work("Log.txt"))).contains("127.0.0.1:1 не проверена"));
    }
  }
}

TEST(OrderSentText, CountsThePositionsInRussianAndAddsTheSumExactly) {
  struct Case {
    int lines;
    const char* word;
  };
  // The last two digits are looked at before the last one: 11, 12, 14 and 111 take "позиций",
  // although 21 and 101 take "позиция" and 22 takes "позиции".
  for (const Case k : {Case{1, "позиция"}, Case{2, "позиции"}, Case{4, "позиции"}, Case{5, "позиций"}, Case{11, "позиций"},
                       Case{12, "позиций"}, Case{14, "позиций"}, Case{21, "позиция"}, Case{22, "позиции"},
                       Case{111, "позиций"}, Case{101, "позиция"}}) {
    std::vector<OrderLine> lines(size_t(k.lines));
    // 0,10 + 0,20 + ... exactly, as no sum of doubles would give it.
    for (size_t i = 0; i < lines.size(); ++i) lines[i].summ = 0.1;
    // Each sum of 0.1 has to count as exactly 10 kopecks, so 21 lines make 210 kopecks.
    const QString sum = Money::fromKopecks(10 * k.lines).toString();
    EXPECT_EQ(orderSentText(7, lines), QStringLiteral("Заказ № 7 отправлен (%1 %2 на сумму %3)")
                                           .arg(k.lines)
                                           .arg(QString::fromUtf8(k.word), sum));
  }
}

// The record kept while an order is on its way is what the next run writes
// into the history if this one is killed: every field of every line must
// read back exactly, whatever the texts hold.
TEST(OrderUploadRecord, EveryFieldReadsBackExactly) {
  TestClient c;
  Database& db = c.ctx.db;
  upload::ensureTable(db);
  OrderRecord sent;
  sent.when = QDateTime(QDate(2027, 1, 4), QTime(10, 5, 7));
  // Quotes, a backslash, a tab, a line break and a control character all need escaping in JSON.
  sent.note = QStringLiteral("Срочно \"до обеда\", путь C:\\заказ\tтаб\nстрока\u0001конец");
  sent.guid = QStringLiteral("{1FE979EE-0000-4000-8000-000000000001}");
  // The sums are chosen to strain number formatting: 0.1 + 0.2 is not the double nearest to 0.3
  // and needs 17 significant digits, and 1e-7 may be printed with an exponent. The names add a
  // character outside the basic Unicode plane and an empty text.
  const std::vector<std::pair<QString, std::optional<double>>> awkward = {
      {QStringLiteral("Аспирин \"Байер\""), 21.0},
      {QStringLiteral("Бинт\\стерильный"), 0.1 + 0.2},
      {QStringLiteral("Йод\r\n5%"), std::nullopt},
      {QStringLiteral("\u00ABЁлка\u00BB \U0001F48A"), 1e-7},
      {QString(), 123456789.125},
  };
  for (size_t i = 0; i < awkward.size(); ++i) {
    OrderLine l;
    // Starts at 7000000000, above the 32-bit range, so a row id cut to 32 bits anywhere on the way
    // would show.
    l.rowId = qint64(i) + 7000000000LL;
    l.code = QStringLiteral("C%1").arg(i);
    l.name = awkward[i].first;
    l.producer = QStringLiteral("Фарм/\"Завод\"");
    l.expiration = QStringLiteral("01.01.2028");
    l.price = QStringLiteral("12,30");
    // Gives three situations: the first line has quantity 0, the third has none, the others have a
    // positive one. Zero and absent must not turn into each other, since they are different states
    // of the optional.
    if (awkward[i].second) l.quantity = qint64(i) * 3;
    l.summ = awkward[i].second;
    l.balance = QStringLiteral(">100");
    l.prepacking = QStringLiteral("1");
    l.limit = QStringLiteral("0");
    sent.lines.push_back(l);
  }
  // A resend is told apart by its kind and carries an order number and a status; it has no lines
  // here, so an empty list has to be readable too.
  OrderRecord resend;
  resend.kind = OrderRecord::Kind::Resend;
  resend.orderNumber = 42;
  resend.status = QStringLiteral("Повтор! \"04.01.2027\"");
  upload::insertRecord(db, "ftp a@b:21", ".x.part", "x.zak", sent);
  upload::insertRecord(db, "ftp a@b:21", ".y.part", "y.zak", resend);

  // The checks by index rely on the records coming back in the order in which they were inserted.
  const std::vector<upload::Record> back = upload::allRecords(db);
  ASSERT_EQ(back.size(), 2u);
  const OrderRecord& r = back[0].record;
  EXPECT_EQ(r.kind, OrderRecord::Kind::Send);
  EXPECT_EQ(r.when, sent.when);
  EXPECT_EQ(r.note, sent.note);
  EXPECT_EQ(r.guid, sent.guid);
  // Fatal, because the loop below reads both lists with the same index.
  ASSERT_EQ(r.lines.size(), sent.lines.size());
  for (size_t i = 0; i < sent.lines.size(); ++i) {
    const OrderLine &a = sent.lines[i], &b = r.lines[i];
    EXPECT_EQ(b.rowId, a.rowId) << i;
    EXPECT_EQ(b.code, a.code) << i;
    EXPECT_EQ(b.name, a.name) << i;
    EXPECT_EQ(b.producer, a.producer) << i;
    EXPECT_EQ(b.expiration, a.expiration) << i;
    EXPECT_EQ(b.price, a.price) << i;
    EXPECT_EQ(b.quantity, a.quantity) << i;
    EXPECT_EQ(b.summ, a.summ) << i;  // the very same double
    EXPECT_EQ(b.balance, a.balance) << i;
    EXPECT_EQ(b.prepacking, a.prepacking) << i;
    EXPECT_EQ(b.limit, a.limit) << i;
  }
  EXPECT_EQ(back[1].record.kind, OrderRecord::Kind::Resend);
  EXPECT_EQ(back[1].record.orderNumber, 42);
  EXPECT_EQ(back[1].record.status, resend.status);
}
