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

}  // namespace lomerin
