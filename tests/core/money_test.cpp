#include "core/Money.h"

#include <gtest/gtest.h>

#include <optional>

namespace lomerin {
namespace {

struct FromDoubleCase {
  double value;
  qint64 kopecks;
};

TEST(Money, StoredNumbersAreTheDecimalsTheyStandFor) {
  // Halves are decided on the decimal the double stands for, not on its
  // binary fraction (0.285, 1.005 and 722.215 are stored a little low).
  const FromDoubleCase cases[] = {
      {0.0, 0},           {0.285, 29},        {1.005, 101},       {722.215, 72222}, {132.345, 13235},
      {500.01 + 63.00, 56301}, {99.99, 9999},  {-0.005, -1},       {-12.344, -1234}, {0.004, 0},
      {1e13, 1000000000000000}, {1e20, 1000000000000000}, {-1e20, -1000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(Money::fromDouble(c.value).kopecks(), c.kopecks) << c.value;
  EXPECT_EQ(Money::fromDouble(std::nan("")).kopecks(), 0);
}

TEST(Money, SumsAreExactAndPrintWithTwoDecimals) {
  Money sum;
  for (int i = 0; i < 10; ++i) sum += Money::fromDouble(0.1);
  EXPECT_EQ(sum.toString(), QStringLiteral("1,00"));
  // Sums of doubles drift (47978.54 summed as doubles prints 47978,5399999999).
  Money total;
  for (double v : {12345.67, 23456.78, 12176.09}) {
    total += Money::fromDouble(v);
  }
  EXPECT_EQ(total.toString(), QStringLiteral("47978,54"));
  EXPECT_EQ((Money::fromDouble(12.34) * 3).toString(), QStringLiteral("37,02"));
  EXPECT_EQ(Money::fromKopecks(-5).toString(), QStringLiteral("-0,05"));
  EXPECT_EQ(Money().toString(), QStringLiteral("0,00"));
  EXPECT_EQ(formatMoney(204.2), QStringLiteral("204,20"));
}

TEST(Money, TextsAreReadWithCommaOrPoint) {
  const struct {
    const char* text;
    std::optional<qint64> kopecks;
  } cases[] = {
      {"1234,5", 123450}, {" 1234.50 ", 123450}, {"12,", 1200}, {"-3,1", -310}, {"132,345", 13235},
      {"0", 0},           {"", std::nullopt},     {",", std::nullopt}, {"1,2,3", std::nullopt},
      {"12a", std::nullopt}, {"1e5", std::nullopt}, {"--1", std::nullopt}, {"1-", std::nullopt},
      {"99999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Money> m = Money::parse(QString::fromUtf8(c.text));
    ASSERT_EQ(m.has_value(), c.kopecks.has_value()) << c.text;
    if (m) EXPECT_EQ(m->kopecks(), *c.kopecks) << c.text;
  }
}

// A retail price is a sum of stored prices and a percent of one, rounded
// once: on the decimals, so a half is a half and a sum that ends in ,01
// is not truncated to ,00.
TEST(Decimal, ExactSumsProductsAndOneRounding) {
  const Decimal cost = Decimal::fromDouble(500.01), margin = Decimal::fromDouble(63.00);
  EXPECT_EQ((cost + margin).toString(), QStringLiteral("563,01"));
  EXPECT_EQ((cost + margin).rounded(100, true).kopecks(), 56301);
  EXPECT_EQ(Decimal::fromDouble(99.99).rounded(100, true).kopecks(), 9999);
  EXPECT_EQ(Decimal::fromDouble(722.215).rounded(100, false).kopecks(), 72222);
  // A single-precision percent reads as the number it is stored as.
  EXPECT_EQ(Decimal::fromDouble(double(13.3f)).toString(), QStringLiteral("13,3000001907349"));
  EXPECT_EQ((Decimal::fromDouble(601.85) * Decimal::fromInt(20)).shifted(2).toString(), QStringLiteral("120,37"));
  EXPECT_EQ((Decimal::fromDouble(0.1) - Decimal::fromDouble(0.3)).toString(), QStringLiteral("-0,2"));
  EXPECT_EQ(Decimal::fromMoney(Money::fromKopecks(13235)) * Decimal::fromInt(3), Decimal::fromDouble(397.05));
  EXPECT_LT(Decimal::fromDouble(0.285), Decimal::fromDouble(0.29));
  EXPECT_DOUBLE_EQ(Decimal::fromDouble(1234.5678).toDouble(), 1234.5678);
  EXPECT_EQ(Decimal::fromDouble(std::nan("")), Decimal());
  EXPECT_EQ(Decimal::fromDouble(1e20).toString(), QStringLiteral("10000000000000"));

  // Rounding to the kopeck, the ten kopecks and the rouble.
  const struct {
    double x;
    int factor;
    bool truncate;
    qint64 kopecks;
  } cases[] = {
      {123.456, 100, false, 12346}, {123.455, 100, false, 12346}, {123.459, 100, true, 12345},
      {123.46, 10, false, 12350},   {123.45, 10, false, 12350},   {123.49, 10, true, 12340},
      {123.5, 1, false, 12400},     {123.99, 1, true, 12300},     {-2.5, 1, false, -300},
      {-2.449, 10, false, -240},    {0.005, 100, false, 1},       {7, 1, true, 700},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decimal::fromDouble(c.x).rounded(c.factor, c.truncate).kopecks(), c.kopecks) << c.x << " f" << c.factor;
}

// Past 38 digits the finer operand's last digits go, and nothing wraps.
TEST(Decimal, MoreDigitsThanFitAreRoundedOff) {
  const Decimal tiny = Decimal::fromDouble(1.23456789012345e-12);
  const Decimal big = Decimal::fromDouble(9.87654321098765e12);
  const Decimal sum = big + tiny * tiny;  // 10^12 against 10^-24 and 15 digits more
  EXPECT_EQ(sum.rounded(100, false).kopecks(), 987654321098765);
  EXPECT_EQ((big * big * big).rounded(100, false).kopecks(), 1000000000000000);  // held at 10^13 roubles
  EXPECT_EQ((-(big * big * big)).rounded(1, true).kopecks(), -1000000000000000);
}

}  // namespace
}  // namespace lomerin
