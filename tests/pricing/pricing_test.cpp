// Retail prices of an invoice: the pricing types, the vital-drug caps with
// their inclusive price bands, the pharmacy's own bands, the rounding, one
// transaction per "Расценить", and the corrections of single lines.
#include <gtest/gtest.h>

#include "invoices/InvoiceKit.h"
#include "core/Formats.h"
#include "invoices/InvoiceImport.h"
#include "pricing/RetailPricing.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Prices {
  QString pm0 = "90.91", pmn = "100.00", ps0 = "100.00", psn = "110.00";
  QString vital = "0";
  QString quantity = "2";
};

class Pricing : public ::testing::Test {
 protected:
  TestClient c;
  PricingSettings s;
  int nextCode = 0;

  void SetUp() override {
    s.rounding = 0;
    s.priceType = 0;
    s.percent = 20;
    s.jvType = 3;
    s.jvAuto = true;
    s.regional50 = 25;
    s.regional500 = 25;
    s.regionalOver500 = 25;
  }
  Database& db() { return c.ctx.db; }

  // Imports an invoice of the given lines; returns their codes.
  QStringList invoice(const QList<Prices>& lines, const QString& doc = "Н-1") {
    QStringList text, codes;
    for (const Prices& p : lines) {
      const QString code = QString::number(1000 + ++nextCode);
      codes << code;
      text << invoiceLine({{1, doc}, {2, code}, {4, "Товар " + code}, {6, p.psn}, {7, p.quantity}, {14, p.vital},
                           {15, p.pmn}, {16, p.pm0}, {17, p.ps0}});
    }
    writeFile(c.work("in.500"), invoiceFile(text));
    const BillImportResult r = ImportBillFile(c.ctx, c.work("in.500"));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    return codes;
  }
  QVariant stored(const QString& code, const char* column, const QString& doc = "Н-1") {
    return scalar(db(), QStringLiteral("SELECT %1 FROM margin WHERE doc = ?1 AND code = ?2").arg(column), {doc, code});
  }
  // The number of the line that carries a code.
  qint64 line(const QString& code, const QString& doc = "Н-1") {
    return scalar(db(), "SELECT line FROM Bills WHERE doc = ?1 AND code = ?2", {doc, code}).toLongLong();
  }
  double price(const QString& code) { return stored(code, "price").toDouble(); }
  double percent(const QString& code) { return stored(code, "percent").toDouble(); }
};

}  // namespace

TEST(RoundPrice, HalvesAwayFromZeroOrTruncated) {
  const struct {
    double x;
    int factor;
    bool truncate;
    double expected;
  } cases[] = {
      {123.456, 100, false, 123.46}, {123.454, 100, false, 123.45}, {123.459, 100, true, 123.45},
      {123.46, 10, false, 123.5},    {123.49, 10, true, 123.4},     {123.5, 1, false, 124},
      {123.99, 1, true, 123},        {-2.5, 1, false, -3},          {-2.46, 10, false, -2.5},
      {0.005, 100, false, 0.01},     {130, 100, true, 130},
  };
  for (const auto& k : cases)
    EXPECT_DOUBLE_EQ(RoundPrice(k.x, k.factor, k.truncate), k.expected) << k.x << " f" << k.factor;
  // The double's own fractional part decides: 123.455 lies just below .455.
  EXPECT_DOUBLE_EQ(RoundPrice(123.455, 100, false), 123.45);
  EXPECT_EQ(roundingFactor(0), 100);
  EXPECT_EQ(roundingFactor(1), 10);
  EXPECT_EQ(roundingFactor(2), 1);
  EXPECT_EQ(roundingFactor(-1), 0);
}

TEST_F(Pricing, PricingTypesOnVitalAndOtherLines) {
  const struct {
    int type;
    bool vital;
    double margin, price;
  } cases[] = {
      // PM0 90.91, PMn 100, PS0 100, PSn 110, percent 20 (below the cap 25)
      {0, true, 20.00, 130.00}, {0, false, 22.00, 132.00}, {1, true, 18.18, 118.18}, {1, false, 22.00, 122.00},
      {2, true, 20.00, 120.00}, {3, true, 18.18, 128.18},  {4, true, 22.00, 132.00}, {5, false, 20.00, 120.00},
      {6, true, 22.00, 132.00}, {7, true, 22.00, 122.00},  {8, false, 22.00, 122.00}, {9, true, 22.00, 132.00},
  };
  for (const auto& k : cases) {
    Prices p;
    p.vital = k.vital ? "1" : "0";
    const QString code = invoice({p}, QStringLiteral("T%1").arg(k.type)).first();
    s.priceType = k.type;
    ASSERT_TRUE(PriceInvoice(c.ctx, QStringLiteral("T%1").arg(k.type), s).done);
    const QString doc = QStringLiteral("T%1").arg(k.type);
    EXPECT_DOUBLE_EQ(stored(code, "margin", doc).toDouble(), k.margin) << "type " << k.type;
    EXPECT_DOUBLE_EQ(stored(code, "price", doc).toDouble(), k.price) << "type " << k.type;
    EXPECT_DOUBLE_EQ(stored(code, "percent", doc).toDouble(), 20) << "type " << k.type;
    EXPECT_DOUBLE_EQ(stored(code, "profit", doc).toDouble(), k.margin * 2) << "type " << k.type;
    EXPECT_DOUBLE_EQ(stored(code, "income", doc).toDouble(), k.price * 2) << "type " << k.type;
  }
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("; ").toStdString();
}

// The cap: a vital line takes the smaller of the pharmacy's percent and
// the region's maximum; at the maximum its price is truncated, below it
// rounded.
TEST_F(Pricing, VitalCapTruncatesAtTheMaximum) {
  Prices p;
  p.vital = "1";
  p.pmn = "100.03";
  const QString code = invoice({p}).first();
  s.percent = 30;  // cap 25: 110 + 25.0075
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  EXPECT_DOUBLE_EQ(percent(code), 25);
  EXPECT_DOUBLE_EQ(price(code), 135.00);
  s.percent = 20;  // below the cap: 110 + 20.006
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  EXPECT_DOUBLE_EQ(percent(code), 20);
  EXPECT_DOUBLE_EQ(price(code), 130.01);
}

// "до 50 рублей включительно, свыше 50 до 500 включительно, свыше 500": a
// price of exactly 50 or 500 takes its band's maximum.
TEST_F(Pricing, VitalBandsIncludeTheirUpperBoundary) {
  s.regional50 = 25;
  s.regional500 = 15;
  s.regionalOver500 = 10;
  s.percent = 30;
  s.priceType = 4;  // PSn + PSn * E
  const struct {
    const char* psn;
    double percent;
  } cases[] = {{"49.99", 25}, {"50.00", 25}, {"50.01", 15}, {"500.00", 15}, {"500.01", 10}};
  QList<Prices> lines;
  for (const auto& k : cases) {
    Prices p;
    p.vital = "1";
    p.psn = k.psn;
    lines << p;
  }
  const QStringList codes = invoice(lines);
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  for (int i = 0; i < codes.size(); ++i) EXPECT_DOUBLE_EQ(percent(codes[i]), cases[i].percent) << cases[i].psn;
  // Exactly 50 at 25%: 62.50, truncated.
  EXPECT_DOUBLE_EQ(price(codes[1]), 62.5);

  // The manual maximums when automatic control is off, by the same bands.
  s.jvAuto = false;
  s.manual50 = "12";
  s.manual500 = "11";
  s.manualOver500 = "9,5";
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  EXPECT_DOUBLE_EQ(percent(codes[1]), 12);
  EXPECT_DOUBLE_EQ(percent(codes[3]), 11);
  EXPECT_DOUBLE_EQ(percent(codes[4]), 9.5);
}

// The pharmacy's bands by the control price: a boundary price belongs to
// the band that ends there; 7000 < price <= 10000 has no band and is left
// unpriced, and the user is told which lines.
TEST_F(Pricing, OwnBandsIncludeTheirUpperBoundaryAndTellTheGap) {
  s.bandsOn = true;
  s.bands = {"11", "12", "13", "14", "15", "16"};
  s.kindOfPrice = 3;
  s.priceType = 4;
  const struct {
    const char* psn;
    double percent;  // -1: unpriced
  } cases[] = {{"50.00", 11},   {"50.01", 12},    {"500.00", 12},  {"1000.00", 13}, {"3000.00", 14},
               {"7000.00", 15}, {"7000.01", -1},  {"8000.00", -1}, {"10000.00", -1}, {"10000.01", 16}};
  QList<Prices> lines;
  for (const auto& k : cases) {
    Prices p;
    p.psn = k.psn;
    lines << p;
  }
  const QStringList codes = invoice(lines);
  // An earlier price of a gap line does not stay as if it were current.
  db().exec("UPDATE margin SET price = 1, percent = 1");
  const InvoicePricingResult r = PriceInvoice(c.ctx, "Н-1", s);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.priced, 7);
  for (int i = 0; i < codes.size(); ++i) {
    if (cases[i].percent < 0) {
      EXPECT_TRUE(stored(codes[i], "price").isNull()) << cases[i].psn;
      EXPECT_TRUE(stored(codes[i], "percent").isNull()) << cases[i].psn;
    } else {
      EXPECT_DOUBLE_EQ(percent(codes[i]), cases[i].percent) << cases[i].psn;
    }
  }
  ASSERT_EQ(c.port.messages.size(), 1);
  const QString told = c.port.messages.first();
  EXPECT_TRUE(told.contains("7000")) << told.toStdString();
  for (int i : {6, 7, 8}) EXPECT_TRUE(told.contains("Товар " + codes[i])) << told.toStdString();
  EXPECT_FALSE(told.contains("Товар " + codes[5]));
  EXPECT_EQ(r.noBand.size(), 3);
  // No stock record for an unpriced line.
  EXPECT_EQ(count(db(), "storage"), 7);
}

TEST_F(Pricing, PercentIsSinglePrecision) {
  s.bandsOn = true;
  s.bands = {"13,3", "20", "20", "20", "20", "20"};
  const QString code = invoice({Prices{"10", "10", "10", "10", "0", "1"}}).first();
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  EXPECT_EQ(formatGeneral(percent(code)), "13,3000001907349");
  EXPECT_DOUBLE_EQ(price(code), 11.33);
}

TEST_F(Pricing, NullVitalFlagLeavesTheLineAndPricingTwiceRecordsOnce) {
  const QStringList codes = invoice({Prices{}, Prices{}});
  db().exec(QStringLiteral("UPDATE Bills SET jnvl = NULL WHERE code = '%1'").arg(codes[1]));
  db().exec(QStringLiteral("UPDATE margin SET price = 77 WHERE code = '%1'").arg(codes[1]));
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  EXPECT_DOUBLE_EQ(price(codes[0]), 132);
  EXPECT_DOUBLE_EQ(price(codes[1]), 77);
  EXPECT_EQ(count(db(), "storage"), 1);
  Statement st = db().prepare("SELECT producer, doc, data, code FROM storage");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "ФармОпт");
  EXPECT_EQ(st.text(1), "Н-1");
  EXPECT_EQ(st.text(2), "2026-12-15");
  EXPECT_EQ(st.text(3), codes[0]);
}

// A line that cannot be computed stops the whole calculation: every line
// keeps the price it had, and the message names the line.
TEST_F(Pricing, OneFailingLineKeepsThePreviousPrices) {
  Prices vital;
  vital.vital = "1";
  const QStringList codes = invoice({Prices{}, vital, Prices{}});
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  const double before[] = {price(codes[0]), price(codes[1]), price(codes[2])};
  db().exec(QStringLiteral("UPDATE Bills SET PriceManufacturerNDS = NULL WHERE code = '%1'").arg(codes[1]));
  s.percent = 10;
  EXPECT_FALSE(PriceInvoice(c.ctx, "Н-1", s).done);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(price(codes[i]), before[i]) << i;
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("Товар " + codes[1])) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].contains("ПроизСНДС")) << c.port.messages[0].toStdString();

  // A band field that holds no number, likewise.
  s.bandsOn = true;
  s.bands[1] = "двадцать";  // the band of 110
  c.port.messages.clear();
  EXPECT_FALSE(PriceInvoice(c.ctx, "Н-1", s).done);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(price(codes[i]), before[i]) << i;
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("двадцать"));
}

TEST_F(Pricing, ChoicesMustBeMade) {
  const QString code = invoice({Prices{}}).first();
  for (auto [rounding, type] : {std::pair{-1, 0}, std::pair{0, -1}}) {
    s.rounding = rounding;
    s.priceType = type;
    c.port.messages.clear();
    EXPECT_FALSE(PriceInvoice(c.ctx, "Н-1", s).done);
    EXPECT_EQ(c.port.messages, QStringList{"Необходимо выбрать тип округления и наценки"});
    EXPECT_FALSE(TypeLinePercent(c.ctx, s, "Н-1", line(code), u'5'));
    EXPECT_FALSE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(code), 150));
    EXPECT_TRUE(stored(code, "price").isNull());
  }
}

TEST_F(Pricing, StoredSettingsAndTheirDefaults) {
  PricingSettings d = LoadPricingSettings(db(), c.ctx.settings);
  EXPECT_EQ(d.rounding, 0);
  EXPECT_EQ(d.priceType, 3);
  EXPECT_EQ(d.percent, 20);
  EXPECT_EQ(d.jvType, 3);
  EXPECT_TRUE(d.jvAuto);
  EXPECT_FALSE(d.bandsOn);
  EXPECT_EQ(d.bands[5], "20");
  EXPECT_EQ(d.kindOfPrice, 3);
  c.ctx.settings.writeString("Calculate", "f3000to7000", "7,5");
  c.ctx.settings.writeBool("Calculate", "rascen", true);
  c.ctx.settings.writeBool("Calculate", "jv_auto", false);
  c.ctx.settings.writeString("Calculate", "max_f500", "9");
  c.ctx.settings.writeInteger("Calculate", "KindOfPrice", 1);
  d = LoadPricingSettings(db(), c.ctx.settings);
  EXPECT_EQ(d.bands[4], "7,5");
  EXPECT_TRUE(d.bandsOn);
  EXPECT_FALSE(d.jvAuto);
  EXPECT_EQ(d.manualOver500, "9");
  EXPECT_EQ(d.kindOfPrice, 1);
}

TEST_F(Pricing, TypedDigitsAppendToThePercent) {
  Prices vital;
  vital.vital = "1";
  const QStringList codes = invoice({Prices{}, vital});
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  // Non-vital: 20 and 5 make 205.
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[0]), u'5'));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 205);
  EXPECT_DOUBLE_EQ(price(codes[0]), 335.5);
  // Vital: 205 is capped at the region's 25, the price truncated.
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[1]), u'5'));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 25);
  EXPECT_DOUBLE_EQ(price(codes[1]), 135);
  // Cleared, then 2 and 5 give 2, then 25.
  ASSERT_TRUE(ClearLinePricing(c.ctx, "Н-1", line(codes[0])));
  for (const char* column : {"margin", "percent", "price", "profit", "income"})
    EXPECT_TRUE(stored(codes[0], column).isNull()) << column;
  EXPECT_FALSE(ClearLinePricing(c.ctx, "Н-1", line(codes[0])));
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[0]), u'2'));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 2);
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[0]), u'5'));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 25);
  EXPECT_DOUBLE_EQ(stored(codes[0], "margin").toDouble(), 27.5);
  EXPECT_DOUBLE_EQ(price(codes[0]), 137.5);
  EXPECT_DOUBLE_EQ(stored(codes[0], "income").toDouble(), 275);
  // The decimal key appends "," to the stored percent's text: "25," is 25
  // again, and the comma is not kept for the next digit.
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[0]), u','));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 25);
  // Vital 30 typed after a clear: 3, then 30 capped at 25.
  ASSERT_TRUE(ClearLinePricing(c.ctx, "Н-1", line(codes[1])));
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[1]), u'3'));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 3);
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[1]), u'0'));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 25);
}

TEST_F(Pricing, EnteredRetailPrice) {
  Prices vital;
  vital.vital = "1";
  const QStringList codes = invoice({Prices{}, vital, Prices{"0", "0", "0", "0", "0", "1"}});
  // Type 0, non-vital, PSn 110, entered 132: 20 %.
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[0]), 132));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 20);
  EXPECT_DOUBLE_EQ(stored(codes[0], "margin").toDouble(), 22);
  EXPECT_DOUBLE_EQ(price(codes[0]), 132);
  // Stored as entered, to the kopeck, without rounding.
  s.rounding = 2;
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[0]), 133.37));
  EXPECT_DOUBLE_EQ(price(codes[0]), 133.37);
  // Vital, PMn 100, PSn 110, cap 25, entered 140: 30 % lowered to 25, 135.00.
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[1]), 140));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 25);
  EXPECT_DOUBLE_EQ(price(codes[1]), 135);
  EXPECT_DOUBLE_EQ(stored(codes[1], "profit").toDouble(), 50);
  // A base price of 0: told, the line unchanged.
  EXPECT_FALSE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[2]), 10));
  EXPECT_TRUE(stored(codes[2], "price").isNull());
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("Товар " + codes[2]));

  EXPECT_EQ(parseEnteredPrice("132,50"), 132.5);
  EXPECT_EQ(parseEnteredPrice("132.50"), 132.5);
  EXPECT_FALSE(parseEnteredPrice("сто").has_value());
  EXPECT_FALSE(parseEnteredPrice("").has_value());
}

TEST_F(Pricing, PriceTagsAndTheArchive) {
  const QStringList codes = invoice({Prices{}, Prices{}});
  SetLinePriceTags(c.ctx, "Н-1", line(codes[0]), 3);
  SetLinePriceTags(c.ctx, "Н-1", line(codes[1]), -1);
  EXPECT_EQ(scalar(db(), "SELECT cennik_counts FROM Bills WHERE code = ?1", {codes[0]}).toInt(), 3);
  EXPECT_EQ(scalar(db(), "SELECT cennik_counts FROM Bills WHERE code = ?1", {codes[1]}).toInt(), 0);

  // The same product in three invoices.
  for (const char* doc : {"Н-2", "Н-3"}) {
    writeFile(c.work("x.500"), invoiceFile({invoiceLine({{1, doc}, {2, codes[0]}})}));
    ASSERT_TRUE(ImportBillFile(c.ctx, c.work("x.500")).ok);
  }
  Statement st = db().prepare(QString::fromUtf8(kPriceArchiveSql));
  st.bindText(1, codes[0]);
  QStringList docs;
  while (st.next()) docs << st.text(0);
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-2", "Н-3"}));
  EXPECT_EQ(st.columnName(0), "Накладная");
}

// One product code on two lines: each lot is priced from its own cost, has
// its own stock record, and a correction of one line leaves the other.
TEST_F(Pricing, TwoLotsOfOneCodeArePricedEachFromItsCost) {
  writeFile(c.work("lots.500"), twoLotInvoice());
  ASSERT_TRUE(ImportBillFile(c.ctx, c.work("lots.500")).ok);
  s.priceType = 4;
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-300", s).done);
  auto at = [&](int line, const char* column) {
    return scalar(db(), QStringLiteral("SELECT %1 FROM margin WHERE doc = 'Н-300' AND line = ?1").arg(column), {line})
        .toDouble();
  };
  EXPECT_DOUBLE_EQ(at(1, "price"), 132.00);
  EXPECT_DOUBLE_EQ(at(1, "income"), 264.00);
  EXPECT_DOUBLE_EQ(at(2, "price"), 145.20);
  EXPECT_DOUBLE_EQ(at(2, "income"), 435.60);
  EXPECT_EQ(scalar(db(), "SELECT group_concat(line) FROM storage WHERE doc = 'Н-300'").toString(), "1,2");

  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-300", 2, u'5'));  // 205 %
  EXPECT_DOUBLE_EQ(at(2, "price"), 369.05);
  EXPECT_DOUBLE_EQ(at(1, "price"), 132.00);
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-300", 1, 140));
  EXPECT_DOUBLE_EQ(at(1, "price"), 140.00);
  EXPECT_DOUBLE_EQ(at(2, "price"), 369.05);
  ASSERT_TRUE(ClearLinePricing(c.ctx, "Н-300", 2));
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM margin WHERE doc = 'Н-300' AND price IS NULL").toInt(), 1);
  SetLinePriceTags(c.ctx, "Н-300", 1, 4);
  EXPECT_EQ(scalar(db(), "SELECT group_concat(cennik_counts) FROM Bills WHERE doc = 'Н-300'").toString(), "4,1");
  // The archive of the product lists both lots once each.
  Statement st = db().prepare(QString::fromUtf8(kPriceArchiveSql));
  st.bindText(1, "1001");
  int archived = 0;
  while (st.next()) archived += st.text(0) == u"Н-300";
  EXPECT_EQ(archived, 2);
}
