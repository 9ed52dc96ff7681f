#include "core/Money.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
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
  if (!v || std::fabs(*v) >= kBound) return std::nullopt;
  return fromDouble(*v);
}

QString Money::toString() const {
  const qint64 a = std::llabs(kopecks_);
  QString s = QString::number(a / 100) + u',' + QString::number(a % 100).rightJustified(2, u'0');
  if (kopecks_ < 0) s.prepend(u'-');
  return s;
}

}  // namespace lomerin

namespace lomerin {
namespace {

using i128 = __int128;
constexpr int kMaxScale = 38;

i128 pow10(int n) {
  i128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

i128 magnitude(i128 v) { return v < 0 ? -v : v; }

// a / 10^n, halves away from zero.
i128 roundOff(i128 a, int n) {
  if (n <= 0) return a;
  if (n > kMaxScale) return 0;
  const i128 d = pow10(n);
  i128 q = a / d;
  const i128 r = magnitude(a % d);
  if (r >= d - r) q += a < 0 ? -1 : 1;
  return q;
}

// units * 10^n, or false when it does not fit.
bool scaleUp(i128 units, int n, i128* out) {
  if (n > kMaxScale) return units == 0 ? (*out = 0, true) : false;
  return !__builtin_mul_overflow(units, pow10(n), out);
}

}  // namespace

Decimal Decimal::make(i128 units, int scale) {
  if (scale > kMaxScale) {
    units = roundOff(units, scale - kMaxScale);
    scale = kMaxScale;
  }
  while (scale > 0 && units % 10 == 0) {
    units /= 10;
    --scale;
  }
  Decimal d;
  d.units_ = units;
  d.scale_ = units == 0 ? 0 : scale;
  return d;
}

Decimal Decimal::fromInt(qint64 value) { return make(value, 0); }
Decimal Decimal::fromMoney(Money m) { return make(m.kopecks(), 2); }

Decimal Decimal::fromDouble(double value) {
  if (std::isnan(value) || value == 0) return Decimal();
  if (value >= kBound) return make(qint64(kBound), 0);
  if (value <= -kBound) return make(-qint64(kBound), 0);
  // d.dddddddddddddde±x: the 15 significant digits and the exponent.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  i128 units = 0;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') units = units * 10 + (*p - '0');
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  int scale = 14 - exponent;
  if (scale < 0) {
    units *= pow10(-scale);
    scale = 0;
  }
  return make(negative ? -units : units, scale);
}

Decimal Decimal::operator-() const { return make(-units_, scale_); }

Decimal Decimal::operator+(const Decimal& o) const {
  Decimal a = *this, b = o;
  for (int s = std::max(a.scale_, b.scale_); s >= 0; --s) {
    // The finer operand loses the digits below 10^-s.
    for (Decimal* x : {&a, &b}) {
      if (x->scale_ > s) {
        x->units_ = roundOff(x->units_, x->scale_ - s);
        x->scale_ = s;
      }
    }
    i128 ua = 0, ub = 0, sum = 0;
    if (scaleUp(a.units_, s - a.scale_, &ua) && scaleUp(b.units_, s - b.scale_, &ub) &&
        !__builtin_add_overflow(ua, ub, &sum))
      return make(sum, s);
  }
  // Whole numbers beyond 10^38, of one sign: nothing a price can reach.
  return make(a.units_ < 0 ? -pow10(kMaxScale) : pow10(kMaxScale), 0);
}

Decimal Decimal::operator-(const Decimal& o) const { return *this + -o; }

Decimal Decimal::operator*(const Decimal& o) const {
  Decimal a = *this, b = o;
  for (;;) {
    i128 product = 0;
    if (!__builtin_mul_overflow(a.units_, b.units_, &product) && a.scale_ + b.scale_ <= kMaxScale)
      return make(product, a.scale_ + b.scale_);
    // The operand with more decimals gives up its last one.
    Decimal& finer = a.scale_ >= b.scale_ ? a : b;
    if (finer.scale_ == 0) return make(((a.units_ < 0) != (b.units_ < 0) ? -1 : 1) * pow10(kMaxScale), 0);
    finer = make(roundOff(finer.units_, 1), finer.scale_ - 1);
  }
}

Decimal Decimal::shifted(int n) const { return n <= 0 ? *this : make(units_, scale_ + n); }

Money Decimal::rounded(int factor, bool truncate) const {
  const int kept = factor >= 100 ? 2 : factor >= 10 ? 1 : 0;  // decimals kept
  // q: the value in units of 10^-kept rouble.
  i128 q = 0;
  if (scale_ <= kept) {
    if (!scaleUp(units_, kept - scale_, &q)) q = units_ < 0 ? -pow10(kMaxScale) : pow10(kMaxScale);
  } else {
    const i128 d = pow10(scale_ - kept);
    q = units_ / d;
    const i128 r = magnitude(units_ % d);
    if (!truncate && r >= d - r) q += units_ < 0 ? -1 : 1;
  }
  // Held at ±10^13 roubles, as Money holds stored amounts.
  const i128 bound = i128(qint64(kBound)) * pow10(kept);
  q = std::clamp(q, -bound, bound);
  return Money::fromKopecks(qint64(q * pow10(2 - kept)));
}

QString Decimal::toString() const {
  i128 a = magnitude(units_);
  QString digits;
  do {
    digits.prepend(QChar(u'0' + int(a % 10)));
    a /= 10;
  } while (a > 0);
  while (digits.size() <= scale_) digits.prepend(u'0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, u',');
  if (units_ < 0) digits.prepend(u'-');
  return digits;
}

double Decimal::toDouble() const { return std::strtod(toString().replace(u',', u'.').toLatin1().constData(), nullptr); }

bool Decimal::operator==(const Decimal& o) const { return units_ == o.units_ && scale_ == o.scale_; }

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  const i128 d = (*this - o).units_;
  return d < 0 ? std::strong_ordering::less : d > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace lomerin
