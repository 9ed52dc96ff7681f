#include "price/PriceImport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "database/PriceIndexes.h"
#include "database/Schema.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/LineReader.h"
#include "core/Text.h"
#include "core/LibraryErrors.h"

namespace lomerin {
namespace {

// ---------------------------------------------------------------- unpacking

// Where the bytes of the price text come from: the text itself, or the
// price file inflated on the way.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Up to n bytes into `to`; 0 at the end of the text. Throws
  // OperationError.
  virtual qint64 read(char* to, qint64 n) = 0;
  // How far the reading has come through the file and how long the file
  // is, in the file's own bytes (for the progress bar).
  virtual qint64 position() const = 0;
  virtual qint64 size() const = 0;
};

class PlainSource : public TextSource {
 public:
  explicit PlainSource(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::ReadOnly))
      throw OperationError(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, file_.errorString()));
  }
  qint64 read(char* to, qint64 n) override {
    const qint64 got = file_.read(to, n);
    if (got < 0)
      throw OperationError(
          QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(file_.fileName(), file_.errorString()));
    return got;
  }
  qint64 position() const override { return file_.pos(); }
  qint64 size() const override { return file_.size(); }

 private:
  QFile file_;
};

// The zlib stream of a price file, inflated as it is read. A damaged
// stream, one that ends before its end mark and checksum, or one that
// inflates to more than the longest text allowed is an error; bytes after
// the end of the stream are ignored.
class InflatingSource : public TextSource {
 public:
  InflatingSource(const QString& path, qint64 maxTextSize) : file_(path), max_(maxTextSize) {
    if (!file_.open(QIODevice::ReadOnly))
      throw OperationError(QStringLiteral("Не удается открыть файл прайс-листа \"%1\": %2")
                               .arg(QFileInfo(path).fileName(), file_.errorString()));
    if (inflateInit(&zs_) != Z_OK)
      throw OperationError(QStringLiteral("Недостаточно памяти для распаковки прайс-листа"));
    started_ = true;
    in_.resize(kInChunk);
  }
  ~InflatingSource() override {
    if (started_) inflateEnd(&zs_);
  }
  InflatingSource(const InflatingSource&) = delete;
  InflatingSource& operator=(const InflatingSource&) = delete;

  qint64 read(char* to, qint64 n) override {
    qint64 produced = 0;
    while (produced == 0 && !finished_) {
      if (zs_.avail_in == 0) {
        const qint64 got = file_.read(in_.data(), kInChunk);
        if (got < 0) throw damaged(file_.errorString());
        // The file ended before the stream did.
        if (got == 0) throw damaged(QStringLiteral("файл обрывается"));
        zs_.next_in = reinterpret_cast<Bytef*>(in_.data());
        zs_.avail_in = uInt(got);
      }
      zs_.next_out = reinterpret_cast<Bytef*>(to);
      zs_.avail_out = uInt(std::min<qint64>(n, qint64(1) << 30));
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        throw damaged(zs_.msg ? QString::fromLatin1(zs_.msg) : QStringLiteral("ошибка распаковки %1").arg(rc));
      produced = qint64(reinterpret_cast<char*>(zs_.next_out) - to);
      written_ += produced;
      if (written_ > max_) throw damaged(QStringLiteral("распакованный текст длиннее %1 МБ").arg(max_ >> 20));
      if (rc == Z_STREAM_END) finished_ = true;
    }
    return produced;
  }
  qint64 position() const override { return file_.pos() - qint64(zs_.avail_in); }
  qint64 size() const override { return file_.size(); }

 private:
  static constexpr qint64 kInChunk = 256 * 1024;
  OperationError damaged(const QString& reason) const {
    return OperationError(
        QStringLiteral("Файл прайс-листа \"%1\" поврежден: %2").arg(QFileInfo(file_.fileName()).fileName(), reason));
  }
  QFile file_;
  const qint64 max_;
  z_stream zs_{};
  bool started_ = false;
  bool finished_ = false;
  qint64 written_ = 0;
  std::vector<char> in_;
};

void inflateFile(const QString& source, const QString& target, qint64 maxTextSize) {
  InflatingSource in(source, maxTextSize);
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw OperationError(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(QFileInfo(target).fileName(),
                                                                              out.errorString()));
  std::vector<char> buf(1024 * 1024);
  for (;;) {
    const qint64 got = in.read(buf.data(), qint64(buf.size()));
    if (got == 0) break;
    if (out.write(buf.data(), got) != got)
      throw OperationError(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(QFileInfo(target).fileName(),
                                                                                out.errorString()));
  }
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

// The prices of one line, as the texts written to the row.
struct LinePrices {
  double pricebs = 0;              // the file's price as a number
  char price[kFormatFixedRoom];    // discounted, two decimals ("11,25")
  int priceSize = 0;
  char inPharmacy[kFormatFixedRoom];  // with the margin, raised to whole roubles ("15,00")
  int inPharmacySize = -1;            // -1: null, the pharmacy keeps no margin
};

// A text the two-decimal form wrote, read back as a number (as
// parseLocalNumber reads it).
std::optional<double> readBack(const char* text, int size) { return readNumber(text, text + size); }

// Applies the price rules to the bytes of a price field ("12.5" or "12,5");
// false when the field (or the discount) is not a number.
bool applyRules(const char* b, const char* e, const PriceRules& rules, LinePrices& out) {
  if (!rules.discountValid) return false;
  const auto p = readNumber(b, e);
  if (!p || !std::isfinite(*p)) return false;
  out.pricebs = *p;
  out.priceSize = formatTwoDecimalsTo(*p + *p * rules.discount / 100, out.price);
  out.inPharmacySize = -1;
  if (rules.margin) {
    const auto k = readBack(out.price, out.priceSize);
    if (!k) return false;
    char buf[kFormatFixedRoom];
    const auto withMargin = readBack(buf, formatTwoDecimalsTo(*k + *k * *rules.margin / 100, buf));
    if (!withMargin) return false;
    out.inPharmacySize = formatTwoDecimalsTo(RoundUpToWhole(*withMargin), out.inPharmacy);
  }
  return true;
}

// ---------------------------------------------------------------- text

// How the bytes of the price text are read: Windows-1251 unless it begins
// with a byte-order mark.
enum class TextForm { Cp1251, Utf8, Utf16LE, Utf16BE };

TextForm textForm(const char* b, qsizetype n, int* markSize) {
  auto starts = [&](const char* mark, int size) { return n >= size && std::memcmp(b, mark, size_t(size)) == 0; };
  *markSize = 0;
  if (starts("\xEF\xBB\xBF", 3)) return *markSize = 3, TextForm::Utf8;
  if (starts("\xFF\xFE", 2)) return *markSize = 2, TextForm::Utf16LE;
  if (starts("\xFE\xFF", 2)) return *markSize = 2, TextForm::Utf16BE;
  return TextForm::Cp1251;
}

// The UTF-8 bytes of the 128 upper letters of Windows-1251, as decode1251
// reads them.
struct Letter {
  char bytes[4];
  int size;
};
const std::array<Letter, 128>& cp1251Letters() {
  static const std::array<Letter, 128> table = [] {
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
  return table;
}

// ---------------------------------------------------------------- lines

// The price text's lines. A price line is under a kilobyte: a line past
// kMaxPriceLine is a damaged list (or one long run of a single letter) and
// is refused as soon as that much of it has come, in little memory.
using Line = TextLine;
constexpr size_t kMaxPriceLine = 1 << 20;

// Reads the price text block by block and hands its lines on in UTF-8, the
// engine's own form, so that the fields can be bound straight from it.
// Windows-1251 goes through decode1251's letters byte by byte; a text with
// a byte-order mark through the decoder of its form.
class PriceTextReader {
 public:
  static constexpr qint64 kBlock = 256 << 10;

  explicit PriceTextReader(TextSource& source) : source_(source) {}

  // Every line that is not empty, in UTF-8; false when onLine stopped.
  template <class F>
  bool forEachLine(F&& onLine) {
    QByteArray block(kBlock, Qt::Uninitialized);
    LineSplitter lines(kMaxPriceLine);
    std::optional<QStringDecoder> decoder;
    TextForm form = TextForm::Cp1251;
    bool first = true;
    for (;;) {
      // A whole block, so that a byte-order mark is never cut in two.
      qint64 got = 0;
      while (got < kBlock) {
        const qint64 more = source_.read(block.data() + got, kBlock - got);
        if (more == 0) break;
        got += more;
      }
      const char* data = block.constData();
      qint64 size = got;
      if (first) {
        int mark = 0;
        form = textForm(data, size, &mark);
        data += mark;
        size -= mark;
        first = false;
        // The mark is gone; whatever follows it is text.
        const auto flags = QStringConverter::Flag::ConvertInitialBom;
        if (form == TextForm::Utf16LE) decoder.emplace(QStringConverter::Utf16LE, flags);
        if (form == TextForm::Utf16BE) decoder.emplace(QStringConverter::Utf16BE, flags);
        if (form == TextForm::Utf8) decoder.emplace(QStringConverter::Utf8, flags);
      }
      if (size > 0) {
        if (form == TextForm::Cp1251) {
          to8(data, size_t(size), lines);
        } else {
          // Few lists come with a mark: the decoder keeps a sequence cut
          // at the end of a block for the next one.
          const QByteArray u = QString(decoder->decode(QByteArrayView(data, size))).toUtf8();
          lines.add(u.constData(), size_t(u.size()));
        }
      }
      const bool atEnd = got < kBlock;
      try {
        if (!lines.drain(atEnd, onLine)) return false;
      } catch (const LongLineError& e) {
        throw OperationError(QStringLiteral("Прайс-лист не загружен: ") + e.text());
      }
      if (atEnd) return true;
    }
  }

 private:
  static void to8(const char* data, size_t n, LineSplitter& lines) {
    const auto& high = cp1251Letters();
    char* d = lines.room(n * 3 + 4);  // a letter takes at most 3 bytes; 4 are copied
    char* const start = d;
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(data[i]);
      if (b < 0x80) {
        *d++ = char(b);
      } else {
        const Letter& l = high[b - 0x80];
        std::memcpy(d, l.bytes, 4);
        d += l.size;
      }
    }
    lines.added(size_t(d - start));
  }

  TextSource& source_;
};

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

// One line made ready for the insert: every field's bytes in its batch's
// text, the producer without apostrophes, the prices by the rules.
struct ReadyLine {
  int number;  // 1-based line number in the file
  bool bad;    // cannot be loaded; nothing follows it
  quint32 lineAt, lineSize;
  quint32 at[kFields], size[kFields];
  qint64 ints[4];
  bool intNull[4];
  double pricebs;
  bool inPharmacyNull;
  quint32 inPharmacyAt, inPharmacySize;
};
constexpr int kIntFields[4] = {kJv, kLimit, kMark, kDeficit};

// Lines made ready by the reading thread, handed to the writer in batches.
struct Batch {
  static constexpr size_t kLines = 1024;
  std::string text;
  std::vector<ReadyLine> lines;
  qint64 position = 0;  // how far through the file its last line was read
  void clear() {
    text.clear();
    lines.clear();
  }
};

// Makes one line ready; false when it cannot be loaded (the line is then
// kept, marked bad, for the failure text).
bool prepareLine(const Line& line, const PriceRules& rules, Batch& batch) {
  ReadyLine& r = batch.lines.emplace_back();
  r.number = line.number;
  r.bad = true;
  r.lineAt = quint32(batch.text.size());
  r.lineSize = quint32(line.end - line.begin);
  batch.text.append(line.begin, size_t(line.end - line.begin));
  Field f[kFields];
  if (splitFields(line, f) < kFields) return false;
  LinePrices prices;
  if (!applyRules(f[kPrice].b, f[kPrice].e, rules, prices)) return false;
  for (int i = 0; i < 4; ++i) {
    const int k = kIntFields[i];
    const IntResult res = (k == kJv) ? readFlag(f[k].b, f[k].e, &r.ints[i]) : readInteger(f[k].b, f[k].e, &r.ints[i]);
    if (res == IntResult::Bad) return false;
    r.intNull[i] = res == IntResult::Null;
  }
  // The fields are where the line's copy holds them.
  for (int k = 0; k < kFields; ++k) {
    r.at[k] = r.lineAt + quint32(f[k].b - line.begin);
    r.size[k] = quint32(f[k].e - f[k].b);
  }
  // The producer without apostrophes.
  if (std::memchr(f[kProducer].b, '\'', size_t(f[kProducer].e - f[kProducer].b))) {
    r.at[kProducer] = quint32(batch.text.size());
    for (const char* p = f[kProducer].b; p < f[kProducer].e; ++p)
      if (*p != '\'') batch.text.push_back(*p);
    r.size[kProducer] = quint32(batch.text.size() - r.at[kProducer]);
  }
  r.at[kPrice] = quint32(batch.text.size());
  r.size[kPrice] = quint32(prices.priceSize);
  batch.text.append(prices.price, size_t(prices.priceSize));
  r.pricebs = prices.pricebs;
  r.inPharmacyNull = prices.inPharmacySize < 0;
  if (!r.inPharmacyNull) {
    r.inPharmacyAt = quint32(batch.text.size());
    r.inPharmacySize = quint32(prices.inPharmacySize);
    batch.text.append(prices.inPharmacy, size_t(prices.inPharmacySize));
  }
  r.bad = false;
  return true;
}

// Writes a ready line into the prepared insert; false when the engine
// refuses it.
bool writeLine(sqlite3_stmt* st, const Batch& batch, const ReadyLine& r) {
  const char* base = batch.text.data();
  bool ok = true;
  for (int k = 0; k < kFields; ++k) {
    if (k == kJv || k == kLimit || k == kMark || k == kDeficit) continue;
    ok = ok && sqlite3_bind_text(st, k + 1, base + r.at[k], int(r.size[k]), SQLITE_STATIC) == SQLITE_OK;
  }
  for (int i = 0; i < 4; ++i) {
    const int param = kIntFields[i] + 1;
    ok = ok && (r.intNull[i] ? sqlite3_bind_null(st, param) : sqlite3_bind_int64(st, param, r.ints[i])) == SQLITE_OK;
  }
  ok = ok && sqlite3_bind_double(st, 21, r.pricebs) == SQLITE_OK;
  if (r.inPharmacyNull)
    ok = ok && sqlite3_bind_null(st, 22) == SQLITE_OK;
  else
    ok = ok && sqlite3_bind_text(st, 22, base + r.inPharmacyAt, int(r.inPharmacySize), SQLITE_STATIC) == SQLITE_OK;
  if (!ok) return false;
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

// Reads, converts and prepares the lines on a thread of its own while the
// caller writes the ones already made ready: two batches on the way at
// most, so the memory stays that of a few thousand lines.
class ReadyLines {
 public:
  // The source is opened and read on the reading thread.
  using Opener = std::function<std::unique_ptr<TextSource>()>;
  ReadyLines(Opener open, const PriceRules& rules) : open_(std::move(open)), rules_(rules) {
    thread_ = std::thread([this] { read(); });
  }
  ~ReadyLines() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  ReadyLines(const ReadyLines&) = delete;
  ReadyLines& operator=(const ReadyLines&) = delete;

  // The next batch, or null at the end; throws what the reading met.
  std::unique_ptr<Batch> next() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !full_.empty() || done_; });
    if (!full_.empty()) {
      std::unique_ptr<Batch> b = std::move(full_.front());
      full_.pop_front();
      cv_.notify_all();
      return b;
    }
    if (!error_.isEmpty()) throw OperationError(error_);
    return nullptr;
  }
  // A batch written, back for the reading thread to fill again.
  void giveBack(std::unique_ptr<Batch> b) {
    b->clear();
    std::lock_guard<std::mutex> lock(m_);
    free_.push_back(std::move(b));
    cv_.notify_all();
  }

 private:
  static constexpr size_t kOnTheWay = 2;

  void read() {
    QString error;
    try {
      const std::unique_ptr<TextSource> source = open_();
      PriceTextReader reader(*source);
      std::unique_ptr<Batch> batch;
      bool going = true;
      reader.forEachLine([&](const Line& line) {
        if (!batch && !(batch = take())) return going = false;
        const bool ready = prepareLine(line, rules_, *batch);
        // A line that cannot be loaded ends the reading.
        if (!ready || batch->lines.size() >= Batch::kLines || batch->text.size() >= (256u << 10)) {
          batch->position = source->position();
          if (!hand(std::move(batch))) return going = false;
        }
        return ready;
      });
      if (going && batch && !batch->lines.empty()) {
        batch->position = source->position();
        hand(std::move(batch));
      }
    } catch (const OperationError& e) {
      error = e.text();
    } catch (const std::exception& e) {
      error = runtimeErrorText(e);
    }
    std::lock_guard<std::mutex> lock(m_);
    error_ = error;
    done_ = true;
    cv_.notify_all();
  }
  // An empty batch to fill; null when the writer has stopped.
  std::unique_ptr<Batch> take() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return stop_ || !free_.empty() || made_ < kOnTheWay + 1; });
    if (stop_) return nullptr;
    if (!free_.empty()) {
      std::unique_ptr<Batch> b = std::move(free_.back());
      free_.pop_back();
      return b;
    }
    ++made_;
    auto b = std::make_unique<Batch>();
    b->lines.reserve(Batch::kLines);
    return b;
  }
  bool hand(std::unique_ptr<Batch> b) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return stop_ || full_.size() < kOnTheWay; });
    if (stop_) return false;
    full_.push_back(std::move(b));
    cv_.notify_all();
    return true;
  }

  const Opener open_;
  const PriceRules rules_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> free_;
  size_t made_ = 0;
  bool stop_ = false;
  bool done_ = false;
  QString error_;
  std::thread thread_;
};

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

// A setting of the connection for the life of the object, then the
// setting as it was.
class PragmaForNow {
 public:
  PragmaForNow(Database& db, const QString& name, const QString& value) : db_(db), name_(name) {
    before_ = db_.scalar(QStringLiteral("PRAGMA ") + name_).toString();
    // secure_delete reads 2 for FAST, which it takes by name only.
    if (name_ == u"secure_delete" && before_ == u"2") before_ = QStringLiteral("FAST");
    db_.exec(QStringLiteral("PRAGMA %1=%2").arg(name_, value));
  }
  ~PragmaForNow() {
    try {
      db_.exec(QStringLiteral("PRAGMA %1=%2").arg(name_, before_));
    } catch (const DbError&) {
    }
  }
  PragmaForNow(const PragmaForNow&) = delete;
  PragmaForNow& operator=(const PragmaForNow&) = delete;

 private:
  Database& db_;
  const QString name_;
  QString before_;
};

// Replaces table price with the lines the source gives; see ImportPriceFile.
bool importFrom(ClientContext& ctx, const ReadyLines::Opener& open, qint64 progressMax) {
  UserPort* port = ctx.port;
  bool ok = false;
  QString failure;
  try {
    const PriceRules rules = ReadPriceRules(ctx);
    if (port) {
      port->setProgressMax(qMax<qint64>(0, progressMax));
      port->setProgress(0);
    }
    // The indexes of the list being replaced may still be in the making.
    ctx.db.waitBeside();
    // The commit leaves copying the new list's pages from the log into the
    // database file to the work beside the window.
    PragmaForNow noCheckpoint(ctx.db, QStringLiteral("wal_autocheckpoint"), QStringLiteral("0"));
    Transaction tx(ctx.db);
    {
      // The old list is public price data: its pages are reused for the new
      // one at once, so they are not overwritten with zeros first (the
      // engine's secure delete would write the whole old table once more).
      PragmaForNow fast(ctx.db, QStringLiteral("secure_delete"), QStringLiteral("FAST"));
      ctx.db.exec(QStringLiteral("DROP TABLE IF EXISTS price"));
    }
    ctx.db.exec(createTableStatement(QStringLiteral("price")));
    Statement insert = ctx.db.prepare(QString::fromLatin1(kInsertPrice));
    sqlite3_stmt* st = insert.handle();
    bool loaded = true;
    {
      ReadyLines ready(open, rules);
      while (loaded) {
        std::unique_ptr<Batch> batch = ready.next();
        if (!batch) break;
        for (const ReadyLine& r : batch->lines) {
          if (!r.bad && writeLine(st, *batch, r)) continue;
          const char* b = batch->text.data() + r.lineAt;
          failure = failureText(Line{b, b + r.lineSize, r.number});
          loaded = false;
          break;
        }
        // The bar repaints itself; no events are processed while the new
        // list is half written, so nothing else can run inside this
        // transaction.
        if (port && loaded) port->setProgress(batch->position);
        ready.giveBack(std::move(batch));
      }
    }
    if (loaded) {
      insert = Statement();
      tx.commit();
      ok = true;
    }
  } catch (const OperationError& e) {
    failure = e.text();
  }
  if (ok) {
    // The order loading's indexes are made while the pharmacist looks at
    // the new list, and the log's pages reach the database file after them.
    BuildPriceIndexesBeside(ctx.db);
  } else if (port) {
    port->showMessage(failure);
  }
  if (port) port->setProgress(0);
  return ok;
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
  const qint64 size = PlainSource(path).size();
  const bool ok = importFrom(ctx, [path] { return std::make_unique<PlainSource>(path); }, size);
  QFile::remove(path);
  if (afterImport) afterImport();
  return ok;
}

bool ImportPackedPriceFile(ClientContext& ctx, const QString& packed, const std::function<void()>& afterImport,
                           qint64 maxTextSize) {
  const qint64 size = InflatingSource(packed, maxTextSize).size();
  const bool ok = importFrom(
      ctx, [packed, maxTextSize] { return std::make_unique<InflatingSource>(packed, maxTextSize); }, size);
  if (afterImport) afterImport();
  return ok;
}

}  // namespace lomerin
