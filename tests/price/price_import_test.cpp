// Unpacking the price file and loading the price text into table price.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "PriceFixture.h"
#include "database/ConfigRow.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Text.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Tests the path from a supplier's packed price file to the rows of table price: inflating the
// stream, decoding the text, working out the two prices and writing the rows. A test sets the
// discount and margin first, since the finished price texts are stored in the table, then writes a
// file into the client's work folder, runs the import and reads back rows, messages and progress.
// Bad content makes an import return false, leave one message and keep the old list, while a file
// that is absent throws OperationError. The broken files come from one shared builder, so
// unpacking to disk and loading straight from the stream face the same damage.
struct PriceRow {
  QString price;
  double pricebs = 0;
  QVariant priceInPharmacy;
};

// Returns the row written first, or a default row when the table is empty, so a caller sees an
// empty price rather than a crash. The pharmacy price stays a QVariant because a null must remain
// distinct from an empty text.
PriceRow firstRow(TestClient& c) {
  Statement st = c.ctx.db.prepare(QStringLiteral("SELECT price, pricebs, price_in_pharmacy FROM price ORDER BY rowid"));
  if (!st.next()) return {};
  return {st.text(0), st.real(1), st.value(2)};
}

// A named case of bad input. The limit defaults to the normal maximum, so just the case about
// length has to give its own.
struct BrokenFile {
  const char* what;
  QByteArray bytes;
  qint64 limit = kMaxPriceTextSize;
};

// The ways a price file of `lines` lines comes broken: damaged or cut in
// the middle, without its checksum or with a wrong one, empty, or no stream
// at all.
std::vector<BrokenFile> brokenPriceFiles(int lines) {
  const QByteArray text = GeneratePriceText(lines, 3);
  const QByteArray packed = CompressPriceText(text);
  QByteArray damaged = packed;
  // XOR with a nonzero value changes each of the 16 bytes for certain, whereas overwriting them
  // with a constant could leave some as they were.
  for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = char(damaged[i] ^ 0x5A);
  QByteArray badChecksum = packed;
  // Flips one bit in the last of the four checksum bytes. The packed data before it stays intact,
  // so only comparing the checksum can reject this file.
  badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 1);
  return {
      {"damaged in the middle", damaged},
      {"truncated in the middle", packed.left(packed.size() / 2)},
      {"checksum missing", packed.left(packed.size() - 4)},
      {"checksum wrong", badChecksum},
      {"empty file", QByteArray()},
      {"not compressed at all", GeneratePriceText(10)},
      {"longer than the limit once inflated", packed, text.size() / 2},
  };
}

}  // namespace

// ------------------------------------------------------------------ price rules

TEST(PriceRules, DiscountAndMarginGiveTheTwoPriceTexts) {
  // One file price with the settings it is loaded under and the three columns expected. pricebs
  // stays the supplier's price before the discount: 12.5 at -10 percent gives price 11,25 but
  // pricebs 12.5.
  struct Case {
    const char* filePrice;
    // QVariant rather than double, so that a case can store a null or a text as the setting.
    QVariant discount, margin;
    const char* price;
    double pricebs;
    const char* inPharmacy;  // nullptr: null
  };
  // Worked through for the last row: 99.99 plus 10 percent is 109.989, written 109,99. A margin of
  // 0 adds nothing, but it still fills the pharmacy price, and the raise to a whole number makes
  // that 110,00. Only a margin of -1 leaves the column null.
  const Case cases[] = {
      {"12.5", 0.0, -1.0, "12,50", 12.5, nullptr},
      {"12.5", -10.0, -1.0, "11,25", 12.5, nullptr},
      {"12,5", 10.0, -1.0, "13,75", 12.5, nullptr},         // a comma in the file, a positive discount
      {"12.5", -10.0, 25.0, "11,25", 12.5, "15,00"},        // 14.0625 -> 14,06 -> raised to 15
      {"10,00", 0.0, 20.0, "10,00", 10.0, "12,00"},         // a whole result is not raised
      {"10", 0.0, QVariant(), "10,00", 10.0, "10,00"},      // a null margin counts as 0
      {"9.99", QVariant(), -1.0, "9,99", 9.99, nullptr},    // a null discount counts as 0
      {"1.045", 0.0, -1.0, "1,05", 1.045, nullptr},         // a half is rounded away from zero
      {"12.5", QStringLiteral("-2,5"), -1.0, "12,19", 12.5, nullptr},  // 12.1875; a discount stored as text
      {"99.99", 10.0, 0.0, "109,99", 99.99, "110,00"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.filePrice) + " discount " + k.discount.toString().toStdString() + " margin " +
                 k.margin.toString().toStdString());
    // A new client for each case keeps the settings and messages of one case out of the next.
    TestClient c;
    setPricing(c, k.discount, k.margin);
    Product p;
    p.price = QString::fromLatin1(k.filePrice);
    ASSERT_TRUE(importProducts(c, {p})) << c.port.messages.join(u'|').toStdString();
    const PriceRow row = firstRow(c);
    EXPECT_EQ(row.price, QString::fromUtf8(k.price));
    EXPECT_DOUBLE_EQ(row.pricebs, k.pricebs);
    // A null QVariant also turns into an empty text, so the case without a pharmacy price checks
    // isNull instead of comparing texts.
    if (k.inPharmacy) EXPECT_EQ(row.priceInPharmacy.toString(), QString::fromUtf8(k.inPharmacy));
    else EXPECT_TRUE(row.priceInPharmacy.isNull()) << row.priceInPharmacy.toString().toStdString();
  }
}

// A margin of -1 is a switch and not a percentage: taken as minus one percent, the price of 100
// would have given a pharmacy price of 99,00.
TEST(PriceRules, MarginMinusOneLeavesEveryPharmacyPriceNull) {
  TestClient c;
  setPricing(c, 0.0, -1.0);
  Product a, b;
  // The default product has code 1001, so the second one gets a code of its own.
  b.code = QStringLiteral("1002");
  b.price = QStringLiteral("100");
  ASSERT_TRUE(importProducts(c, {a, b}));
  EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM price WHERE price_in_pharmacy IS NULL")).toInt(), 2);
}

TEST(PriceRules, TwoDecimalsRoundsTheDecimalHalvesAwayFromZero) {
  // The doubles nearest to these halves lie just below them; the price is
  // the decimal number the supplier wrote.
  struct Case { double v; const char* want; };
  // The large values show where the digits end: 1234567.5 keeps seven digits and comes out as
  // 1234568,00, while 10000000, which needs eight, is written in exponent form.
  const Case cases[] = {
      {1.045, "1,05"}, {2.675, "2,68"},  {1.005, "1,01"},   {0.285, "0,29"}, {-1.045, "-1,05"},
      {9.995, "10,00"}, {1.0449, "1,04"}, {4.035, "4,04"}, {1234567.5, "1234568,00"}, {10000000, "1E7"},
  };
  for (const Case& k : cases) EXPECT_EQ(formatTwoDecimals(k.v), QString::fromUtf8(k.want)) << k.v;
}

// Rounding goes towards plus infinity, not away from zero: 14.06 becomes 15, but -12.5 becomes
// -12. A value that is already whole stays as it is. The results are whole numbers a double holds
// exactly, so comparing with EXPECT_EQ is sound.
TEST(PriceRules, RoundUpToWhole) {
  struct Case { double v, want; };
  const Case cases[] = {{12.01, 13}, {12, 12}, {14.06, 15}, {0, 0}, {0.001, 1}, {-12.5, -12}, {99999.99, 100000}};
  for (const Case& k : cases) EXPECT_EQ(RoundUpToWhole(k.v), k.want) << k.v;
}

// ------------------------------------------------------------------ loading

TEST(PriceImport, StoresTheFieldsAsGivenAndIgnoresFieldsAfterTheTwentieth) {
  TestClient c;
  setPricing(c, 0.0, -1.0);
  Product p;
  p.code = QStringLiteral("A-77");
  p.name = QStringLiteral("Но-шпа таб. 40мг №20");
  // The apostrophes are dropped on loading, so the row is expected to hold OBriens Lab.
  p.producer = QStringLiteral("O'Brien's Lab");
  // The word True has to arrive as the integer 1.
  p.jv = QStringLiteral("True");
  p.limit = QStringLiteral("5");
  p.gr = QStringLiteral("12");
  p.dopinfo = QString();  // an empty field between two separators
  p.mnn = QStringLiteral("Дротаверин");
  p.mark = QStringLiteral("1");
  QStringList fields = p.fields();
  // Five more fields after the product's twenty. They include an empty one and a number, which
  // would show up in the row if the columns were filled from the wrong end.
  fields << QStringLiteral("x") << QStringLiteral("y") << QString() << QStringLiteral("z") << QStringLiteral("25");
  ASSERT_EQ(fields.size(), 25);
  writePriceText(c, {fields.join(u';')});
  ASSERT_TRUE(ImportPriceFile(c.ctx)) << c.port.messages.join(u'|').toStdString();
  EXPECT_TRUE(c.port.messages.isEmpty());

  // text() reads the integer 1 and the text 1 alike, so typeof is asked as well to prove that jv
  // and limit are stored as integers.
  Statement st = c.ctx.db.prepare(QStringLiteral(
      "SELECT name, code, pack, ExpirationDate, producer, balance, prepacking, prn, jv, \"limit\", gr, dag, "
      "dopinfo, stock, EAN, Cold, mnn, mark, deficit, typeof(jv), typeof(\"limit\") FROM price"));
  ASSERT_TRUE(st.next());
  // The order follows the SELECT list above, not the order of the fields in the file; a column
  // added there needs its value at the same place here.
  const QStringList want = {p.name,  p.code, p.pack, p.expiration, QStringLiteral("OBriens Lab"), p.balance,
                            p.prepacking, p.prn, QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("12"),
                            p.dag, QString(), p.stock, p.ean, p.cold, p.mnn, QStringLiteral("1"),
                            QStringLiteral("0"), QStringLiteral("integer"), QStringLiteral("integer")};
  for (int i = 0; i < int(want.size()); ++i) EXPECT_EQ(st.text(i), want[i]) << "column " << i;
  // One line must give one row, with nothing made out of the additional fields.
  EXPECT_FALSE(st.next());
}

TEST(PriceImport, ReadsEveryLineEndAndByteOrderMark) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  Product a, b, d;
  a.code = QStringLiteral("1");
  b.code = QStringLiteral("2");
  d.code = QStringLiteral("3");
  // Ё lies outside the unbroken run of Cyrillic letters in Windows-1251 and in Unicode, so a
  // decoder that handles just that run would spoil this name.
  a.name = QStringLiteral("Ёлочный бальзам");
  // Each line ends differently, the last with a lone CR, so one text covers the three line ends in
  // a single load.
  const QString text = a.line() + QStringLiteral("\r\n") + b.line() + u'\n' + d.line() + u'\r';
  QByteArray utf16 = "\xFF\xFE";
  // The code units are copied in the machine's own byte order, which agrees with the FF FE mark on
  // a little-endian machine. The length is passed because the bytes contain zeros, at which a
  // plain C string would end.
  utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  const Case cases[] = {
      {"1251, CR LF / LF / CR", encode1251(text)},
      {"1251 with blank lines", encode1251(a.line() + QStringLiteral("\r\n\r\n") + b.line() + QStringLiteral("\r\n") + d.line() + QStringLiteral("\r\n\r\n"))},
      {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
      {"UTF-16LE with BOM", utf16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c;
    writeFile(c.work(QStringLiteral("Price.txt")), k.bytes);
    ASSERT_TRUE(ImportPriceFile(c.ctx)) << c.port.messages.join(u'|').toStdString();
    // Exactly three codes: a CR LF counted as two line ends, or a blank line taken for a product,
    // would change the list or fail the import.
    EXPECT_EQ(priceCodes(c), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT name FROM price WHERE code = '1'")).toString(), a.name);
  }
}

// An empty text, or one that is only a byte-order mark, gives an empty list
// (the sanitizer run checks that no search is made in the empty buffer).
TEST(PriceImport, EmptyTextGivesEmptyTableWithoutMessage) {
  for (const QByteArray& text : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE")}) {
    TestClient c;
    // Loading a product first makes the later count of 0 mean that the old list was removed, not
    // that the table had been empty from the start.
    ASSERT_TRUE(importProducts(c, {Product{}}));
    writeFile(c.work(QStringLiteral("Price.txt")), text);
    bool refreshed = false;
    EXPECT_TRUE(ImportPriceFile(c.ctx, [&] { refreshed = true; })) << text.toHex().toStdString();
    EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM price")).toInt(), 0);
    EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join(u'|').toStdString();
    EXPECT_TRUE(refreshed);
  }
}

// The message is the code of the failing line where it has one. A line without a code, or with
// only blanks for it, is named by its number, here 2, as it stands between two good lines.
TEST(PriceImport, BadLineKeepsThePreviousListWholeAndNamesTheLine) {
  Product good1, good2, bad;
  good1.code = QStringLiteral("501");
  good2.code = QStringLiteral("503");
  bad.code = QStringLiteral("502");
  // Cuts a product's line after the given number of fields; 19 is one short of the twenty a line
  // needs.
  auto withFields = [](const Product& p, int count) { return QStringList(p.fields().mid(0, count)).join(u';'); };
  Product badPrice = bad, badLimit = bad, badFlag = bad;
  badPrice.price = QStringLiteral("12.5.1");
  badLimit.limit = QStringLiteral("пять");
  badFlag.mark = QStringLiteral("да");
  struct Case {
    const char* what;
    QString middleLine;
    QVariant discount;
    QString message;
  };
  const Case cases[] = {
      {"19 fields", withFields(bad, 19), 0.0, QStringLiteral("502")},
      {"price is no number", badPrice.line(), 0.0, QStringLiteral("502")},
      {"limit is no integer", badLimit.line(), 0.0, QStringLiteral("502")},
      {"mark is no integer", badFlag.line(), 0.0, QStringLiteral("502")},
      {"no code at all", QStringLiteral("мусор"), 0.0, priceLineFailureText(2)},
      {"blank code", withFields([&] { Product p = bad; p.code = QStringLiteral("  "); return p; }(), 5), 0.0,
       priceLineFailureText(2)},
      // The discount is no number: the first line is the one that fails.
      {"discount is no number", bad.line(), QStringLiteral("abc"), QStringLiteral("501")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c;
    Product old1, old2;
    old1.code = QStringLiteral("OLD1");
    old2.code = QStringLiteral("OLD2");
    ASSERT_TRUE(importProducts(c, {old1, old2}));
    // Set only after the old list is loaded. A discount that is no number would otherwise make
    // that first import fail too.
    setConfigValue(c.ctx.db, QStringLiteral("Discount"), k.discount);

    // A good line comes before the bad one, so the import has something to take back when it
    // stops.
    writePriceText(c, {good1.line(), k.middleLine, good2.line()});
    int refreshed = 0;
    EXPECT_FALSE(ImportPriceFile(c.ctx, [&] { ++refreshed; }));
    EXPECT_EQ(c.port.messages, QStringList{k.message});
    EXPECT_EQ(priceCodes(c), (QStringList{QStringLiteral("OLD1"), QStringLiteral("OLD2")}));
    EXPECT_FALSE(c.ctx.db.inTransaction());
    // The price text is removed after a failed import as well.
    EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("Price.txt"))));
    EXPECT_EQ(c.port.progress, 0);
    // The callback runs once even though the import failed, so a caller can rely on it for
    // refreshing what it shows.
    EXPECT_EQ(refreshed, 1);
  }
}

// The lines are read and made ready beside the writing, a thousand or so at
// a time: a bad line anywhere, at the edge of such a stretch too, still
// stops the whole list and is the one named.
TEST(PriceImport, BadLineFarIntoALongListStopsItWhole) {
  // Skipping empty parts drops the empty piece a closing CR LF would leave, so the list size
  // equals the number of products.
  const QStringList good = decode1251(GeneratePriceText(6000)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(good.size(), 6000);
  Product bad;
  bad.code = QStringLiteral("BAD");
  bad.price = QStringLiteral("двенадцать");
  // Positions count from 0. With stretches of 1024 lines, 1023 is the last line of the first
  // stretch and 1024 the first of the second; 0 is the very start, and 6000 equals the list's
  // size, so the line is appended at the end.
  for (int at : {0, 1023, 1024, 1025, 4097, 6000}) {
    SCOPED_TRACE(at);
    TestClient c;
    Product old;
    old.code = QStringLiteral("OLD");
    ASSERT_TRUE(importProducts(c, {old}));
    QStringList lines = good;
    lines.insert(at, bad.line());
    writePriceText(c, lines);
    EXPECT_FALSE(ImportPriceFile(c.ctx));
    EXPECT_EQ(c.port.messages, QStringList{QStringLiteral("BAD")});
    EXPECT_EQ(priceCodes(c), QStringList{QStringLiteral("OLD")});
    EXPECT_FALSE(c.ctx.db.inTransaction());
  }
}

// The hand-made table has just three columns. The import must bring the table to the present
// layout rather than fail on a column it lacks.
TEST(PriceImport, ReplacesAPriceTableOfAnOlderLayout) {
  TestClient c;
  c.ctx.db.exec(QStringLiteral("DROP TABLE price"));
  c.ctx.db.exec(QStringLiteral("CREATE TABLE price (code char(20), name char(250), price char(20))"));
  ASSERT_TRUE(importProducts(c, {Product{}}));
  EXPECT_TRUE(c.ctx.db.hasColumn(QStringLiteral("price"), QStringLiteral("deficit")));
  EXPECT_EQ(priceCodes(c), QStringList{QStringLiteral("1001")});
}

// The bar runs over the file's bytes as the lines are written (no pass
// over the text counts them first), up to the whole file, then back to 0.
TEST(PriceImport, ProgressRunsOverTheFileAndEndsAtZero) {
  // Records every position reported and still passes it to the base class.
  struct Port : HeadlessPort {
    std::vector<qint64> steps;
    void setProgress(qint64 position) override {
      HeadlessPort::setProgress(position);
      steps.push_back(position);
    }
  };
  TestClient c;
  Port port;
  c.ctx.port = &port;
  const QByteArray text = GeneratePriceText(9000);
  writeFile(c.work(QStringLiteral("Price.txt")), text);
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  // The maximum is the file's size in bytes, not its number of lines.
  EXPECT_EQ(port.progressMax, text.size());
  // Three steps are the least that show movement: one on the way, the full size and the closing 0.
  // The assertion also guards the back() calls below, which are undefined on an empty vector.
  ASSERT_GE(port.steps.size(), 3u);
  EXPECT_EQ(port.steps.back(), 0);
  // The closing 0 has to go before the order is checked, as it would make a rising series look
  // unsorted.
  port.steps.pop_back();
  EXPECT_TRUE(std::is_sorted(port.steps.begin(), port.steps.end()));
  EXPECT_EQ(port.steps.back(), text.size());
  EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM price")).toInt(), 9000);
}

// Whatever the window's event processing runs (timers, the status pass's
// calls) must never find the new list half written in an open transaction.
TEST(PriceImport, ProcessesNoEventsWhileTheListIsHalfWritten) {
  struct Port : HeadlessPort {
    Database* db = nullptr;
    int inTransaction = 0;
    // Adds 1 for a call made while a transaction is open and 0 otherwise, so the sum stays 0
    // whether events are processed outside the transaction or not at all.
    void processEvents() override { inTransaction += db->inTransaction(); }
  };
  TestClient c;
  Port port;
  // Must be set before the import starts, since processEvents uses the pointer without checking
  // it.
  port.db = &c.ctx.db;
  c.ctx.port = &port;
  writeFile(c.work(QStringLiteral("Price.txt")), GeneratePriceText(9000));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  EXPECT_EQ(port.inTransaction, 0);
}

// Unlike a bad line, which gives false and a message, an absent Price.txt is reported by an
// exception.
TEST(PriceImport, MissingTextIsAnErrorForTheCaller) {
  TestClient c;
  EXPECT_THROW(ImportPriceFile(c.ctx), OperationError);
}

// ------------------------------------------------------------------ unpacking

TEST(PriceUnpack, InflatesTheSuppliersStreamByteForByte) {
  TestClient c;
  // Larger than the inflater's buffers, so the stream crosses many chunks.
  const QByteArray text = GeneratePriceText(20000, 7);
  ASSERT_GT(text.size(), 2 * 1024 * 1024);
  writeFile(c.work(QStringLiteral("Price.abs")), CompressPriceText(text, 9));
  // The old file is 5000 bytes longer than the new text. If it were written over without being
  // cut, the leftover tail would make the comparison fail.
  writeFile(c.work(QStringLiteral("Price.txt")), QByteArray(text.size() + 5000, 'x'));  // overwritten
  UnpackPriceFile(c.work(QStringLiteral("Price.abs")), c.work(QStringLiteral("Price.txt")), &c.port);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(readFile(c.work(QStringLiteral("Price.txt"))) == text);
}

TEST(PriceUnpack, DamagedOrTruncatedFileIsAnErrorAndLeavesNoText) {
  for (const BrokenFile& k : brokenPriceFiles(3000)) {
    SCOPED_TRACE(k.what);
    TestClient c;
    writeFile(c.work(QStringLiteral("Price.abs")), k.bytes);
    // The null port shows that unpacking works without anyone to report progress to.
    EXPECT_THROW(
        UnpackPriceFile(c.work(QStringLiteral("Price.abs")), c.work(QStringLiteral("Price.txt")), nullptr, k.limit),
        OperationError);
    EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("Price.txt"))));
  }
  TestClient c;
  EXPECT_THROW(UnpackPriceFile(c.work(QStringLiteral("missing.abs")), c.work(QStringLiteral("Price.txt"))),
               OperationError);
}

TEST(PriceUnpack, TextLongerThanTheLimitIsRefusedAndLeavesNoText) {
  // Three megabytes of blanks pack into a few kilobytes: the shape of a
  // file made to fill the disk.
  const QByteArray text(3 << 20, ' ');
  const QByteArray packed = CompressPriceText(text, 9);
  // Confirms that the packed size says little about the inflated one: under 65536 bytes here for a
  // text of 3145728. The limit therefore has to be held against the inflated bytes.
  ASSERT_LT(packed.size(), 64 * 1024);
  struct Case {
    qint64 limit;
    bool accepted;
  };
  // The limit is inclusive: a text of exactly that size is accepted, while a limit one byte
  // smaller refuses it.
  for (const Case& k : {Case{1 << 20, false}, Case{text.size() - 1, false}, Case{text.size(), true}}) {
    SCOPED_TRACE(k.limit);
    TestClient c;
    writeFile(c.work(QStringLiteral("Price.abs")), packed);
    auto unpack = [&] {
      UnpackPriceFile(c.work(QStringLiteral("Price.abs")), c.work(QStringLiteral("Price.txt")), nullptr, k.limit);
    };
    if (k.accepted) {
      unpack();
      EXPECT_EQ(QFileInfo(c.work(QStringLiteral("Price.txt"))).size(), text.size());
    } else {
      EXPECT_THROW(unpack(), OperationError);
      // Whatever was written before the limit was reached must not stay behind as a shortened
      // price text.
      EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("Price.txt"))));
    }
  }
}

// The price file loaded as it is inflated gives the rows the inflated text
// gives, writes no price text on the way, and leaves the order loading's
// indexes built once the work beside is done.
TEST(PricePackedImport, LoadsWhatTheTextLoadsAndBuildsTheIndexesBeside) {
  const QByteArray text = GeneratePriceText(20000, 7);
  // Reads the rows in the order they were written, so a list loaded with the right rows in the
  // wrong order counts as different too.
  auto rows = [](TestClient& c) {
    QStringList out;
    Statement st = c.ctx.db.prepare(QStringLiteral(
        "SELECT name, code, producer, price, price_in_pharmacy, pricebs, jv, \"limit\", mark FROM price ORDER BY rowid"));
    while (st.next()) {
      QStringList row;
      for (int i = 0; i < 9; ++i) row << st.value(i).toString();
      out << row.join(u';');
    }
    return out;
  };
  TestClient plain;
  setPricing(plain, -5.0, 25.0);
  writeFile(plain.work(QStringLiteral("Price.txt")), text);
  ASSERT_TRUE(ImportPriceFile(plain.ctx));

  TestClient packed;
  // The same discount and margin as for the plain client; the calculated price columns are
  // compared as well and would differ otherwise.
  setPricing(packed, -5.0, 25.0);
  const QString abs = packed.work(QStringLiteral("Price.abs"));
  writeFile(abs, CompressPriceText(text, 9));
  bool after = false;
  ASSERT_TRUE(ImportPackedPriceFile(packed.ctx, abs, [&] { after = true; }))
      << packed.port.messages.join(u'|').toStdString();
  EXPECT_TRUE(after);
  EXPECT_TRUE(packed.port.messages.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(packed.work(QStringLiteral("Price.txt"))));
  // Here progress is measured in bytes of the packed file, not of the inflated text.
  EXPECT_EQ(packed.port.progressMax, QFileInfo(abs).size());
  EXPECT_EQ(packed.port.progress, 0);
  EXPECT_TRUE(rows(packed) == rows(plain));

  for (TestClient* c : {&plain, &packed}) {
    // The indexes are built beside the import and may not exist yet when it returns, so the query
    // has to wait for that work.
    c->ctx.db.waitBeside();
    // The names are sorted in the inner query so that the joined text does not depend on the order
    // in which the indexes were created.
    EXPECT_EQ(c->ctx.db.scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                                               "WHERE type = 'index' AND tbl_name = 'price' COLLATE NOCASE ORDER BY name)"))
                  .toString(),
              QStringLiteral("price_code,price_ean,price_name"));
  }
}

// Once the work beside is done, every page of the log, the last index's
// too, has reached the database file: the file alone, without its log,
// holds the new list and its three indexes. (Nothing reads the list
// meanwhile here: a reader of an older state would keep the copy from
// passing it, and the log from being emptied until later.)
TEST(PricePackedImport, TheWorkBesideLeavesTheListAndItsIndexesInTheFile) {
  TestClient c;
  setPricing(c, -5.0, 25.0);
  // An earlier list and its indexes, so that the new one replaces them.
  writeFile(c.work(QStringLiteral("Price.txt")), GeneratePriceText(3000, 3));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  c.ctx.db.waitBeside();
  const QString abs = c.work(QStringLiteral("Price.abs"));
  writeFile(abs, CompressPriceText(GeneratePriceText(20000, 7), 9));
  ASSERT_TRUE(ImportPackedPriceFile(c.ctx, abs)) << c.port.messages.join(u'|').toStdString();
  c.ctx.db.waitBeside();
  const QString alone = c.work(QStringLiteral("alone.abs"));
  ASSERT_TRUE(QFile::copy(c.ctx.db.path(), alone));
  Database copy;
  copy.open(alone, false);
  EXPECT_EQ(copy.scalar(QStringLiteral("SELECT count(*) FROM price")).toInt(), 20000);
  EXPECT_EQ(copy.scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = "
                                       "'index' AND tbl_name = 'price' COLLATE NOCASE ORDER BY name)"))
                .toString(),
            QStringLiteral("price_code,price_ean,price_name"));
  EXPECT_EQ(copy.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// A damaged price file, one that inflates past the limit, or one that
// cannot be opened loads nothing and keeps the previous list whole.
TEST(PricePackedImport, DamagedOrOverlongFileKeepsThePreviousList) {
  // In a list of 30000 lines the damage lies deep in the stream, behind good lines the load may
  // already have handled, so keeping the old list is put to a real test.
  for (const BrokenFile& k : brokenPriceFiles(30000)) {
    SCOPED_TRACE(k.what);
    TestClient c;
    // The previous list is inserted directly, so the message checked below can come only from the
    // packed import.
    c.ctx.db.exec(QStringLiteral("INSERT INTO price (code, name) VALUES ('7', 'kept')"));
    const QString abs = c.work(QStringLiteral("Price.abs"));
    writeFile(abs, k.bytes);
    EXPECT_FALSE(ImportPackedPriceFile(c.ctx, abs, {}, k.limit));
    // Must stop the test when there is no message, as messages[0] is read next.
    ASSERT_EQ(c.port.messages.size(), 1);
    // Only the beginning is compared; the reason after the colon may differ from one kind of
    // damage to another.
    EXPECT_TRUE(c.port.messages[0].startsWith(QStringLiteral("Файл прайс-листа \"Price.abs\" поврежден: ")))
        << c.port.messages[0].toStdString();
    EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT group_concat(name) FROM price")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(c.port.progress, 0);
  }
  TestClient c;
  // A file that is absent throws, whereas a damaged one returns false with a message.
  EXPECT_THROW(ImportPackedPriceFile(c.ctx, c.work(QStringLiteral("missing.abs"))), OperationError);
}

// A line past the bound of a price line (a run of one letter without end,
// or after good lines) is refused as soon as it passes the bound, packed
// or not, and the previous list stays whole.
TEST(PriceLongLine, RefusedAndThePreviousListKept) {
  const QByteArray good = GeneratePriceText(3);
  const struct {
    const char* what;
    QByteArray text;
    int line;
  } cases[] = {
      {"one letter without end", QByteArray(8 << 20, 'A'), 1},
      {"after good lines", good + QByteArray(3 << 20, ';') + "\r\n", 4},
  };
  for (const auto& k : cases) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (packed ? ", packed" : ", plain"));
      TestClient c;
      c.ctx.db.exec(QStringLiteral("INSERT INTO price (code, name) VALUES ('7', 'kept')"));
      bool ok = true;
      if (packed) {
        const QString abs = c.work(QStringLiteral("Price.abs"));
        writeFile(abs, CompressPriceText(k.text));
        ok = ImportPackedPriceFile(c.ctx, abs);
      } else {
        writeFile(c.work(QStringLiteral("Price.txt")), k.text);
        ok = ImportPriceFile(c.ctx);
      }
      EXPECT_FALSE(ok);
      ASSERT_EQ(c.port.messages.size(), 1);
      EXPECT_EQ(c.port.messages[0],
                QStringLiteral("Прайс-лист не загружен: строка %1 длиннее 1048576 байт: файл поврежден или это не текстовый файл")
                    .arg(k.line));
      EXPECT_EQ(c.ctx.db.scalar(QStringLiteral("SELECT group_concat(name) FROM price")).toString(), QStringLiteral("kept"));
    }
  }
}

TEST(PriceGenerator, SampleListLoadsWithEveryCase) {
  TestClient c;
  setPricing(c, -5.0, 25.0);
  writeFile(c.work(QStringLiteral("Price.abs")), CompressPriceText(GeneratePriceText(500)));
  UnpackPriceFile(c.work(QStringLiteral("Price.abs")), c.work(QStringLiteral("Price.txt")));
  ASSERT_TRUE(ImportPriceFile(c.ctx)) << c.port.messages.join(u'|').toStdString();
  // Counts the rows that meet an SQL condition; the condition 1 holds for every row and so gives
  // the size of the list.
  auto count = [&](const char* where) {
    return c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM price WHERE ") + QString::fromUtf8(where)).toInt();
  };
  EXPECT_EQ(count("1"), 500);
  // 12.5 less 5 percent is 11.875, written 11,88. A margin of 25 percent brings it to just under
  // 15, which is raised to 15,00.
  EXPECT_EQ(count("code = '100001' AND price = '11,88' AND price_in_pharmacy = '15,00'"), 1);  // 12.5 -5 %
  // Each condition stands for a kind of row the sample list must contain. An empty mark in these
  // columns is a single blank, which is why they are compared with ' ' and not with an empty text.
  for (const char* where : {"dopinfo <> ' ' AND stock = ' '", "Cold <> ' '", "stock <> ' '",
                            "dopinfo <> ' ' AND stock <> ' '", "deficit = 1 AND mark = 0", "mark = 1 AND deficit = 0",
                            "deficit = 1 AND mark = 1", "jv = 1", "\"limit\" > 0", "mnn = 'Не имеется'",
                            "producer = 'OBriens Lab'", "gr = '12'"})
    EXPECT_GT(count(where), 0) << where;
}
