#include "core/Formats.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace lomerin {
namespace {

// Decimal digits of a finite, non-zero |value|: digits d1 d2 ... and the
// exponent e such that value = 0.d1d2... * 10^e.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
};

// `significant` digits, correctly rounded. 17 keep every bit of the double;
// 15 give the decimal number the double stands for (1.045 is stored as
// 1.04499999999999993 but means 1.045), which is what halves are decided on.
Decimal toDecimal(double value, int significant = 17) {
  Decimal d;
  d.negative = std::signbit(value);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           significant - 1);
  const std::string_view s(buf, size_t(res.ptr - buf));
  const size_t e = s.find('e');
  const char* exp = buf + e + 1;
  if (*exp == '+') ++exp;
  int exp10 = 0;
  std::from_chars(exp, res.ptr, exp10);
  for (char c : s.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  d.exponent = exp10 + 1;
  return d;
}

// Rounds to `keep` leading digits, halves away from zero. keep may be <= 0.
void roundDigits(Decimal& d, int keep) {
  if (keep >= int(d.digits.size())) return;
  if (keep < 0) {
    d.digits = "0";
    d.exponent = 1;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
      d.digits.pop_back();
      if (d.digits.empty()) d.digits = "1";
    } else {
      d.digits[i] += 1;
    }
  }
  if (d.digits.empty()) {
    d.digits = "0";
    d.exponent = 1;
  }
}

void stripTrailingZeros(std::string& s) {
  while (s.size() > 1 && s.back() == '0') s.pop_back();
}

bool isZero(const Decimal& d) {
  for (char c : d.digits)
    if (c != '0') return false;
  return true;
}

QString exponentForm(Decimal d, int precision) {
  roundDigits(d, precision);
  std::string digits = d.digits;
  stripTrailingZeros(digits);
  std::string out;
  if (d.negative) out += '-';
  out += digits[0];
  if (digits.size() > 1) {
    out += ',';
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(d.exponent - 1);
  return QString::fromStdString(out);
}

}  // namespace

QString formatGeneral(double value, int precision) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (value == 0) return QStringLiteral("0");
  Decimal d = toDecimal(value);
  roundDigits(d, precision);
  if (isZero(d)) return QStringLiteral("0");
  if (d.exponent > precision || d.exponent < -3) return exponentForm(d, precision);
  std::string digits = d.digits;
  std::string out;
  if (d.negative) out += '-';
  if (d.exponent <= 0) {
    out += "0,";
    out.append(size_t(-d.exponent), '0');
    stripTrailingZeros(digits);
    out += digits;
    return QString::fromStdString(out);
  }
  if (int(digits.size()) < d.exponent) digits.append(size_t(d.exponent - digits.size()), '0');
  std::string whole = digits.substr(0, d.exponent);
  std::string frac = digits.substr(d.exponent);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  out += whole;
  if (!frac.empty()) out += ',' + frac;
  return QString::fromStdString(out);
}

QString formatFixed(double value, int precision, int digits) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  std::string out;
  if (value != 0) {
    Decimal d = toDecimal(value, precision > 15 ? 17 : 15);
    if (d.exponent > precision) return exponentForm(d, precision);
    roundDigits(d, std::min(precision, d.exponent + digits));
    if (isZero(d)) d.negative = false;
    if (d.exponent > precision) return exponentForm(d, precision);
    // Lay the digits out around the comma.
    std::string whole, frac;
    if (d.exponent <= 0) {
      whole = "0";
      frac.assign(size_t(-d.exponent), '0');
      frac += d.digits;
    } else {
      std::string ds = d.digits;
      if (int(ds.size()) < d.exponent) ds.append(size_t(d.exponent - ds.size()), '0');
      whole = ds.substr(0, d.exponent);
      frac = ds.substr(d.exponent);
    }
    if (int(frac.size()) > digits) frac.resize(digits);
    while (int(frac.size()) < digits) frac.push_back('0');
    if (d.negative && !isZero(d)) out += '-';
    out += whole;
    if (digits > 0) out += ',' + frac;
    return QString::fromStdString(out);
  }
  out = "0";
  if (digits > 0) out += ',' + std::string(size_t(digits), '0');
  return QString::fromStdString(out);
}

namespace {
std::optional<double> parseWith(const QString& text, QChar sep) {
  const QString t = text.trimmed();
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
  if (res.ec != std::errc() || res.ptr != e) return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> parseLocalNumber(const QString& text) { return parseWith(text, u','); }
std::optional<double> parsePointNumber(const QString& text) { return parseWith(text, u'.'); }

std::optional<qint64> parseInteger(const QString& text) {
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
      if (d.year() < 1950) d = d.addYears(100);
      return d;
    }
  }
  return {};
}

QDate parseStoredDate(const QString& text) {
  const QString t = text.trimmed();
  QDate d = QDate::fromString(t.left(10), Qt::ISODate);
  if (d.isValid()) return d;
  return parseDisplayDate(t);
}

QString displayTime(const QTime& time) { return time.toString(u"hh:mm:ss"); }

}  // namespace lomerin
