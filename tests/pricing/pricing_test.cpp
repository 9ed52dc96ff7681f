// Retail prices of an invoice: the pricing types, the vital-drug caps with
// their inclusive price bands, the pharmacy's own bands, the rounding, one
// transaction per "Расценить", and the corrections of single lines.
#include <gtest/gtest.h>

#include "invoices/InvoiceKit.h"
#include "core/Formats.h"
#include "core/Money.h"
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
  // The decimal decides, not the double's binary fraction: 123.455 is a
  // half, 500.01 + 63 is 563.01 (the double lies just below each).
  EXPECT_DOUBLE_EQ(RoundPrice(123.455, 100, false), 123.46);
  EXPECT_DOUBLE_EQ(RoundPrice(500.01 + 63.00, 100, true), 563.01);
  EXPECT_EQ(roundingFactor(0), 100);
  EXPECT_EQ(roundingFactor(1), 10);
  EXPECT_EQ(roundingFactor(2), 1);
  EXPECT_EQ(roundingFactor(-1), 0);
}

// Retail prices worked out on the decimals the prices and the percent
// stand for, rounded once: the lines below came out a kopeck (or ten, or a
// rouble) off with binary fractions; the first three are the cases seen in
// the pharmacies (a vital line truncated below its sum, a vital line with
// no manufacturer's price sold below its cost, a half rounded down), the
// others are drawn from a 200,000-line random run compared against an
// exact decimal reference (every type, rounding and vital flag; percents
// with a decimal read in single precision).
TEST(RetailPrice, WorkedOutOnDecimals) {
  const struct {
    int type, rounding, jvType;
    int caps[3];
    const char* percent;
    bool vital;
    double pmn, pm0, psn, ps0;
    int quantity;
    double margin, price, profit, income;
  } cases[] = {
      {0, 0, 3, {20, 20, 20}, "30", true, 315.00, 286.36, 500.01, 454.55, 1, 63.00, 563.01, 63.00, 563.01},
      {0, 0, 3, {25, 25, 25}, "30", true, 0.00, 0.00, 99.99, 90.90, 3, 0.00, 99.99, 0.00, 299.97},
      {1, 0, 3, {25, 25, 25}, "25", false, 400.00, 363.64, 488.78, 600.02, 2, 122.20, 722.22, 244.39, 1444.44},
      {0, 0, 2, {15, 12, 31}, "18", false, 543.00, 493.64, 678.75, 617.05, 14, 122.18, 800.93, 1710.45, 11213.02},
      {1, 1, 1, {27, 11, 19}, "15", false, 740.24, 672.95, 974.00, 885.45, 9, 146.10, 1031.60, 1314.90, 9284.40},
      {2, 0, 1, {22, 13, 35}, "25", false, 38.34, 34.85, 56.38, 51.25, 12, 14.10, 65.35, 169.14, 784.20},
      {2, 0, 3, {28, 7, 6}, "33,3", true, 0.00, 0.00, 299.89, 272.63, 16, 0.00, 272.63, 0.00, 4362.08},
      {3, 0, 2, {19, 20, 30}, "10", false, 322.74, 293.40, 398.45, 362.23, 20, 39.85, 438.30, 796.90, 8766.00},
      {3, 1, 3, {39, 28, 8}, "10", true, 77.00, 70.00, 81.05, 73.68, 9, 7.00, 88.10, 63.00, 792.90},
      {4, 1, 2, {16, 15, 31}, "25", false, 566.33, 514.85, 643.56, 585.05, 5, 160.89, 804.50, 804.45, 4022.50},
      {4, 1, 2, {28, 37, 39}, "25", true, 2741.49, 2492.26, 2855.72, 2596.11, 20, 713.93, 3569.70, 14278.60, 71394.00},
      {5, 1, 3, {18, 9, 29}, "25", false, 713.05, 648.23, 1018.64, 926.04, 12, 231.51, 1157.60, 2778.12, 13891.20},
      {5, 0, 1, {28, 8, 8}, "20", true, 428.38, 389.44, 571.17, 519.25, 9, 41.54, 560.79, 373.86, 5047.11},
      {6, 0, 0, {25, 33, 40}, "22,5", false, 1598.85, 1453.50, 1881.00, 1710.00, 2, 423.23, 2304.23, 846.45, 4608.46},
      {6, 1, 0, {27, 23, 34}, "25", true, 1725.91, 1569.01, 2783.72, 2530.65, 13, 695.93, 3479.70, 9047.09, 45236.10},
      {7, 0, 3, {22, 40, 8}, "25", false, 710.44, 645.85, 724.94, 659.04, 15, 181.24, 840.28, 2718.53, 12604.20},
      {7, 0, 0, {17, 39, 28}, "25", true, 1127.42, 1024.93, 1523.54, 1385.04, 1, 380.89, 1765.93, 380.89, 1765.93},
      {8, 1, 0, {38, 14, 37}, "15", true, 1207.91, 1098.10, 1529.00, 1390.00, 5, 229.35, 1619.40, 1146.75, 8097.00},
      {9, 1, 2, {40, 31, 17}, "12,5", true, 24.83, 22.57, 38.80, 35.27, 14, 4.85, 43.70, 67.90, 611.80},
  };
  for (const auto& k : cases) {
    PricingSettings s;
    s.rounding = k.rounding;
    s.priceType = k.type;
    s.jvType = k.jvType;
    s.regional50 = k.caps[0];
    s.regional500 = k.caps[1];
    s.regionalOver500 = k.caps[2];
    // The pharmacy's bands, all alike, give a percent with a decimal.
    s.bandsOn = true;
    s.bands.fill(QString::fromUtf8(k.percent));
    PricingLine line;
    line.pmn = k.pmn;
    line.pm0 = k.pm0;
    line.psn = k.psn;
    line.ps0 = k.ps0;
    line.quantity = k.quantity;
    line.vital = k.vital;
    const std::optional<LinePricing> p = computeLine(s, line);
    ASSERT_TRUE(p.has_value());
    const std::string what = "type " + std::to_string(k.type) + " " + std::to_string(k.psn);
    EXPECT_EQ(formatMoney(p->margin), formatMoney(k.margin)) << what;
    EXPECT_EQ(formatMoney(p->price), formatMoney(k.price)) << what;
    EXPECT_EQ(formatMoney(p->profit), formatMoney(k.profit)) << what;
    EXPECT_EQ(formatMoney(p->income), formatMoney(k.income)) << what;
    // A vital line truncated at its maximum never falls below its cost.
    if (k.vital && k.rounding == 0) EXPECT_GE(p->price, k.type == 1 || k.type == 2 || k.type == 5 ? k.ps0 : k.psn);
  }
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
  // again; without the text typed so far the next digit goes on the stored
  // 25.
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[0]), u','));
  EXPECT_DOUBLE_EQ(percent(codes[0]), 25);
  // Vital 30 typed after a clear: 3, then 30 capped at 25.
  ASSERT_TRUE(ClearLinePricing(c.ctx, "Н-1", line(codes[1])));
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[1]), u'3'));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 3);
  ASSERT_TRUE(TypeLinePercent(c.ctx, s, "Н-1", line(codes[1]), u'0'));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 25);
}

// "1", "2", ",", "5" typed on a cleared line make 12,5 %: the comma waits
// for its digit. A second comma, or a comma typed on another line than the
// text, changes nothing of it.
TEST_F(Pricing, TypedCommaStartsTheDecimals) {
  const QStringList codes = invoice({Prices{"90.91", "100.00", "112.23", "123.45"}, Prices{}});
  TypedPercent typing;
  const struct {
    QChar key;
    int line;
    bool taken;
    double percent, price;
  } steps[] = {
      {u'1', 1, true, 1, 124.68},  {u'2', 1, true, 12, 138.26},   {u',', 1, true, 12, 138.26},
      {u',', 1, false, 12, 138.26}, {u'5', 1, true, 12.5, 138.88}, {u'0', 2, true, 200, 330},
      {u'7', 1, true, 12.57, 138.97},
  };
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);  // 20 % on both
  ASSERT_TRUE(ClearLinePricing(c.ctx, "Н-1", 1));
  for (const auto& k : steps) {
    EXPECT_EQ(TypeLinePercent(c.ctx, s, "Н-1", k.line, k.key, &typing), k.taken) << k.key.toLatin1();
    const QString code = codes[k.line - 1];
    EXPECT_DOUBLE_EQ(percent(code), k.percent) << k.key.toLatin1();
    EXPECT_DOUBLE_EQ(price(code), k.price) << k.key.toLatin1();
  }
  EXPECT_EQ(typing.text, "12,57");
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
  // Nothing is told while the price is taken as entered.
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("|").toStdString();
  // Vital, PMn 100, PSn 110, cap 25, entered 140: 30 % lowered to 25, 135.00,
  // and the pharmacist is told the cap and the price stored.
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[1]), 140));
  EXPECT_DOUBLE_EQ(percent(codes[1]), 25);
  EXPECT_DOUBLE_EQ(price(codes[1]), 135);
  EXPECT_DOUBLE_EQ(stored(codes[1], "profit").toDouble(), 50);
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Цена 140,00 для \"")) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].endsWith("выше предельной: наценка на жизненно важный препарат не может быть "
                                          "больше 25 %. Сохранена предельная цена 135,00."))
      << c.port.messages[0].toStdString();
  c.port.messages.clear();
  // A base price of 0: told, the line unchanged.
  EXPECT_FALSE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[2]), 10));
  EXPECT_TRUE(stored(codes[2], "price").isNull());
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("Товар " + codes[2]));

  // More decimals than kopecks: the price is stored to the kopeck, and the
  // income is that price times the packs.
  ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[0]), 132.345));
  EXPECT_DOUBLE_EQ(price(codes[0]), 132.35);
  EXPECT_DOUBLE_EQ(stored(codes[0], "income").toDouble(), 264.70);
  EXPECT_DOUBLE_EQ(stored(codes[0], "margin").toDouble(), 22.35);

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

// A price typed on a vital line never stands above the maximum price, at
// and around the maximum of every band, under every rounding; what is
// lowered is what "Расценить" stores at that maximum, and the pharmacist
// is told. Type 0: the maximum price is PSn + the cap of PMn.
TEST_F(Pricing, TypedPricesNeverPassTheVitalMaximum) {
  s.regional50 = 25;
  s.regional500 = 15;
  s.regionalOver500 = 10;
  s.percent = 100;  // "Расценить" prices every line at its maximum
  const struct {
    const char* psn;
    const char* pmn;
    const char* maximum;  // PSn + PMn x cap / 100, exactly
  } bands[] = {{"15.00", "13.19", "18.2975"}, {"123.45", "111.11", "140.1165"}, {"777.77", "654.33", "843.203"}};
  // Entered prices as offsets from the maximum price.
  const double offsets[] = {-0.01, -0.0051, -0.005, -0.0001, 0, 0.0001, 0.004, 0.005, 0.01, 5};
  QList<Prices> lines;
  for (const auto& b : bands) {
    Prices p;
    p.psn = b.psn;
    p.pmn = b.pmn;
    p.vital = "1";
    lines << p;
  }
  const QStringList codes = invoice(lines);
  for (int rounding : {0, 1, 2}) {
    s.rounding = rounding;
    ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
    for (int b = 0; b < 3; ++b) {
      const Decimal maximum = Decimal::fromDouble(QString::fromLatin1(bands[b].maximum).toDouble());
      const Money atMaximum = Money::fromDouble(price(codes[b]));  // what "Расценить" stores
      EXPECT_LE(Decimal::fromMoney(atMaximum), maximum) << "Расценить, band " << b << " rounding " << rounding;
      for (double offset : offsets) {
        const double entered = QString::fromLatin1(bands[b].maximum).toDouble() + offset;
        SCOPED_TRACE(QStringLiteral("band %1, rounding %2, entered %3").arg(b).arg(rounding).arg(entered, 0, 'f', 4).toStdString());
        c.port.messages.clear();
        ASSERT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(codes[b]), entered));
        const Money kept = Money::fromDouble(price(codes[b]));
        EXPECT_LE(Decimal::fromMoney(kept), maximum) << kept.toString().toStdString();
        const Money asTyped = Money::fromDouble(entered);
        if (Decimal::fromMoney(asTyped) <= maximum) {
          EXPECT_EQ(kept, asTyped);
          EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('|').toStdString();
        } else {
          EXPECT_EQ(kept, atMaximum) << kept.toString().toStdString() << " against " << atMaximum.toString().toStdString();
          ASSERT_EQ(c.port.messages.size(), 1);
          EXPECT_TRUE(c.port.messages[0].endsWith("Сохранена предельная цена " + atMaximum.toString() + "."))
              << c.port.messages[0].toStdString();
        }
        // The income is the stored price times the packs.
        EXPECT_EQ(Money::fromDouble(stored(codes[b], "income").toDouble()), kept * 2);
      }
    }
  }
}

// "Расценить" rounds a vital price half up when the pharmacy's margin is
// below the maximum; rounded to the rouble that may pass the maximum
// price, and then it is rounded down instead.
TEST_F(Pricing, RoundingUpNeverPassesTheVitalMaximum) {
  const struct {
    const char* psn;
    int percent, rounding;
    double expected;
  } cases[] = {
      {"10.30", 24, 2, 12.00},   // 12,772 rounds to 13, above 12,875
      {"10.30", 24, 1, 12.80},   // 12,772 rounds to 12,8, below 12,875
      {"10.30", 20, 2, 12.00},   // 12,36
      {"39.99", 24, 1, 49.60},   // 49,5876 rounds to 49,6, below 49,9875
      {"1.99", 24, 1, 2.40},     // 2,4676 rounds to 2,5, above 2,4875
      {"39.99", 249, 0, 49.98},  // at the maximum: truncated
  };
  s.priceType = 4;  // PSn + a percent of PSn on every line
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(QStringLiteral("%1 at %2 %, rounding %3").arg(k.psn).arg(k.percent).arg(k.rounding).toStdString());
    Prices p;
    p.psn = k.psn;
    p.vital = "1";
    const QString doc = QStringLiteral("Р-%1").arg(++n);
    const QString code = invoice({p}, doc).first();
    s.percent = k.percent;
    s.rounding = k.rounding;
    ASSERT_TRUE(PriceInvoice(c.ctx, doc, s).done);
    EXPECT_DOUBLE_EQ(stored(code, "price", doc).toDouble(), k.expected);
  }
}

// A typed price below the supplier's is a loss on every pack: it is stored
// only when the pharmacist says so.
TEST_F(Pricing, APriceBelowCostIsAskedAbout) {
  Prices p;
  p.psn = "28.40";
  p.pmn = "28.40";
  const QString code = invoice({p}).first();
  ASSERT_TRUE(PriceInvoice(c.ctx, "Н-1", s).done);
  const double before = price(code);
  c.port.answers = {false};
  EXPECT_FALSE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(code), 10));
  ASSERT_EQ(c.port.questions.size(), 1);
  EXPECT_EQ(c.port.questions[0], "Цена 10,00 для \"Товар " + code + " (код " + code +
                                     ")\" ниже цены поставщика 28,40 (наценка −65 %). Сохранить эту цену?");
  EXPECT_DOUBLE_EQ(price(code), before);
  c.port.answers = {true};
  EXPECT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(code), 10));
  EXPECT_DOUBLE_EQ(price(code), 10.00);
  // At cost or above nothing is asked.
  EXPECT_TRUE(EnterLineRetailPrice(c.ctx, s, "Н-1", line(code), 28.40));
  EXPECT_EQ(c.port.questions.size(), 2);
}
