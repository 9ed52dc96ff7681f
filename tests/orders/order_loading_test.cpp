/*
 * Checks how a pharmacy's order file, with lines of code, name, barcode and quantity split by
 * semicolons, is sorted into four lists: lines ready to load, lines to choose by hand, rejects,
 * and lines without a usable barcode. A load fills the lists from scratch, choosing by hand moves
 * quantity from the second list to the first, and LoadIntoCurrentOrder then copies the first into
 * ordernow. The tests share one fixture, which sets up the price list and turns each list into
 * short strings to compare.
 */
#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "core/Text.h"
#include "orders/OrderLoading.h"
#include "orders/XlsSheet.h"
#include "support/ExportReader.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kShared = "4600000000011";  // the barcode of two products
const QString kOwn = "4600000000028";     // of one product
const QString kNone = "4600000000035";    // of none

// Every test gets a new client and the same eight products. They cover the ways a match can be
// unclear: P1 and P2 share a barcode, P5 and P6 share a name but not a barcode, P7 and P8 share a
// name and have no barcode, and P4 has a barcode of only four digits.
struct Loading : ::testing::Test {
  TestClient c;
  // Refers into c, so c must stay declared before it.
  Database& db = c.ctx.db;
  void SetUp() override {
    addProducts(db, {{"P1", "Аспирин", "10,00", 0, 1, kShared},
                     {"P2", "Аспирин Экспресс", "12,00", 0, 1, kShared},
                     {"P3", "Бинт", "5,00", 0, 1, kOwn},
                     {"P4", "Йод", "3,00", 0, 1, "1234"},
                     {"P5", "Вата", "2,00", 0, 1, "4600000000042"},
                     {"P6", "Вата", "2,50", 0, 1, "4600000000059"},
                     {"P7", "Марля", "1,00", 0, 1, ""},
                     {"P8", "Марля", "1,50", 0, 1, ""}});
  }
  void load(const QStringList& lines) {
    const QString path = c.work("zakaz.txt");
    writeFile(path, encode1251(lines.join("\r\n") + "\r\n"));
    LoadOrderFromFile(db, path);
  }
  // Sorted by code, so the order of loading does not matter. Quantities are read as text, which
  // lets a blanked one show as "P3=".
  QStringList loaded() {
    QStringList out;
    Statement st = db.prepare("SELECT code, quantity FROM LoadOrder ORDER BY code");
    while (st.next()) out << st.text(0) + "=" + st.text(1);
    return out;
  }
  // Rows come in the order they were added, one for each barcode still in question, so a single
  // file line can give two.
  QStringList choosing() {
    QStringList out;
    Statement st = db.prepare("SELECT code, EAN, quantity FROM LoadOrderFromFile ORDER BY rowid");
    while (st.next()) out << st.text(0) + "/" + st.text(1) + "=" + st.text(2);
    return out;
  }
  QStringList rejected() {
    QStringList out;
    for (const RejectLine& r : rejectList(db)) out << r.name + "/" + r.ean + "=" + r.quantity;
    return out;
  }
  QStringList noEan() {
    QStringList out;
    for (const RejectLine& r : noEanList(db)) out << r.name + "=" + r.quantity;
    return out;
  }
};

}  // namespace

// One file line per case, and where it ends after reading and resolving.
TEST_F(Loading, EveryLineFindsItsList) {
  // One file line and the full expected content of all four lists, so a line that lands in a
  // second list as well fails the case.
  struct Case {
    const char* what;
    QString line;
    QStringList loaded, choosing, rejected, noEan;
  };
  // A known code wins whatever the barcode says. Otherwise the barcode decides, and in a ~ list
  // the unknown parts are passed over as long as one is known; if none is, the whole text is
  // rejected as written. When two parts are known, each gets a row with the full quantity. The
  // name is tried when the barcode is empty or short: 1234 belongs to P4, yet that line ends among
  // those without a barcode because its name is unknown.
  const std::vector<Case> cases = {
      {"known code, any barcode", "P3;что-то;" + kNone + ";4", {"P3=4"}, {}, {}, {}},
      {"known code, ~ list of nothing", "P3;что-то;" + kNone + "~" + kNone + ";4", {"P3=4"}, {}, {}, {}},
      {"known code, empty barcode", "P4;Йод;;2", {"P4=2"}, {}, {}, {}},
      {"barcode of one product", "X1;чужое;" + kOwn + ";3", {"P3=3"}, {}, {}, {}},
      {"barcode of none", "X1;чужое;" + kNone + ";3", {}, {}, {"чужое/" + kNone + "=3"}, {}},
      {"barcode of two products", "X1;чужое;" + kShared + ";5", {}, {"X1/" + kShared + "=5"}, {}, {}},
      {"~ list, second part known", "X1;чужое;" + kNone + "~" + kOwn + ";2", {"P3=2"}, {}, {}, {}},
      {"~ list, two products", "X1;чужое;" + kOwn + "~" + kShared + ";2", {},
       {"X1/" + kOwn + "=2", "X1/" + kShared + "=2"}, {}, {}},
      {"~ list of nothing", "X1;чужое;" + kNone + "~" + kNone + ";2", {}, {}, {"чужое/" + kNone + "~" + kNone + "=2"},
       {}},
      {"no barcode, name once", "X1;Бинт;;6", {"P3=6"}, {}, {}, {}},
      {"no barcode, name nowhere", "X1;Неизвестно;;6", {}, {}, {}, {"Неизвестно=6"}},
      // A name of two products is chosen by hand among them (no barcode:
      // the candidates go by the name), barcodes or not.
      {"no barcode, name twice", "X1;Вата;;6", {}, {"X1/=6"}, {}, {}},
      {"no barcode, name twice without barcodes", "X1;Марля;;6", {}, {"X1/=6"}, {}, {}},
      {"short barcode of one product goes by name", "X1;Неизвестно;1234;1", {}, {}, {}, {"Неизвестно=1"}},
  };
  for (const Case& k : cases) {
    // Each case relies on the load clearing what the one before it left in the lists.
    load({k.line});
    EXPECT_EQ(loaded(), k.loaded) << k.what;
    EXPECT_EQ(choosing(), k.choosing) << k.what;
    EXPECT_EQ(rejected(), k.rejected) << k.what;
    EXPECT_EQ(noEan(), k.noEan) << k.what;
  }
}

TEST_F(Loading, LinesOfOneKnownCodeMerge) {
  // The two P4 lines are identical, and still add up to 4 instead of counting as one duplicate.
  load({"P3;Бинт;;2", "P3;Бинт;;3", "P4;Йод;;2", "P4;Йод;;2"});
  EXPECT_EQ(loaded(), (QStringList{"P3=5", "P4=4"}));
  // The counter gives merged items, 2, not the four lines of the file.
  const LoadCounts n = loadCounts(db);
  EXPECT_EQ(n.toLoad, 2);
  EXPECT_EQ(n.toChoose + n.candidates + n.rejects + n.noEan, 0);
}

TEST_F(Loading, ChoiceByHandSplitsTheQuantity) {
  load({"X1;Аспирин чужой;" + kShared + ";5"});
  ASSERT_EQ(choiceList(db).size(), 1u);
  // A choice is identified by code and name together, since an unknown code may stand for several
  // items.
  const auto candidates = candidateList(db, "X1", "Аспирин чужой");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(quantityToAssign(candidates[0].quantity), 5);
  AssignCandidate(db, "X1", "Аспирин чужой", "P1", 3);
  // Of the 5 units, 3 went to P1, so 2 are left; the next call takes those and the line stays in
  // the list at 0.
  EXPECT_EQ(choiceList(db)[0].quantity, "2");
  AssignCandidate(db, "X1", "Аспирин чужой", "P2", 2);
  EXPECT_EQ(choiceList(db)[0].quantity, "0");  // shown green
  // With nothing left to assign, the quantity offered is 1, not 0.
  EXPECT_EQ(quantityToAssign("0"), 1);
  // More may be assigned than the file asked for: P1 grows from 3 to 7, while the remainder stays
  // at 0 and does not turn negative.
  AssignCandidate(db, "X1", "Аспирин чужой", "P1", 4);
  EXPECT_EQ(loaded(), (QStringList{"P1=7", "P2=2"}));
  EXPECT_EQ(choiceList(db)[0].quantity, "0");
}

// A name found twice is never loaded as the first product: every product
// of that name is offered, with or without a barcode.
TEST_F(Loading, NameOfTwoProductsOffersBoth) {
  for (const auto& [name, codes] : std::vector<std::pair<QString, QStringList>>{{"Вата", {"P5", "P6"}},
                                                                              {"Марля", {"P7", "P8"}}}) {
    load({"X1;" + name + ";;6"});
    EXPECT_TRUE(loaded().isEmpty()) << name.toStdString();
    QStringList offered;
    for (const CandidateLine& l : candidateList(db, "X1", name)) offered << l.code + "=" + l.quantity;
    // Each candidate carries the full quantity of the line, 6, not a share of it.
    EXPECT_EQ(offered, (QStringList{codes[0] + "=6", codes[1] + "=6"})) << name.toStdString();
    // The second product is picked, so a load that fell back on the first one would be noticed.
    AssignCandidate(db, "X1", name, codes[1], 6);
    EXPECT_EQ(loaded(), QStringList{codes[1] + "=6"});
  }
}

// A code the price list does not know, on several lines: the lines of one
// item (same name) are added up, lines of other names stay items of their
// own; none is dropped.
TEST_F(Loading, RepeatedUnknownCodeIsAddedUpOrListed) {
  // Six lines with one unknown code: 2 and 4 add up to 6 for the first name, 3 and 1 to 4 for the
  // second, and the third stays at 5. The last name belongs to P3 alone, so it is loaded without a
  // choice.
  load({"X1;Аспирин чужой;" + kShared + ";2", "X1;Вата;;3", "X1;Аспирин чужой;" + kShared + ";4",
        "X1;Вата;;1", "X1;Марля;;5", "X1;Бинт;;7"});
  QStringList items;
  for (const ChoiceLine& l : choiceList(db)) items << l.code + "/" + l.name + "=" + l.quantity;
  EXPECT_EQ(items, (QStringList{"X1/Аспирин чужой=6", "X1/Вата=4", "X1/Марля=5"}));
  EXPECT_EQ(loaded(), QStringList{"P3=7"});  // the name of one product
  EXPECT_EQ(candidateList(db, "X1", "Аспирин чужой").size(), 2u);
  EXPECT_EQ(candidateList(db, "X1", "Вата").size(), 2u);
  AssignCandidate(db, "X1", "Вата", "P5", 4);
  // Assigning one item must leave another item with the same code untouched.
  EXPECT_EQ(count(db, "SELECT count(*) FROM LoadOrderFromFile WHERE name = 'Аспирин чужой' AND quantity = '6'"), 1);
  EXPECT_EQ(loaded(), (QStringList{"P3=7", "P5=4"}));
  const LoadCounts n = loadCounts(db);
  // The item just assigned in full still counts as one to choose, and its candidates remain: three
  // items with two each make 6.
  EXPECT_EQ(n.toChoose, 3);
  EXPECT_EQ(n.candidates, 6);
}

TEST_F(Loading, EditingTheLoadList) {
  load({"P3;Бинт;;2"});
  const qint64 row = loadList(db).at(0).rowId;
  setLoadQuantity(db, row, "15");
  EXPECT_EQ(loaded(), QStringList{"P3=15"});
  // The first call only blanks the quantity and returns false; the second finds it blank, removes
  // the line and returns true.
  EXPECT_FALSE(clearOrRemoveLoadLine(db, row));
  EXPECT_EQ(loaded(), QStringList{"P3="});
  EXPECT_TRUE(clearOrRemoveLoadLine(db, row));
  EXPECT_TRUE(loaded().isEmpty());
}

TEST_F(Loading, ShortLineStopsAndKeepsThePreviousLoad) {
  load({"P3;Бинт;;2"});
  const QString path = c.work("bad.txt");
  // The second line lacks the barcode field. The first is valid, but must not be loaded either,
  // since a failed load leaves the earlier one whole.
  writeFile(path, encode1251("P4;Йод;;1\r\nP4;Йод;1\r\n"));
  try {
    LoadOrderFromFile(db, path);
    FAIL() << "no error";
  } catch (const OperationError& e) {
    EXPECT_TRUE(e.text().contains("bad.txt")) << e.text().toStdString();
    EXPECT_TRUE(e.text().contains("строка 2")) << e.text().toStdString();
  }
  EXPECT_EQ(loaded(), QStringList{"P3=2"});
}

TEST_F(Loading, IntoTheCurrentOrderWithBothQuestions) {
  addOrderLine(db, "P4", 1, 3.0);
  // One line is ready and one waits for a choice, which is what brings up the first question.
  load({"P3;Бинт;;3", "X1;чужое;" + kShared + ";5"});
  // Lines left to choose: "No" stops.
  c.port.answers = {false};
  EXPECT_FALSE(LoadIntoCurrentOrder(c.ctx));
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 1);
  // Yes, then No: a new order replaces the current one.
  c.port.answers = {true, false};
  EXPECT_TRUE(LoadIntoCurrentOrder(c.ctx));
  // Questions pile up over both calls: the first comes from the refused one, the other two from
  // this one.
  EXPECT_EQ(c.port.questions,
            (QStringList{"Не все позиции выбраны, продолжить?", "Не все позиции выбраны, продолжить?",
                         "Текущий заказ содержит записи, ок - добавить, no - создать новый заказ"}));
  // Still one line, but P4 has given way to P3, whose sum is 3 times 5,00.
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 1);
  EXPECT_DOUBLE_EQ(db.scalar("SELECT summ FROM ordernow WHERE code = 'P3' AND quantity = 3").toDouble(), 15.0);
  // Yes twice: added beside what is there.
  c.port.answers = {true, true};
  EXPECT_TRUE(LoadIntoCurrentOrder(c.ctx));
  // The load list survives being copied, so the same line goes in again, beside the first and not
  // merged with it.
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow WHERE code = 'P3'"), 2);
}

// Barcodes of the reject list are texts exactly as in the file, in the
// list and in its export read back by xlrd.
TEST_F(Loading, RejectBarcodesStayAsWritten) {
  // As numbers these would change: the first would lose its leading zeros, and the second is too
  // large for a signed 64-bit integer and has more digits than a double can hold.
  load({"X1;Зеленка;0012345678905;3", "X2;Йод;12345678901234567890;1"});
  EXPECT_EQ(rejected(), (QStringList{"Зеленка/0012345678905=3", "Йод/12345678901234567890=1"}));
  c.port.saveChoices = {{true, c.work("rejects.xls"), 1}};
  ASSERT_TRUE(ExportRejectList(c.ctx));
  const QJsonArray rows = xlsRows(readExport(c.work("rejects.xls")));
  // The header and two rejects; the header row is passed over below.
  ASSERT_EQ(rows.size(), 3);
  for (const auto& [row, want] : {std::pair{1, QStringList{"Зеленка", "0012345678905", "3"}},
                                  std::pair{2, QStringList{"Йод", "12345678901234567890", "1"}}}) {
    QStringList cells;
    for (const QJsonValue& cell : rows[row].toArray()) {
      EXPECT_EQ(cell["type"].toString(), "text");
      cells << cell["value"].toString();
    }
    EXPECT_EQ(cells, want);
  }
}

TEST_F(Loading, RejectAndNoBarcodeListsExportToXls) {
  load({"X1;Чужое;" + kNone + ";3", "X2;Неизвестно;;6"});
  // The answers are used in the order of the exports. The first path has no extension, and the
  // file is read back below as rejects.xls, so the export must add it.
  c.port.saveChoices = {{true, c.work("rejects"), 1}, {true, c.work("noean.xls"), 1}};
  ASSERT_TRUE(ExportRejectList(c.ctx));
  ASSERT_TRUE(ExportNoEanList(c.ctx));
  const XlsSheet rejects = readXlsSheet(c.work("rejects.xls"));
  ASSERT_EQ(rejects.rows.size(), 2u);
  EXPECT_EQ(rejects.rows[0], (QStringList{"Наименование", "ШтрихКод", "Количество"}));
  EXPECT_EQ(rejects.rows[1], (QStringList{"Чужое", kNone, "3"}));
  const XlsSheet noEan = readXlsSheet(c.work("noean.xls"));
  ASSERT_EQ(noEan.rows.size(), 2u);
  EXPECT_EQ(noEan.rows[1], (QStringList{"Неизвестно", "6"}));
  // Nothing for an empty list.
  load({"P3;Бинт;;3"});
  EXPECT_FALSE(ExportRejectList(c.ctx));
}

// Blank lines of the pharmacy's file are skipped; a device or a folder
// chosen by mistake is refused before anything is read.
TEST_F(Loading, BlankLinesAreSkippedAndDevicesRefused) {
  load({"P3;Бинт;;2", "", "   ", "P4;Йод;;1", ""});
  EXPECT_EQ(loaded(), (QStringList{"P3=2", "P4=1"}));
  for (const QString& path : {QString("/dev/zero"), c.root()}) {
    try {
      LoadOrderFromFile(db, path);
      // Records the failure without leaving the test, so the second path is tried too.
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.text().contains("не является обычным файлом")) << e.text().toStdString();
    }
  }
  // The refused files must leave the earlier load as it was.
  EXPECT_EQ(loaded(), (QStringList{"P3=2", "P4=1"}));
}
