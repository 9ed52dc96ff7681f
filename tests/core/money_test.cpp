/*
 * Checks an amount type that counts whole kopecks, so that sums stay exact where doubles would
 * drift. Values enter from doubles or from text, are added or multiplied as integers, and leave as
 * text with two decimals.
 */
#include "core/Money.h"

#include <gtest/gtest.h>

#include <optional>

namespace lomerin {
namespace {

struct FromDoubleCase {
  double value;
  qint64 kopecks;
};

// Halves round away from zero, so -0.005 gives -1. Amounts beyond 1e13 are held at that limit, and
// 1e20 gives the same kopecks as 1e13.
TEST(Money, StoredNumbersAreTheDecimalsTheyStandFor) {
  // Halves are decided on the decimal the double stands for, not on its
  // binary fraction (0.285, 1.005 and 722.215 are stored a little low).
  const FromDoubleCase cases[] = {
      {0.0, 0},           {0.285, 29},        {1.005, 101},       {722.215, 72222}, {132.345, 13235},
      {500.01 + 63.00, 56301}, {99.99, 9999},  {-0.005, -1},       {-12.344, -1234}, {0.004, 0},
      {1e13, 1000000000000000}, {1e20, 1000000000000000}, {-1e20, -1000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(Money::fromDouble(c.value).kopecks(), c.kopecks) << c.value;
  // Not-a-number becomes zero instead of an arbitrary integer.
  EXPECT_EQ(Money::fromDouble(std::nan("")).kopecks(), 0);
}

TEST(Money, SumsAreExactAndPrintWithTwoDecimals) {
  Money sum;
  // Each 0.1 becomes 10 kopecks before it is added, so ten of them make exactly 100.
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

// Unlike fromDouble, parse refuses an amount that is too large instead of limiting it. Exponents,
// a second separator and a lone comma are refused too, while "12," passes.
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
    // Must stop the test on a mismatch, because the next line reads the expected value whenever m
    // is set.
    ASSERT_EQ(m.has_value(), c.kopecks.has_value()) << c.text;
    if (m) EXPECT_EQ(m->kopecks(), *c.kopecks) << c.text;
  }
}

}  // namespace
}  // namespace lomerin
