#include "price/PriceImport.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "database/Schema.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {
namespace {

// ---------------------------------------------------------------- unpacking

QString unpackFailure(const QString& source, const QString& reason) {
  return QStringLiteral("Файл прайс-листа \"%1\" поврежден: %2").arg(QFileInfo(source).fileName(), reason);
}

void inflateFile(const QString& source, const QString& target, qint64 maxTextSize) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw OperationError(QStringLiteral("Не удается открыть файл прайс-листа \"%1\": %2")
                             .arg(QFileInfo(source).fileName(), in.errorString()));
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw OperationError(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(QFileInfo(target).fileName(),
                                                                              out.errorString()));

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw OperationError(QStringLiteral("Недостаточно памяти для распаковки прайс-листа"));
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};

  constexpr qint64 kInChunk = 256 * 1024;
  constexpr uInt kOutChunk = 1024 * 1024;
  std::vector<char> inBuf(kInChunk);
  std::vector<char> outBuf(kOutChunk);
  auto failed = [&](int rc) {
    return OperationError(unpackFailure(
        source, zs.msg ? QString::fromLatin1(zs.msg) : QStringLiteral("ошибка распаковки %1").arg(rc)));
  };
  qint64 written = 0;
  bool finished = false;
  while (!finished) {
    const qint64 got = in.read(inBuf.data(), kInChunk);
    if (got < 0) throw OperationError(unpackFailure(source, in.errorString()));
    if (got == 0) break;  // the input ended before the stream did
    zs.next_in = reinterpret_cast<Bytef*>(inBuf.data());
    zs.avail_in = uInt(got);
    // A full output buffer means the inflater may hold more.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
      zs.avail_out = kOutChunk;
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) throw failed(rc);
      const qint64 produced = qint64(kOutChunk - zs.avail_out);
      written += produced;
      if (written > maxTextSize)
        throw OperationError(unpackFailure(source, QStringLiteral("распакованный текст длиннее %1 МБ")
                                                       .arg(maxTextSize >> 20)));
      if (produced > 0 && out.write(outBuf.data(), produced) != produced)
        throw OperationError(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(QFileInfo(target).fileName(),
                                                                                  out.errorString()));
      if (rc == Z_STREAM_END) finished = true;
    } while (!finished && zs.avail_out == 0);
  }
  if (!finished) throw OperationError(unpackFailure(source, QStringLiteral("файл обрывается")));
  if (!out.flush())
    throw OperationError(
        QStringLiteral("Ошибка записи файла \"%1\": %2").arg(QFileInfo(target).fileName(), out.errorString()));
}

// ---------------------------------------------------------------- numbers

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

void trim(const char*& b, const char*& e) {
  while (b < e && isBlank(*b)) ++b;
  while (e > b && isBlank(e[-1])) --e;
}

// A number written with "," or "." as the decimal separator (the price
// field after its "." become ","), blanks around it allowed.
std::optional<double> readNumber(const char* b, const char* e) {
  trim(b, e);
  if (b == e || e - b > 63) return std::nullopt;
  char buf[64];
  size_t n = 0;
  for (const char* p = b; p < e; ++p) {
    const char c = *p;
    if (c == ',' || c == '.') buf[n++] = '.';
    else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E') buf[n++] = c;
    else return std::nullopt;
  }
  const char* s = buf;
  const char* t = buf + n;
  if (*s == '+') ++s;
  double v = 0;
  const auto res = std::from_chars(s, t, v);
  if (res.ec != std::errc() || res.ptr != t) return std::nullopt;
  return v;
}

enum class IntResult { Null, Value, Bad };

// An integer column's text: blank is null; a number must be whole.
IntResult readInteger(const char* b, const char* e, qint64* value) {
  trim(b, e);
  if (b == e) return IntResult::Null;
  const char* s = b;
  if (*s == '+') ++s;
  qint64 v = 0;
  const auto res = std::from_chars(s, e, v);
  if (res.ec == std::errc() && res.ptr == e) {
    *value = v;
    return IntResult::Value;
  }
  const auto d = readNumber(b, e);
  if (d && std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9e18) {
    *value = qint64(*d);
    return IntResult::Value;
  }
  return IntResult::Bad;
}

bool equalsAsciiNoCase(const char* b, const char* e, const char* word) {
  const size_t n = std::strlen(word);
  if (size_t(e - b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = b[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

// The vital-drug flag: 1/0 (any whole number), True/False, T/F; blank is null.
IntResult readFlag(const char* b, const char* e, qint64* value) {
  trim(b, e);
  if (equalsAsciiNoCase(b, e, "true") || equalsAsciiNoCase(b, e, "t")) {
    *value = 1;
    return IntResult::Value;
  }
  if (equalsAsciiNoCase(b, e, "false") || equalsAsciiNoCase(b, e, "f")) {
    *value = 0;
    return IntResult::Value;
  }
  const IntResult r = readInteger(b, e, value);
  if (r == IntResult::Value) *value = *value != 0 ? 1 : 0;
  return r;
}

// The prices of one line.
struct LinePrices {
  double pricebs = 0;       // the file's price as a number
  QString price;            // discounted, two decimals ("11,25")
  QString priceInPharmacy;  // with the margin, raised to whole roubles ("15,00"); null without margin
};

// Applies the price rules to the bytes of a price field ("12.5" or "12,5");
// empty when the field (or the discount) is not a number.
std::optional<LinePrices> applyRules(const char* b, const char* e, const PriceRules& rules) {
  if (!rules.discountValid) return std::nullopt;
  const auto p = readNumber(b, e);
  if (!p || !std::isfinite(*p)) return std::nullopt;
  LinePrices out;
  out.pricebs = *p;
  out.price = formatTwoDecimals(*p + *p * rules.discount / 100);
  if (rules.margin) {
    const auto k = parseLocalNumber(out.price);
    if (!k) return std::nullopt;
    const auto withMargin = parseLocalNumber(formatTwoDecimals(*k + *k * *rules.margin / 100));
    if (!withMargin) return std::nullopt;
    out.priceInPharmacy = formatTwoDecimals(RoundUpToWhole(*withMargin));
  }
  return out;
}

// ---------------------------------------------------------------- text

bool hasByteOrderMark(const QByteArray& b) {
  return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF");
}

// The price text in UTF-8, the engine's own form, so that the fields can be
// bound straight from it. A text with a byte-order mark goes through
// decodeText; Windows-1251 is converted byte by byte with decode1251's own
// letters, without a UTF-16 copy of the whole list in between.
QByteArray priceTextUtf8(const QByteArray& raw) {
  if (hasByteOrderMark(raw)) return decodeText(raw).toUtf8();
  struct Letter {
    char bytes[4];
    int size;
  };
  static const std::array<Letter, 128> high = [] {
    std::array<Letter, 128> t{};
    QByteArray codes(128, Qt::Uninitialized);
    for (int i = 0; i < 128; ++i) codes[i] = char(0x80 + i);
    const QString letters = decode1251(codes);
    for (int i = 0; i < 128; ++i) {
      const QByteArray u = QString(letters.at(i)).toUtf8();
      t[size_t(i)].size = int(std::min<qsizetype>(u.size(), 4));
      std::memcpy(t[size_t(i)].bytes, u.constData(), size_t(t[size_t(i)].size));
    }
    return t;
  }();
  qsizetype extra = 0;
  for (const char c : raw)
    if (static_cast<unsigned char>(c) >= 0x80) extra += high[static_cast<unsigned char>(c) - 0x80].size - 1;
  QByteArray out(raw.size() + extra, Qt::Uninitialized);
  char* d = out.data();
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      *d++ = c;
    } else {
      const Letter& l = high[b - 0x80];
      std::memcpy(d, l.bytes, size_t(l.size));
      d += l.size;
    }
  }
  return out;
}

// ---------------------------------------------------------------- lines

struct Line {
  const char* begin;
  const char* end;
  int number;  // 1-based line number in the file
};

// Lines as splitLines gives them (CR LF, LF or CR; no empty last line after
// a final line end), empty ones left out.
std::vector<Line> splitPriceLines(const QByteArray& text) {
  std::vector<Line> lines;
  lines.reserve(size_t(text.size() / 120 + 16));
  const char* p = text.constData();
  const char* end = p + text.size();
  int number = 0;
  auto add = [&](const char* b, const char* e) {
    ++number;
    if (e > b) lines.push_back({b, e, number});
  };
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!nl) nl = end;
    const char* q = p;
    for (;;) {
      const char* cr = static_cast<const char*>(std::memchr(q, '\r', size_t(nl - q)));
      if (!cr) {
        if (nl < end || nl > q) add(q, nl);
        break;
      }
      add(q, cr);
      q = cr + 1;
      if (q == nl) break;
    }
    p = nl + 1;
  }
  return lines;
}

// Columns in the order of the price text's fields; pricebs and
// price_in_pharmacy come from the price rules.
constexpr const char* kInsertPrice =
    "INSERT INTO price (name, code, pack, ExpirationDate, producer, balance, price, prepacking, prn, jv, "
    "\"limit\", gr, dag, dopinfo, stock, EAN, Cold, mnn, mark, deficit, pricebs, price_in_pharmacy) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
    "?21, ?22)";

constexpr int kFields = 20;
constexpr int kProducer = 4;
constexpr int kPrice = 6;
constexpr int kJv = 9;
constexpr int kLimit = 10;
constexpr int kMark = 18;
constexpr int kDeficit = 19;
constexpr qsizetype kProgressStep = 4096;

// A number's text into a byte buffer of 40.
int latin1(const QString& text, char* out) {
  const qsizetype n = std::min<qsizetype>(text.size(), 39);
  for (qsizetype i = 0; i < n; ++i) out[i] = char(text.at(i).unicode());
  return int(n);
}

struct Field {
  const char* b;
  const char* e;
};

// Splits at ";" like SplitText, keeping empty fields; returns how many of
// the first 20 fields the line has.
int splitFields(const Line& line, Field* fields) {
  const char* p = line.begin;
  for (int i = 0; i < kFields; ++i) {
    const char* sep = static_cast<const char*>(std::memchr(p, ';', size_t(line.end - p)));
    fields[i].b = p;
    fields[i].e = sep ? sep : line.end;
    if (!sep) return i + 1;
    p = sep + 1;
  }
  return kFields;
}

// Loads the lines into the prepared insert; returns the failing line's
// index, or -1.
qsizetype loadLines(sqlite3_stmt* st, const std::vector<Line>& lines, const PriceRules& rules, UserPort* port) {
  Field f[kFields];
  std::string producer;
  const qsizetype count = qsizetype(lines.size());
  for (qsizetype i = 0; i < count; ++i) {
    // The bar repaints itself; no events are processed while the new list
    // is half written, so nothing else can run inside this transaction.
    if (port && i % kProgressStep == 0 && i > 0) port->setProgress(i);
    if (splitFields(lines[size_t(i)], f) < kFields) return i;
    const auto prices = applyRules(f[kPrice].b, f[kPrice].e, rules);
    if (!prices) return i;

    bool ok = true;
    auto text = [&](int param, const char* b, const char* e) {
      ok = ok && sqlite3_bind_text(st, param, b, int(e - b), SQLITE_STATIC) == SQLITE_OK;
    };
    auto integer = [&](int param, int field, bool flag) {
      qint64 v = 0;
      const IntResult r = flag ? readFlag(f[field].b, f[field].e, &v) : readInteger(f[field].b, f[field].e, &v);
      if (r == IntResult::Bad) ok = false;
      else if (r == IntResult::Null) ok = ok && sqlite3_bind_null(st, param) == SQLITE_OK;
      else ok = ok && sqlite3_bind_int64(st, param, v) == SQLITE_OK;
    };
    for (int k = 0; k < kFields; ++k) {
      if (k == kProducer || k == kPrice || k == kJv || k == kLimit || k == kMark || k == kDeficit) continue;
      text(k + 1, f[k].b, f[k].e);
    }
    // The producer without apostrophes.
    if (std::memchr(f[kProducer].b, '\'', size_t(f[kProducer].e - f[kProducer].b))) {
      producer.clear();
      for (const char* p = f[kProducer].b; p < f[kProducer].e; ++p)
        if (*p != '\'') producer.push_back(*p);
      text(kProducer + 1, producer.data(), producer.data() + producer.size());
    } else {
      text(kProducer + 1, f[kProducer].b, f[kProducer].e);
    }
    integer(kJv + 1, kJv, true);
    integer(kLimit + 1, kLimit, false);
    integer(kMark + 1, kMark, false);
    integer(kDeficit + 1, kDeficit, false);
    // Both texts (digits, comma, sign, "E") live until the row is written.
    char price[40], inPharmacy[40];
    const int priceSize = latin1(prices->price, price);
    const int inPharmacySize = latin1(prices->priceInPharmacy, inPharmacy);
    ok = ok && sqlite3_bind_text(st, kPrice + 1, price, priceSize, SQLITE_STATIC) == SQLITE_OK;
    ok = ok && sqlite3_bind_double(st, 21, prices->pricebs) == SQLITE_OK;
    if (prices->priceInPharmacy.isNull())
      ok = ok && sqlite3_bind_null(st, 22) == SQLITE_OK;
    else
      ok = ok && sqlite3_bind_text(st, 22, inPharmacy, inPharmacySize, SQLITE_STATIC) == SQLITE_OK;
    if (!ok) return i;
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return i;
  }
  return -1;
}

// The code field of a failing line, or its line number when it has none.
QString failureText(const Line& line) {
  Field f[kFields];
  if (splitFields(line, f) >= 2) {
    const char* b = f[1].b;
    const char* e = f[1].e;
    trim(b, e);
    if (e > b) return QString::fromUtf8(f[1].b, f[1].e - f[1].b);
  }
  return priceLineFailureText(line.number);
}

}  // namespace

void UnpackPriceFile(const QString& source, const QString& target, UserPort* port, qint64 maxTextSize) {
  try {
    inflateFile(source, target, maxTextSize);
  } catch (...) {
    QFile::remove(target);
    if (port) port->processEvents();
    throw;
  }
  if (port) port->processEvents();
}

double RoundUpToWhole(double value) {
  if (!std::isfinite(value)) return value;
  return std::ceil(value);
}

PriceRules ReadPriceRules(ClientContext& ctx) {
  PriceRules rules;
  const QVariant discount = configValue(ctx.db, QStringLiteral("Discount"));
  if (!discount.isNull()) {
    if (discount.typeId() == QMetaType::QString || discount.typeId() == QMetaType::QByteArray) {
      QString t = discount.toString();
      t.replace(u'.', u',');
      const auto d = parseLocalNumber(t);
      rules.discountValid = d.has_value();
      rules.discount = d.value_or(0);
    } else {
      rules.discount = discount.toDouble();
    }
  }
  if (ctx.db.hasColumn(QStringLiteral("config"), QStringLiteral("Pharmacy_margin"))) {
    const QVariant margin = configValue(ctx.db, QStringLiteral("Pharmacy_margin"));
    double m = 0;
    if (!margin.isNull()) {
      bool ok = false;
      m = margin.toString().replace(u',', u'.').trimmed().toDouble(&ok);
      if (!ok) m = margin.toDouble();
    }
    if (m != -1) rules.margin = m;
  }
  return rules;
}

QString priceLineFailureText(int lineNumber) {
  return QStringLiteral("Ошибка в строке %1 прайс-листа").arg(lineNumber);
}

bool ImportPriceFile(ClientContext& ctx, const std::function<void()>& afterImport) {
  const QString path = ctx.workPath(QStringLiteral("Price.txt"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw OperationError(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, file.errorString()));
  QByteArray text;
  {
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError)
      throw OperationError(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(path, file.errorString()));
    file.close();
    text = priceTextUtf8(raw);
  }
  const std::vector<Line> lines = splitPriceLines(text);

  UserPort* port = ctx.port;
  bool ok = false;
  QString failure;
  try {
    const PriceRules rules = ReadPriceRules(ctx);
    if (port) {
      port->setProgressMax(qMax<qint64>(0, qint64(lines.size()) - 1));
      port->setProgress(0);
    }
    Transaction tx(ctx.db);
    ctx.db.exec(QStringLiteral("DROP TABLE IF EXISTS price"));
    ctx.db.exec(createTableStatement(QStringLiteral("price")));
    Statement insert = ctx.db.prepare(QString::fromLatin1(kInsertPrice));
    const qsizetype failed = loadLines(insert.handle(), lines, rules, port);
    if (failed >= 0) {
      failure = failureText(lines[size_t(failed)]);
    } else {
      insert = Statement();
      tx.commit();
      ok = true;
      // Let the pages reach the database file; never waits for readers, and
      // the list is safely in the log should it not get through.
      try {
        ctx.db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      } catch (const DbError&) {
      }
    }
  } catch (const OperationError& e) {
    failure = e.text();
  }
  if (!ok && port) port->showMessage(failure);

  if (port) port->setProgress(0);
  QFile::remove(path);
  if (afterImport) afterImport();
  return ok;
}

}  // namespace lomerin
