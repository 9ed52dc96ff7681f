#pragma once
// Amounts of money in whole kopecks. Sums, differences and amounts times a
// quantity are exact however many terms they have, so a total printed with
// two decimals is the sum of the amounts printed above it.
#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

namespace lomerin {

class Money {
 public:
  constexpr Money() = default;
  static constexpr Money fromKopecks(qint64 kopecks) { return Money(kopecks); }

  // The amount a stored number stands for, to the kopeck: the decimal the
  // double means (15 significant digits, so 0.285 stored as
  // 0.28499999999999998 is 0,285), halves away from zero (0,29; 132,345 ->
  // 132,35). Not a number is 0; amounts beyond ±10^13 roubles are held at
  // that bound.
  static Money fromDouble(double value);
  // A typed or stored text with a decimal comma or point ("1234,5",
  // "1234.50", "12,"); blanks around it are allowed; more than two decimals
  // are rounded as fromDouble rounds. Anything else is no amount.
  static std::optional<Money> parse(const QString& text);

  constexpr qint64 kopecks() const { return kopecks_; }
  // The nearest double, for columns that store amounts as REAL.
  double toDouble() const { return double(kopecks_) / 100.0; }
  // Two decimals and a decimal comma: "1234,50", "-0,05", "0,00".
  QString toString() const;

  constexpr Money operator+(Money o) const { return Money(kopecks_ + o.kopecks_); }
  constexpr Money operator-(Money o) const { return Money(kopecks_ - o.kopecks_); }
  constexpr Money operator-() const { return Money(-kopecks_); }
  constexpr Money operator*(qint64 count) const { return Money(kopecks_ * count); }
  constexpr Money& operator+=(Money o) {
    kopecks_ += o.kopecks_;
    return *this;
  }
  constexpr Money& operator-=(Money o) {
    kopecks_ -= o.kopecks_;
    return *this;
  }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(qint64 kopecks) : kopecks_(kopecks) {}
  qint64 kopecks_ = 0;
};

// Two decimals of a stored amount: Money::fromDouble(value).toString().
inline QString formatMoney(double value) { return Money::fromDouble(value).toString(); }
// Two decimals of an amount stored as text ("204.2", "32,5"); a text that
// is no amount is shown as it stands.
inline QString formatMoneyText(const QString& text) {
  const std::optional<Money> m = Money::parse(text);
  return m ? m->toString() : text;
}

// An exact decimal number, for amounts worked out from prices and percents
// (a retail price: a cost plus a percent of a price) and rounded once, at
// the end, on the decimal digits themselves: 500,01 + 63,00 is 563,01 and
// 722,215 is a half, which binary fractions are not.
//
// Exact while a result has at most 38 digits from its first to its last
// (the inputs of a retail price have at most 15 each); beyond that the
// finer operand's last digits are rounded off, half away from zero.
class Decimal {
 public:
  constexpr Decimal() = default;
  static Decimal fromInt(qint64 value);
  static Decimal fromMoney(Money m);
  // The decimal a stored double stands for, to 15 significant digits, as
  // Money::fromDouble reads it (0.1 is 0,1; a single-precision 13.3 is
  // 13,3000001907349). Not a number is 0; values beyond ±10^13 are held
  // at that bound.
  static Decimal fromDouble(double value);

  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator-() const;
  Decimal operator*(const Decimal& o) const;
  // The value divided by 10^n (n >= 0), exactly: a percent of x is
  // (x * p).shifted(2).
  Decimal shifted(int n) const;

  // Rounded to 1/factor rouble (factor 100, 10 or 1): halves away from
  // zero, or toward zero when truncating.
  Money rounded(int factor, bool truncate) const;
  Money toMoney() const { return rounded(100, false); }
  double toDouble() const;
  // All its digits, with a decimal comma: "563,01", "-0,005", "12".
  QString toString() const;

  bool operator==(const Decimal& o) const;
  std::strong_ordering operator<=>(const Decimal& o) const;

 private:
  // value = units_ / 10^scale_, 0 <= scale_ <= 38, no trailing zero digit
  // in units_ while scale_ > 0.
  __int128 units_ = 0;
  int scale_ = 0;
  static Decimal make(__int128 units, int scale);
};

}  // namespace lomerin
