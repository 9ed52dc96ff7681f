/*
 * Writes doubles with a decimal comma and reads them back, and does the same for dates. Formatting
 * works on a list of decimal digits: toDecimal gets them from std::to_chars, roundDigits cuts
 * them, and the writers place the comma or turn to exponentForm when the number is too long for
 * the precision. Rounding digits instead of the double is what lets halves go away from zero.
 * Reading demands that the whole text fit the form; a failure comes back as nullopt or an invalid
 * QDate, never as zero.
 */
#include "core/Formats.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <string>
#include <string_view>

namespace lomerin {
namespace {

// Decimal digits of a finite, non-zero |value|: digits d1 d2 ... and the
// exponent e such that value = 0.d1d2... * 10^e. Fixed room, no allocation:
// the price import formats two numbers per line.
struct Decimal {
  char digits[24];
  int size = 0;
  int exponent = 0;
  bool negative = false;
};

// `significant` digits (at most 17), correctly rounded. 17 keep every bit of
// the double; 15 give the decimal number the double stands for (1.045 is
// stored as 1.04499999999999993 but means 1.045), which is what halves are
// decided on.
Decimal toDecimal(double value, int significant = 17) {
  Decimal d;
  d.negative = std::signbit(value);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           significant - 1);
  const char* p = buf;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') d.digits[d.size++] = *p;
    ++p;
  }
  const char* exp = p + 1;
  if (*exp == '+') ++exp;
  int exp10 = 0;
  std::from_chars(exp, res.ptr, exp10);
  // std::to_chars puts one digit before the point, Decimal none, so the exponent is one higher:
  // 370.35 comes as 3.7035e+02 and gets exponent 3, the number of digits before the comma.
  d.exponent = exp10 + 1;
  return d;
}

// Rounds to `keep` leading digits, halves away from zero. keep may be <= 0.
void roundDigits(Decimal& d, int keep) {
  if (keep >= d.size) return;
  // Here the value is below a tenth of the last place shown and cannot round up: 0.0004 at two
  // decimals has exponent -3, so keep is -1.
  if (keep < 0) {
    d.digits[0] = '0';
    d.size = 1;
    d.exponent = 1;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.size = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      // 999 -> 1000 with one digit more in front and the last one dropped.
      for (int k = d.size; k > 0; --k) d.digits[k] = d.digits[k - 1];
      d.digits[0] = '1';
      d.exponent += 1;
      // With keep 0 the carry is the only digit: 0.005 at two decimals has exponent -2, and its 5
      // turns into a 1 with exponent -1, which is 0.01.
      if (d.size == 0) d.size = 1;
    } else {
      d.digits[i] += 1;
    }
  }
  if (d.size == 0) {
    d.digits[0] = '0';
    d.size = 1;
    d.exponent = 1;
  }
}

int significantSize(const Decimal& d) {
  int n = d.size;
  while (n > 1 && d.digits[n - 1] == '0') --n;
  return n;
}

bool isZero(const Decimal& d) {
  for (int i = 0; i < d.size; ++i)
    if (d.digits[i] != '0') return false;
  return true;
}

// A small text being written into a fixed buffer.
struct Out {
  char* p;
  char* begin;
  void put(char c) { *p++ = c; }
  void put(const char* s, int n) {
    std::memcpy(p, s, size_t(n));
    p += n;
  }
  void zeros(int n) {
    for (int i = 0; i < n; ++i) *p++ = '0';
  }
  int size() const { return int(p - begin); }
};

// Takes d by value, so the caller's digits stay as they were. One digit stands before the comma,
// hence exponent - 1: 12345678.9 at precision 7 gives 1,234568E7.
int exponentForm(Decimal d, int precision, char* buf) {
  roundDigits(d, precision);
  const int n = significantSize(d);
  Out o{buf, buf};
  if (d.negative) o.put('-');
  o.put(d.digits[0]);
  if (n > 1) {
    o.put(',');
    o.put(d.digits + 1, n - 1);
  }
  o.put('E');
  const auto r = std::to_chars(o.p, o.p + 8, d.exponent - 1);
  o.p = r.ptr;
  return o.size();
}

// Copies no closing zero, so callers need the returned length. NaN is tested first because it
// compares false with 0 and would come out as -INF.
int specialForm(double value, char* buf) {
  const char* t = std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
  const int n = int(std::strlen(t));
  std::memcpy(buf, t, size_t(n));
  return n;
}

}  // namespace

QString formatGeneral(double value, int precision) {
  if (!std::isfinite(value)) {
    char buf[8];
    return QString::fromLatin1(buf, specialForm(value, buf));
  }
  if (value == 0) return QStringLiteral("0");
  Decimal d = toDecimal(value);
  roundDigits(d, precision);
  if (isZero(d)) return QStringLiteral("0");
  char buf[64];
  // 0.0001 has exponent -3 and is still written out as 0,0001; 0.00001 has -4 and becomes 1E-5. At
  // the other end 1E15 has exponent 16, one above the default precision.
  if (d.exponent > precision || d.exponent < -3)
    return QString::fromLatin1(buf, exponentForm(d, precision, buf));
  Out o{buf, buf};
  if (d.negative) o.put('-');
  const int n = significantSize(d);
  if (d.exponent <= 0) {
    o.put("0,", 2);
    o.zeros(-d.exponent);
    o.put(d.digits, n);
    return QString::fromLatin1(buf, o.size());
  }
  // n leaves out trailing zeros, so 120 has the digits 12 and exponent 3, and the zero is put back
  // here.
  if (n <= d.exponent) {
    o.put(d.digits, n);
    o.zeros(d.exponent - n);
  } else {
    o.put(d.digits, d.exponent);
    o.put(',');
    o.put(d.digits + d.exponent, n - d.exponent);
  }
  return QString::fromLatin1(buf, o.size());
}

int formatFixedTo(double value, int precision, int digits, char* buf) {
  if (!std::isfinite(value)) return specialForm(value, buf);
  Out o{buf, buf};
  if (value != 0) {
    Decimal d = toDecimal(value, precision > 15 ? 17 : 15);
    if (d.exponent > precision) return exponentForm(d, precision, buf);
    // The tighter limit wins: at precision 7 with two decimals, 123456.78 keeps 7 digits, not 8,
    // and ends as 123456,80.
    roundDigits(d, std::min(precision, d.exponent + digits));
    // -0.001 at two decimals has only zeros left and must read 0,00, without a minus.
    if (isZero(d)) d.negative = false;
    // Tested again because rounding may add a digit: 9999999.6 at precision 7 enters with exponent
    // 7, rounds to 10000000 with exponent 8 and comes out as 1E7.
    if (d.exponent > precision) return exponentForm(d, precision, buf);
    // Lay the digits out around the comma.
    if (d.negative && !isZero(d)) o.put('-');
    int fracWritten = 0;
    if (d.exponent <= 0) {
      o.put('0');
      if (digits > 0) {
        o.put(',');
        const int lead = std::min(-d.exponent, digits);
        o.zeros(lead);
        const int rest = std::min(d.size, digits - lead);
        o.put(d.digits, rest);
        fracWritten = lead + rest;
      }
    } else {
      const int whole = std::min(d.size, d.exponent);
      o.put(d.digits, whole);
      o.zeros(d.exponent - whole);
      if (digits > 0) {
        o.put(',');
        const int rest = std::min(d.size - whole, digits);
        if (rest > 0) o.put(d.digits + whole, rest);
        fracWritten = std::max(rest, 0);
      }
    }
    if (digits > 0) o.zeros(digits - fracWritten);
    return o.size();
  }
  o.put('0');
  if (digits > 0) {
    o.put(',');
    o.zeros(digits);
  }
  return o.size();
}

QString formatFixed(double value, int precision, int digits) {
  char buf[kFormatFixedRoom];
  // The text must fit the buffer.
  precision = std::clamp(precision, 1, 24);
  // formatFixedTo does not limit its arguments itself. At 24 each, the longest text is a sign, 24
  // digits, a comma and 24 decimals: 50 of the 64 bytes.
  digits = std::clamp(digits, 0, 24);
  return QString::fromLatin1(buf, formatFixedTo(value, precision, digits, buf));
}

namespace {
// Only sep counts as the decimal sign, so the comma form refuses 1.5. The character filter also
// keeps out inf and nan, which std::from_chars would accept.
std::optional<double> parseWith(QStringView text, QChar sep) {
  const QStringView t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  std::string s;
  s.reserve(t.size());
  for (QChar c : t) {
    if (c == sep) {
      s.push_back('.');
    } else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E') {
      s.push_back(char(c.unicode()));
    } else {
      return std::nullopt;
    }
  }
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (*b == '+') ++b;
  double v = 0;
  auto res = std::from_chars(b, e, v);
  // std::from_chars stops at the first character it cannot use, so without the end check 1,2,3
  // would pass as 1.2. Values outside the range of a double fail too.
  if (res.ec != std::errc() || res.ptr != e) return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> parseLocalNumber(const QString& text) { return parseWith(text, u','); }
std::optional<double> parsePointNumber(const QString& text) { return parseWith(text, u'.'); }
std::optional<double> parsePointNumber(QStringView text) { return parseWith(text, u'.'); }

std::optional<qint64> parseInteger(const QString& text) { return parseInteger(QStringView(text)); }

std::optional<qint64> parseInteger(QStringView text) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

QString displayDate(const QDate& date) { return date.isValid() ? date.toString(u"dd.MM.yyyy") : QString(); }
QString isoDate(const QDate& date) { return date.isValid() ? date.toString(Qt::ISODate) : QString(); }

QDate parseDisplayDate(const QString& text) {
  const QString t = text.trimmed();
  for (const char16_t* f : {u"dd.MM.yyyy", u"d.M.yyyy", u"dd.MM.yy", u"d.M.yy"}) {
    QDate d = QDate::fromString(t, QString::fromUtf16(f));
    if (d.isValid()) {
      // Qt reads a two-digit year as 19yy: 24 arrives as 1924 and becomes 2024, while 75 stays
      // 1975.
      if (d.year() < 1950) d = d.addYears(100);
      return d;
    }
  }
  return {};
}

QDate parseStoredDate(const QString& text) {
  const QString t = text.trimmed();
  // Ten characters are the length of yyyy-MM-dd, so a time after the date is ignored.
  QDate d = QDate::fromString(t.left(10), Qt::ISODate);
  if (d.isValid()) return d;
  return parseDisplayDate(t);
}

QString displayTime(const QTime& time) { return time.toString(u"hh:mm:ss"); }

}  // namespace lomerin
