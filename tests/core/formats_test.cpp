/*
 * Fixes how numbers and dates are written and read: a decimal comma for display, a separate reader
 * for the decimal point, and two date forms. The tables hold the borders where rounding or
 * exponent notation sets in.
 */
#include <gtest/gtest.h>

#include "core/Formats.h"
#include "support/TestClient.h"

using namespace lomerin;

// Fifteen significant digits are kept, which turns 0.1 + 0.2 into 0,3. 1e15 would need sixteen
// digits and switches to an exponent, as does 0.00001.
TEST(Formats, GeneralIsShortestWithComma) {
  struct Case { double v; const char* want; };
  const Case cases[] = {
      {370.35, "370,35"}, {120, "120"}, {0, "0"}, {-2.5, "-2,5"}, {0.1 + 0.2, "0,3"},
      {1e15, "1E15"}, {123456789012345, "123456789012345"}, {0.0001, "0,0001"}, {0.00001, "1E-5"},
      {1.0 / 3, "0,333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.v), QString::fromUtf8(c.want)) << c.v;
}

TEST(Formats, TwoDecimalsRoundsHalfAwayAtSevenDigits) {
  struct Case { double v; const char* want; };
  const Case cases[] = {
      {12.5, "12,50"},      {11.25, "11,25"},    {0.125, "0,13"},        {-0.125, "-0,13"},
      {0.004, "0,00"},      {-0.004, "0,00"},    {99999.996, "100000,00"}, {1234567.891, "1234568,00"},
      {9999999.99, "1E7"},  {12345678, "1,234568E7"}, {0, "0,00"},       {13.75, "13,75"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTwoDecimals(c.v), QString::fromUtf8(c.want)) << c.v;
  EXPECT_EQ(formatFixed(1234.5678, 8, 2), QStringLiteral("1234,57"));
}

TEST(Formats, ParsesCommaAndPointNumbers) {
  EXPECT_EQ(parseLocalNumber(QStringLiteral(" 12,5 ")), 12.5);
  // The local reader refuses a point, so callers must pick the reader that suits the source.
  EXPECT_FALSE(parseLocalNumber(QStringLiteral("12.5")).has_value());
  EXPECT_EQ(parsePointNumber(QStringLiteral("12.5")), 12.5);
  EXPECT_FALSE(parseLocalNumber(QStringLiteral("abc")).has_value());
  EXPECT_FALSE(parseLocalNumber(QString()).has_value());
  EXPECT_EQ(parseInteger(QStringLiteral(" 42")), 42);
}

TEST(Formats, Dates) {
  EXPECT_EQ(displayDate(QDate(2026, 3, 7)), QStringLiteral("07.03.2026"));
  EXPECT_EQ(isoDate(QDate(2026, 3, 7)), QStringLiteral("2026-03-07"));
  EXPECT_EQ(parseStoredDate(QStringLiteral("2026-03-07")), QDate(2026, 3, 7));
  EXPECT_EQ(parseStoredDate(QStringLiteral("7.3.2026")), QDate(2026, 3, 7));
  // An impossible day gives an invalid date and does not roll over into March.
  EXPECT_FALSE(parseDisplayDate(QStringLiteral("31.02.2026")).isValid());
}
