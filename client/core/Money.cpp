/*
 * Turns doubles and typed text into whole kopecks and back into text. parse checks the characters,
 * reads a double and hands it to fromDouble, so both ways in round alike. fromDouble prints the
 * value with two decimals and collects the digits as an integer.
 */
#include "core/Money.h"

#include <cmath>
#include <cstdlib>

#include "core/Formats.h"

namespace lomerin {
namespace {
constexpr double kBound = 1e13;  // roubles
}

Money Money::fromDouble(double value) {
  if (std::isnan(value)) return Money();
  if (value >= kBound) return Money(qint64(kBound) * 100);
  if (value <= -kBound) return Money(-qint64(kBound) * 100);
  // The fixed form rounds the decimal the double stands for; its digits
  // are the kopecks.
  char buf[kFormatFixedRoom];
  const int n = formatFixedTo(value, 15, 2, buf);
  // The point is skipped: "-12.50" gives 1250 and then -1250.
  qint64 k = 0;
  bool negative = false;
  for (int i = 0; i < n; ++i) {
    const char c = buf[i];
    if (c == '-') negative = true;
    else if (c >= '0' && c <= '9') k = k * 10 + (c - '0');
  }
  return Money(negative ? -k : k);
}

std::optional<Money> Money::parse(const QString& text) {
  QString t = text.trimmed();
  if (t.endsWith(u',') || t.endsWith(u'.')) t.chop(1);
  if (t.isEmpty()) return std::nullopt;
  int digitsSeen = 0;
  for (int i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c.isDigit()) {
      ++digitsSeen;
    } else if (!((c == u'-' || c == u'+') && i == 0) && c != u',' && c != u'.') {
      return std::nullopt;
    }
  }
  if (digitsSeen == 0 || t.count(u',') + t.count(u'.') > 1) return std::nullopt;
  const std::optional<double> v = parsePointNumber(QString(t).replace(u',', u'.'));
  // Unlike in fromDouble, an amount at the bound is refused here, not held.
  if (!v || std::fabs(*v) >= kBound) return std::nullopt;
  return fromDouble(*v);
}

QString Money::toString() const {
  // -5 / 100 is 0 and would lose its sign, so the minus is added last.
  const qint64 a = std::llabs(kopecks_);
  QString s = QString::number(a / 100) + u',' + QString::number(a % 100).rightJustified(2, u'0');
  if (kopecks_ < 0) s.prepend(u'-');
  return s;
}

}  // namespace lomerin
