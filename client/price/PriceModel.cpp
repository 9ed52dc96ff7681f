#include "price/PriceModel.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <string_view>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "database/ConfigRow.h"
#include "price/PriceImport.h"
#include "core/Database.h"
#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {
namespace {

struct ColumnDef {
  PriceField field;
  const char* sql;     // the column in table price
  const char16_t* title;
  PriceModel::ColumnWidth withPharmacy;
  PriceModel::ColumnWidth without;
};

using W = PriceModel::ColumnWidth;
constexpr W hidden() { return {W::Hidden, 0}; }
constexpr W pct(double p) { return {W::Percent, p}; }
constexpr W standard() { return {W::Default, 0}; }

const ColumnDef kColumns[kPriceFieldCount] = {
    {PriceField::Code, "code", u"Код", hidden(), hidden()},
    {PriceField::Name, "name", u"Наименование", pct(36), pct(40)},
    {PriceField::Producer, "producer", u"Производитель", pct(25), pct(23)},
    {PriceField::ExpirationDate, "ExpirationDate", u"Годен", pct(5), pct(6)},
    {PriceField::Price, "price", u"Цена", pct(6), pct(6)},
    {PriceField::PriceInPharmacy, "price_in_pharmacy", u"Аптечная_цена", pct(6), hidden()},
    {PriceField::Pack, "pack", u"pack", hidden(), standard()},
    {PriceField::Balance, "balance", u"Остаток", pct(4), pct(3.5)},
    {PriceField::Prepacking, "prepacking", u"Фасовка", hidden(), hidden()},
    {PriceField::Prn, "prn", u"prn", hidden(), hidden()},
    {PriceField::Jv, "jv", u"ЖВ", pct(3), pct(3.5)},
    {PriceField::Limit, "\"limit\"", u"Мин\\заказ", pct(3), pct(3)},
    {PriceField::Gr, "gr", u"gr", hidden(), hidden()},
    {PriceField::Dopinfo, "dopinfo", u"ДопИнфо", hidden(), hidden()},
    {PriceField::Stock, "stock", u"Акция", hidden(), hidden()},
    {PriceField::EAN, "EAN", u"ШтрихКод", hidden(), hidden()},
    {PriceField::Cold, "Cold", u"Холод", hidden(), hidden()},
    {PriceField::Mnn, "mnn", u"МНН", pct(9), pct(8)},
    {PriceField::Mark, "mark", u"mark", hidden(), hidden()},
    {PriceField::Deficit, "deficit", u"deficit", standard(), hidden()},
};

// The two queries of the grid, one per layout.
constexpr const char* kSelectWithPharmacy =
    "SELECT code, name, producer, ExpirationDate, price, price_in_pharmacy, pack, balance, prepacking, prn, "
    "jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit FROM price";
constexpr const char* kSelectWithout =
    "SELECT code, name, producer, ExpirationDate, price, pack, balance, prepacking, prn, "
    "jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit FROM price";

// The conditions of the goods groups, in list order.
constexpr const char* kGroupConditions[kGoodsGroupCount] = {
    "gr=1", "gr=2", "gr=3", "gr=4", "gr=5", "gr=6", "gr=7", "gr=8", "gr=9", "gr=10", "gr=11", "gr=12", "jv=1",
};

enum RowFlag : quint8 {
  HasDopinfo = 1,
  HasCold = 2,
  HasStock = 4,
  IsMark = 8,
  IsDeficit = 16,
  IsJv = 32,
};

enum class SortKind { Text, Number, Date };

SortKind sortKind(PriceField f) {
  switch (f) {
    case PriceField::ExpirationDate:
      return SortKind::Date;
    case PriceField::Price:
    case PriceField::PriceInPharmacy:
    case PriceField::Balance:
    case PriceField::Prepacking:
    case PriceField::Jv:
    case PriceField::Limit:
    case PriceField::Gr:
    case PriceField::Mark:
    case PriceField::Deficit:
      return SortKind::Number;
    default:
      return SortKind::Text;
  }
}

// Lower case for the filters and type-ahead.
inline char16_t lowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (c >= 0x430 && c <= 0x45F) return c;
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c == 0x401) return 0x451;
  return QChar::toLower(c);
}

// Every letter whose lower case is c (c itself, its capital, now and then
// a third, as the Kelvin sign for k), at most `room` of them; the count,
// or room + 1 when there are more.
int lettersLoweringTo(char16_t c, char16_t* out, int room) {
  static const std::vector<char16_t> lower = [] {
    std::vector<char16_t> t(0x10000);
    for (size_t i = 0; i < t.size(); ++i) t[i] = lowerChar(char16_t(i));
    return t;
  }();
  int n = 0;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] != c) continue;
    if (n == room) return room + 1;
    out[n++] = char16_t(i);
  }
  return n;
}

// The sort's letter order: case ignored, Ё beside Е.
inline char16_t sortChar(char16_t c) {
  c = lowerChar(c);
  return c == 0x451 ? char16_t(0x435) : c;
}

// `from`: letters known to be equal in sort order.
int compareText(QStringView a, QStringView b, qsizetype from = 0) {
  const qsizetype n = std::min(a.size(), b.size());
  const char16_t* pa = a.utf16();
  const char16_t* pb = b.utf16();
  for (qsizetype i = from; i < n; ++i) {
    if (pa[i] == pb[i]) continue;
    const char16_t ca = sortChar(pa[i]);
    const char16_t cb = sortChar(pb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The sort's letters as byte codes in the same order, for sort keys a byte
// a letter: the letters a price list is written in (Latin and Cyrillic
// letters, digits, signs, a few others) each have an even code of their
// own; every other letter takes the odd code of the gap between the two
// such letters it falls between, so that the codes still come in the
// letters' order but an odd one may stand for several letters, which are
// then compared themselves. 0 is past a text's end.
const std::array<quint8, 0x10000>& sortCodes() {
  static const std::array<quint8, 0x10000> table = [] {
    std::vector<bool> image(0x10000);
    for (size_t c = 0; c < 0x10000; ++c) image[sortChar(char16_t(c))] = true;
    static constexpr char16_t kOthers[] = {0xA0,   0xAB,   0xAE,   0xB0,   0xB5,   0xBB,   0xD7,   0x3B1, 0x3B2,
                                           0x3B3,  0x2013, 0x2014, 0x2019, 0x201C, 0x201D, 0x201E, 0x2116, 0x2122};
    auto own = [](size_t v) {
      return (v >= 0x20 && v < 0x7F) || (v >= 0x430 && v <= 0x44F) ||
             std::find(std::begin(kOthers), std::end(kOthers), char16_t(v)) != std::end(kOthers);
    };
    std::array<quint8, 0x10000> byLetter{};
    int owned = 0;  // letters with a code of their own so far: at most 127
    for (size_t v = 0; v < 0x10000; ++v) {
      if (!image[v]) continue;
      if (own(v) && owned < 127) byLetter[v] = quint8(2 * owned++ + 2);
      else byLetter[v] = quint8(2 * owned + 1);
    }
    std::array<quint8, 0x10000> t{};
    for (size_t c = 0; c < 0x10000; ++c) t[c] = byLetter[sortChar(char16_t(c))];
    return t;
  }();
  return table;
}

bool isBlank(QStringView s) {
  for (QChar c : s)
    if (!c.isSpace()) return false;
  return true;
}

double numberKey(QStringView s) {
  char buf[64];
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].isSpace()) ++b;
  while (e > b && s[e - 1].isSpace()) --e;
  if (b == e || e - b >= qsizetype(sizeof buf)) return NAN;
  size_t n = 0;
  for (qsizetype i = b; i < e; ++i) {
    const char16_t c = s[i].unicode();
    if (c == u',' || c == u'.') buf[n++] = '.';
    else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'e' || c == u'E') buf[n++] = char(c);
    else return NAN;
  }
  double v = 0;
  const auto r = std::from_chars(buf, buf + n, v);
  return (r.ec == std::errc() && r.ptr == buf + n) ? v : NAN;
}

int dateKey(QStringView s) {
  s = s.trimmed();
  auto digits = [&](qsizetype from, qsizetype count, int* out) {
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
      const char16_t c = s[i].unicode();
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    *out = v;
    return true;
  };
  int d = 0, m = 0, y = 0;
  if (s.size() == 10 && s[2] == u'.' && s[5] == u'.' && digits(0, 2, &d) && digits(3, 2, &m) && digits(6, 4, &y))
    return y * 10000 + m * 100 + d;
  const QDate date = parseStoredDate(s.toString());
  return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : INT_MAX;
}

// UTF-8 to UTF-16; writes at most n units for n bytes and returns how many.
// Broken sequences become U+FFFD.
size_t decodeUtf8(const unsigned char* s, size_t n, char16_t* out) {
  char16_t* o = out;
  auto cont = [&](size_t k) { return (s[k] & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x80) {
      *o++ = char16_t(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c < 0xE0 && i + 1 < n && cont(i + 1)) {
      *o++ = char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (c >= 0xE0 && c < 0xF0 && i + 2 < n && cont(i + 1) && cont(i + 2)) {
      const unsigned v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        *o++ = char16_t(v);
        i += 3;
        continue;
      }
    }
    if (c >= 0xF0 && c < 0xF5 && i + 3 < n && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      unsigned v = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        v -= 0x10000;
        *o++ = char16_t(0xD800 + (v >> 10));
        *o++ = char16_t(0xDC00 + (v & 0x3FF));
        i += 4;
        continue;
      }
    }
    *o++ = 0xFFFD;
    ++i;
  }
  return size_t(o - out);
}

// Windows-1251: each byte's letter, and each letter's byte (0 for none,
// below U+2200 where the code page's letters all are).
const std::array<char16_t, 256>& cp1251Units() {
  static const std::array<char16_t, 256> units = [] {
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b) all[b] = char(b);
    const QString t = decode1251AsWindows(all);
    std::array<char16_t, 256> u{};
    for (int b = 0; b < 256; ++b) u[size_t(b)] = t.size() == 256 ? t[b].unicode() : char16_t(b < 0x80 ? b : 0xFFFD);
    return u;
  }();
  return units;
}

const std::array<quint8, 0x2200>& cp1251Bytes() {
  static const std::array<quint8, 0x2200> bytes = [] {
    std::array<quint8, 0x2200> b{};
    const auto& units = cp1251Units();
    for (int i = 1; i < 256; ++i)
      if (units[size_t(i)] < b.size() && b[units[size_t(i)]] == 0) b[units[size_t(i)]] = quint8(i);
    return b;
  }();
  return bytes;
}

// The letter's byte, or -1 when the code page has none.
inline int byteOf1251(char32_t c) {
  if (c < 0x80) return int(c);
  if (c >= 0x2200) return -1;
  const quint8 b = cp1251Bytes()[c];
  return b ? b : -1;
}

// UTF-8 to Windows-1251, a byte for each letter; SIZE_MAX when a letter has
// no byte there (or the sequence is broken), then nothing is to be used.
size_t utf8To1251(const unsigned char* s, size_t n, char* out) {
  auto cont = [&](size_t k) { return (s[k] & 0xC0) == 0x80; };
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    char32_t v;
    if (c < 0x80) {
      out[o++] = char(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c < 0xE0 && i + 1 < n && cont(i + 1)) {
      v = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && cont(i + 1) && cont(i + 2)) {
      v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (v < 0x800) return SIZE_MAX;
      i += 3;
    } else {
      return SIZE_MAX;
    }
    const int b = byteOf1251(v);
    if (b < 0) return SIZE_MAX;
    out[o++] = char(b);
  }
  return o;
}

// True when the text's letters from `at` on are the lower-case segment's,
// ignoring case; with `wildcard`, "_" in the segment stands for any one.
bool holdsAt(const char16_t* text, const char16_t* seg, qsizetype m, bool wildcard) {
  for (qsizetype k = 0; k < m; ++k)
    if (!(wildcard && seg[k] == u'_') && lowerChar(text[k]) != seg[k]) return false;
  return true;
}

// Finds a lower-case segment in a text from `from`, ignoring case; "_" in
// the segment matches any one character when `wildcard` is set.
qsizetype findSegment(QStringView text, QStringView seg, qsizetype from, bool wildcard) {
  const qsizetype n = text.size(), m = seg.size();
  const char16_t* t = text.utf16();
  const char16_t* s = seg.utf16();
  for (qsizetype at = from; at + m <= n; ++at)
    if (holdsAt(t + at, s, m, wildcard)) return at;
  return -1;
}

QString lowered(const QString& s) {
  QString out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) out[i] = QChar(lowerChar(s[i].unicode()));
  return out;
}

// Runs work(begin, end) over [0, n) in a few parts at once when n is large
// enough to be worth the threads; the parts are contiguous and in order.
// The work only reads the model's columns, which nothing changes meanwhile.
// Set on the thread that prepares sorts behind the grid: it keeps to its
// one core, so that the window's own work never waits for it.
thread_local bool tlOneCore = false;

size_t partCount(size_t n, size_t minPart) {
  if (tlOneCore) return 1;
  const size_t cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return std::max<size_t>(1, std::min(cores, n / minPart));
}

template <class F>
void inParts(size_t n, F&& work, size_t minPart = 65536) {
  const size_t parts = partCount(n, minPart);
  if (parts <= 1) {
    work(size_t(0), n, size_t(0));
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  for (size_t k = 1; k < parts; ++k)
    threads.emplace_back([&, k] { work(n * k / parts, n * (k + 1) / parts, k); });
  work(size_t(0), n / parts, size_t(0));
  for (std::thread& t : threads) t.join();
}

}  // namespace

const QStringList& goodsGroupNames() {
  static const QStringList names = {
      QStringLiteral("Медикаменты"),
      QStringLiteral("Сильнодействующие и уч. лек.ср-ва"),
      QStringLiteral("Лекарственные травы"),
      QStringLiteral("БАД"),
      QStringLiteral("Перевязочные средства"),
      QStringLiteral("Изделия мед. назначения"),
      QStringLiteral("Мед.техника"),
      QStringLiteral("Детские товары"),
      QStringLiteral("Средства гигиены"),
      QStringLiteral("Парафармацевтическая продукция"),
      QStringLiteral("Лечебная косметика Виши"),
      QStringLiteral("Парфюмерия и косметика"),
      QStringLiteral("ЖНВЛ"),
  };
  return names;
}

QString BuildGroupFilter(const QList<bool>& checked) {
  QStringList parts;
  for (int i = 0; i < kGoodsGroupCount && i < checked.size(); ++i)
    if (checked[i]) parts << QString::fromLatin1(kGroupConditions[i]);
  if (parts.isEmpty()) return {};
  return QStringLiteral("WHERE ") + parts.join(QStringLiteral(" or "));
}

NameCellLayout nameCellLayout(NameIcons icons) {
  switch (icons) {
    case NameIcons::Deficit:
      return {0, -1, 32};
    case NameIcons::Mark:
      return {-1, 0, 48};
    case NameIcons::DeficitAndMark:
      return {0, 34, 80};
    default:
      return {-1, -1, 0};
  }
}

namespace {

// The room of the sorts' and the load's scratch arrays, freed, goes back to
// the system instead of staying with the process.
void giveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Rooms from this size on are mapped pages of their own.
constexpr size_t kMappedRoom = size_t(256) << 10;

#ifdef __linux__
size_t mappedSize(size_t bytes) {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}
#endif

}  // namespace

void* PriceModel::roomTake(size_t bytes) {
#ifdef __linux__
  if (bytes >= kMappedRoom) {
    void* p = mmap(nullptr, mappedSize(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
#endif
  void* p = std::malloc(std::max<size_t>(bytes, 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void* PriceModel::roomResize(void* p, size_t oldBytes, size_t newBytes, size_t keepBytes) {
#ifdef __linux__
  if (oldBytes >= kMappedRoom && newBytes >= kMappedRoom) {
    // The pages move to the larger room as they are, if they must move.
    void* q = mremap(p, mappedSize(oldBytes), mappedSize(newBytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
  }
  if (oldBytes >= kMappedRoom || newBytes >= kMappedRoom) {
    void* q = roomTake(newBytes);
    std::memcpy(q, p, std::min(keepBytes, newBytes));
    roomGive(p, oldBytes);
    return q;
  }
#else
  Q_UNUSED(oldBytes);
  Q_UNUSED(keepBytes);
#endif
  void* q = std::realloc(p, std::max<size_t>(newBytes, 1));
  if (!q) throw std::bad_alloc();
  return q;
}

void PriceModel::roomGive(void* p, size_t bytes) {
#ifdef __linux__
  if (bytes >= kMappedRoom) {
    munmap(p, mappedSize(bytes));
    return;
  }
#else
  Q_UNUSED(bytes);
#endif
  std::free(p);
}

namespace {

quint64 textHash(const char16_t* t, size_t n) {
  quint64 h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; ++i) h = (h ^ t[i]) * 1099511628211ULL;
  // Every bit of the letters into the low bits that pick the slot.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

// Columns whose texts repeat from row to row: everything but the name, the
// code, the price and the barcode.
bool keyedField(int f) {
  const PriceField field = PriceField(f);
  return field != PriceField::Name && field != PriceField::Code && field != PriceField::Price &&
         field != PriceField::EAN;
}

}  // namespace

void PriceModel::TextColumn::rehash() {
  hashed.assign(std::max<size_t>(1024, hashed.size() * 2), 0);
  const size_t mask = hashed.size() - 1;
  for (size_t id = 0; id + 1 < offsets.size(); ++id) {
    const QStringView t = text(id);
    size_t i = size_t(textHash(t.utf16(), size_t(t.size()))) & mask;
    while (hashed[i]) i = (i + 1) & mask;
    hashed[i] = quint32(id + 1);
  }
}

QStringView PriceModel::TextColumn::text(size_t i, TextScratch& s) const {
  if (!narrow) return text(i);
  const size_t n = offsets[i + 1] - offsets[i];
  char16_t* out = s.room(n);
  const auto& units = cp1251Units();
  const char* b = bytes.data() + offsets[i];
  for (size_t k = 0; k < n; ++k) out[k] = units[quint8(b[k])];
  return QStringView(out, qsizetype(n));
}

void PriceModel::TextColumn::widen() {
  if (!narrow) return;
  const auto& units = cp1251Units();
  chars.clear();
  chars.reserve(bytes.size() + 1);
  char16_t* out = chars.extend(bytes.size());
  for (size_t k = 0; k < bytes.size(); ++k) out[k] = units[quint8(bytes.data()[k])];
  bytes.clear();
  narrow = false;
}

void PriceModel::TextColumn::tryNarrow() {
  if (!mayNarrow || narrow || keyed) return;
  const char16_t* c = chars.data();
  for (size_t k = 0; k < chars.size(); ++k)
    if (byteOf1251(c[k]) < 0) return;
  bytes.clear();
  bytes.reserve(chars.size() + 1);
  char* out = bytes.extend(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) out[k] = char(byteOf1251(c[k]));
  chars.clear();
  narrow = true;
}

void PriceModel::TextColumn::addLast(size_t n, bool stayKeyed) {
  if (!keyed) {
    offsets.push_back(quint32(narrow ? bytes.size() : chars.size()));
    return;
  }
  const char16_t* t = chars.data() + chars.size() - n;
  auto same = [t, n](QStringView have) {
    if (size_t(have.size()) != n) return false;
    const char16_t* h = have.utf16();
    if (n > 8) return std::memcmp(h, t, n * sizeof(char16_t)) == 0;
    for (size_t i = 0; i < n; ++i)
      if (h[i] != t[i]) return false;
    return true;
  };
  // Flags and the like often repeat the row before.
  if (ids.size() && same(text(ids.back()))) {
    chars.shrinkBy(n);
    ids.push_back(ids.back());
    return;
  }
  if (hashed.empty()) rehash();
  const size_t mask = hashed.size() - 1;
  for (size_t i = size_t(textHash(t, n)) & mask;; i = (i + 1) & mask) {
    const quint32 found = hashed[i];
    if (found == 0) {
      // A text not met before.
      offsets.push_back(quint32(chars.size()));
      const size_t texts = offsets.size() - 1;
      hashed[i] = quint32(texts);
      ids.push_back(quint32(texts - 1));
      if (texts * 2 > hashed.size()) rehash();
      // Texts that seldom repeat are kept plainly (a stretch of a long list
      // holds a good part of its different texts: judged on the stretch, the
      // bar is high).
      if (!stayKeyed && texts > 4096 && texts * 4 > ids.size() * 3) makePlain();
      return;
    }
    if (same(text(found - 1))) {
      chars.shrinkBy(n);
      ids.push_back(found - 1);
      return;
    }
  }
}

void PriceModel::TextColumn::addText(QStringView t, bool stayKeyed) {
  if (t.size()) std::memcpy(chars.extend(size_t(t.size())), t.utf16(), size_t(t.size()) * sizeof(char16_t));
  addLast(size_t(t.size()), stayKeyed);
}

void PriceModel::TextColumn::makePlain() {
  if (!keyed) return;
  TextColumn plain;
  size_t total = 0;
  for (size_t row = 0; row < ids.size(); ++row) total += offsets[ids[row] + 1] - offsets[ids[row]];
  plain.chars.reserve(total + 1);
  plain.offsets.reserve(ids.size() + 1);
  for (size_t row = 0; row < ids.size(); ++row) plain.addText(at(int(row)));
  plain.mayNarrow = mayNarrow;
  *this = std::move(plain);
  tryNarrow();
}

void PriceModel::IdList::widen(size_t to) {
  std::vector<quint8> wider;
  wider.reserve(std::max(bytes_.capacity() / width_, size_ + 1) * to);
  wider.resize(size_ * to);
  for (size_t i = 0; i < size_; ++i) {
    const quint32 v = (*this)[i];
    for (size_t b = 0; b < to; ++b) wider[i * to + b] = quint8(v >> (8 * b));
  }
  bytes_.swap(wider);
  width_ = to;
}

void PriceModel::IdList::appendMapped(const IdList& from, const std::vector<quint32>& map) {
  quint32 most = 0;
  for (quint32 v : map) most = std::max(most, v);
  if (most > limit()) widen(most < 65536 ? 2 : 4);
  const size_t at = size_;
  bytes_.resize((size_ + from.size_) * width_);
  size_ += from.size_;
  auto copy = [&](auto* out) {
    using T = std::remove_pointer_t<decltype(out)>;
    for (size_t i = 0; i < from.size_; ++i) {
      const T v = qToLittleEndian(T(map[from[i]]));
      std::memcpy(out + i, &v, sizeof v);
    }
  };
  quint8* out = bytes_.data() + at * width_;
  if (width_ == 1) copy(out);
  else if (width_ == 2) copy(reinterpret_cast<quint16*>(out));
  else copy(reinterpret_cast<quint32*>(out));
}


namespace {

// A long list's sorts, views and scratch arrays are blocks of megabytes that
// come and go with every reload and sort. The allocator's own threshold for
// giving such a block pages of its own rises each time one is freed, so
// after a few reloads they come from the heap instead, and what they leave
// there stays with the process: the window grew by about 10 MB a reload at
// a million lines. Fixing the threshold keeps every block from 256 KB on in
// pages of its own, back to the system the moment it is freed.
void keepLargeBlocksMapped() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

}  // namespace

PriceModel::PriceModel(ClientContext& ctx, QObject* parent) : QAbstractTableModel(parent), ctx_(ctx) {
  keepLargeBlocksMapped();
  for (int i = 0; i < kGoodsGroupCount; ++i) groups_ << false;
}

PriceModel::~PriceModel() {
  stopLoading();
  stopSortWork();
}

// ------------------------------------------------------------------ loading

namespace {

// Reads the rows of [low, low + span) of table price in parts.size()
// stretches of row numbers at once, each on a read-only connection of its
// own; the first error met, or an empty text.
template <class Read>
QString readStretches(const QString& path, const QByteArray& rangedSql, qint64 low, qint64 span, size_t count,
                      Read read) {
  const QByteArray file = QFile::encodeName(path);
  std::vector<QString> errors(count);
  inParts(count, [&](size_t b, size_t e, size_t) {
    for (size_t k = b; k < e; ++k) {
      sqlite3* c = nullptr;
      sqlite3_stmt* q = nullptr;
      const qint64 from = low + span * qint64(k) / qint64(count);
      const qint64 to = low + span * qint64(k + 1) / qint64(count);
      // A stretch is read once from its first page to its last: a small
      // page cache serves that as well as a large one, and a cache per
      // reading connection would be that much more room for the reading.
      if (sqlite3_open_v2(file.constData(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
          sqlite3_busy_timeout(c, 10000) == SQLITE_OK &&
          sqlite3_exec(c, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(c, rangedSql.constData(), int(rangedSql.size()), &q, nullptr) == SQLITE_OK &&
          sqlite3_bind_int64(q, 1, from) == SQLITE_OK && sqlite3_bind_int64(q, 2, to) == SQLITE_OK) {
        if (read(k, q, to - from) != SQLITE_DONE) errors[k] = QString::fromUtf8(sqlite3_errmsg(c));
      } else {
        errors[k] = c ? QString::fromUtf8(sqlite3_errmsg(c)) : QStringLiteral("out of memory");
      }
      sqlite3_finalize(q);
      sqlite3_close_v2(c);
    }
  }, 1);
  // What the connections held goes back before the stretches are joined.
  giveBackFreedMemory();
  for (const QString& e : errors)
    if (!e.isEmpty()) return e;
  return {};
}

}  // namespace

// The rows of a list read behind its first ones, on a thread of their own.
struct PriceModel::Loading {
  std::thread thread;
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::vector<Part> parts;
  QString error;
  int firstRows = 0;
};

bool PriceModel::load(int firstRows) {
  Database& db = ctx_.db;
  if (!db.hasColumn(QStringLiteral("config"), QStringLiteral("Pharmacy_margin"))) {
    db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN Pharmacy_margin float"));
    db.exec(QStringLiteral("UPDATE config SET Pharmacy_margin = -1"));
  }
  // The same reading of the margin as the import's.
  pharmacy_ = ReadPriceRules(ctx_).margin.has_value();

  QString sql = QString::fromLatin1(pharmacy_ ? kSelectWithPharmacy : kSelectWithout);
  const QString groups = BuildGroupFilter(groups_);
  if (!groups.isEmpty()) sql += u' ' + groups;

  // A price table of an older layout fails here, on the window's own
  // connection, as it always has.
  Statement st = db.prepare(sql);
  clearRows();

  int sqlCol[kPriceFieldCount];
  for (int f = 0, c = 0; f < kPriceFieldCount; ++f)
    sqlCol[f] = (!pharmacy_ && PriceField(f) == PriceField::PriceInPharmacy) ? -1 : c++;

  // The import numbers the rows 1, 2, ... in file order; the query reads
  // them in that order. A long list is read in stretches of row numbers at
  // once, each on a read-only connection of its own, and the stretches are
  // put together in order.
  const qint64 low = db.scalar(QStringLiteral("SELECT min(rowid) FROM price")).toLongLong();
  const qint64 high = db.scalar(QStringLiteral("SELECT max(rowid) FROM price")).toLongLong();
  const qint64 span = high >= low ? high - low + 1 : 0;
  const size_t partsWanted = partCount(size_t(std::max<qint64>(span, 0)), 32768);
  // Other connections see only what is committed: inside a transaction of
  // the window's own connection the list is read on that connection alone.
  const bool alone = partsWanted <= 1 || db.inTransaction() || !QFileInfo(db.path()).isFile();
  if (alone && firstRows <= 0) {
    std::vector<Part> parts(1);
    if (readRows(st.handle(), sqlCol, span, parts[0]) != SQLITE_DONE) throw DbError(db.errorText());
    takeParts(parts);
    return true;
  }
  st = Statement();
  QString ranged = QString::fromLatin1(pharmacy_ ? kSelectWithPharmacy : kSelectWithout) +
                   QStringLiteral(" WHERE rowid >= ?1 AND rowid < ?2");
  if (!groups.isEmpty()) ranged += QStringLiteral(" AND (") + groups.mid(6) + u')';
  const QByteArray rangedSql = ranged.toUtf8();
  if (firstRows > 0) {
    // The first rows now, on the window's connection; the rest behind them
    // unless there is no more.
    std::vector<Part> first(1);
    Statement head = db.prepare(sql + QStringLiteral(" LIMIT %1").arg(firstRows));
    if (readRows(head.handle(), sqlCol, firstRows, first[0]) != SQLITE_DONE) throw DbError(db.errorText());
    const bool whole = first[0].rows < firstRows;
    takeParts(first);
    if (whole) return true;
    if (alone) return load(0);
    auto loading = std::make_unique<Loading>();
    Loading* l = loading.get();
    l->firstRows = firstRows;
    l->parts.resize(partsWanted);
    const QString path = db.path();
    std::vector<int> columns(sqlCol, sqlCol + kPriceFieldCount);
    l->thread = std::thread([this, l, path, rangedSql, low, span, columns] {
      l->error = readStretches(path, rangedSql, low, span, l->parts.size(), [&](size_t k, sqlite3_stmt* q, qint64 n) {
        return readRows(q, columns.data(), n, l->parts[k], &l->cancel);
      });
      l->done = true;
      // Shown on the window's thread; dropped when the model is gone.
      QMetaObject::invokeMethod(this, [this] {
        if (loading_ && loading_->done) takeLoaded();
      }, Qt::QueuedConnection);
    });
    loading_ = std::move(loading);
    return true;
  }
  std::vector<Part> parts(partsWanted);
  const QString error = readStretches(db.path(), rangedSql, low, span, parts.size(),
                                      [&](size_t k, sqlite3_stmt* q, qint64 n) { return readRows(q, sqlCol, n, parts[k]); });
  if (!error.isEmpty()) throw DbError(error);
  takeParts(parts);
  return true;
}

void PriceModel::stopLoading() {
  if (!loading_) return;
  loading_->cancel = true;
  loading_->thread.join();
  loading_.reset();
}

void PriceModel::finishLoading() {
  if (loading_) takeLoaded();
}

void PriceModel::takeLoaded() {
  const std::unique_ptr<Loading> l = std::move(loading_);
  l->thread.join();
  // A list that cannot be read to its end keeps the rows shown.
  if (!l->error.isEmpty()) {
    if (ctx_.port) ctx_.port->showMessage(l->error);
    return;
  }
  // The row the grid was moved to when only the first rows were there, or
  // the one the pharmacist has gone to since.
  const int keep = current_ == std::min(remembered_, l->firstRows - 1) ? remembered_ : current_;
  beginResetModel();
  // A load of its own for whatever is measured once per load (the widths
  // of the columns of numbers, prices and dates).
  ++loads_;
  clearRows();
  takeParts(l->parts);
  giveBackFreedMemory();
  forgetViews();
  rebuildVisible();
  prepareCodeIndex();
  noteFirstLetters();
  current_ = -1;
  endResetModel();
  if (loaded_ >= kSortWorkRows) startSortWork();
  if (!visible_.empty()) moveTo(std::clamp(keep, 0, rowCount() - 1));
}

void PriceModel::clearRows() {
  // The room goes with the rows, before the next list is read beside it.
  for (auto& c : columns_) c.clear();
  std::vector<char16_t>().swap(firstLower_);
  firstLetters_.clear();
  std::vector<quint8>().swap(flags_);
  for (auto& a : ascending_) std::vector<int>().swap(a);
  std::vector<quint32>().swap(codeHash_);
  loaded_ = 0;
}

int PriceModel::readRows(sqlite3_stmt* h, const int* sqlCol, qint64 expected, Part& out,
                         const std::atomic<bool>* cancel) {
  expected = std::max<qint64>(expected, 0);
  for (int f = 0; f < kPriceFieldCount; ++f) {
    TextColumn& c = out.columns[size_t(f)];
    c.keyed = keyedField(f);
    // The names are looked through letter by letter on every filter key:
    // they stay in UTF-16.
    c.mayNarrow = PriceField(f) != PriceField::Name;
    c.narrow = c.mayNarrow && !c.keyed;
    if (c.keyed) c.ids.reserve(size_t(expected));
    else c.offsets.reserve(size_t(expected) + 1);
  }
  out.firstLower.reserve(size_t(expected));
  out.flags.reserve(size_t(expected));
  constexpr int kSampleRows = 512;
  auto& columns = out.columns;
  int rc;
  while ((rc = sqlite3_step(h)) == SQLITE_ROW) {
    if (cancel && (out.rows & 4095) == 0 && cancel->load(std::memory_order_relaxed)) return SQLITE_INTERRUPT;
    for (int f = 0; f < kPriceFieldCount; ++f) {
      TextColumn& col = columns[size_t(f)];
      size_t letters = 0;
      if (sqlCol[f] >= 0) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(h, sqlCol[f]));
        const int n = sqlite3_column_bytes(h, sqlCol[f]);
        if (t && n > 0 && col.narrow) {
          char* o = col.bytes.extend(size_t(n));
          letters = utf8To1251(reinterpret_cast<const unsigned char*>(t), size_t(n), o);
          col.bytes.shrinkBy(size_t(n) - (letters == SIZE_MAX ? 0 : letters));
          if (letters == SIZE_MAX) col.widen();
        }
        if (t && n > 0 && !col.narrow) {
          char16_t* o = col.chars.extend(size_t(n));
          letters = decodeUtf8(reinterpret_cast<const unsigned char*>(t), size_t(n), o);
          col.chars.shrinkBy(size_t(n) - letters);
        }
      }
      col.addLast(letters);
    }
    const int row = out.rows++;
    if (out.rows == kSampleRows && expected > kSampleRows) {
      const double scale = double(expected) / kSampleRows * 1.1;
      for (auto& c : columns) {
        if (c.keyed) continue;
        if (c.narrow) c.bytes.reserve(size_t(double(c.bytes.size()) * scale) + 16);
        else c.chars.reserve(size_t(double(c.chars.size()) * scale) + 16);
      }
    }
    const QStringView name = columns[size_t(PriceField::Name)].at(row);
    out.firstLower.push_back(name.isEmpty() ? char16_t(0) : lowerChar(name.front().unicode()));

    quint8 fl = 0;
    TextScratch scratch;
    auto at = [&](PriceField f) { return columns[size_t(f)].at(row, scratch); };
    if (!isBlank(at(PriceField::Dopinfo))) fl |= HasDopinfo;
    if (!isBlank(at(PriceField::Cold))) fl |= HasCold;
    if (!isBlank(at(PriceField::Stock))) fl |= HasStock;
    if (at(PriceField::Mark).trimmed() == u"1") fl |= IsMark;
    if (at(PriceField::Deficit).trimmed() == u"1") fl |= IsDeficit;
    const QStringView jv = at(PriceField::Jv).trimmed();
    if (!jv.isEmpty() && jv != u"0" && jv.compare(u"false", Qt::CaseInsensitive) != 0) fl |= IsJv;
    out.flags.push_back(fl);
  }
  for (auto& c : columns) c.hashed = {};
  return rc;
}

template <class PartColumn>
void PriceModel::joinKeyedInPieces(TextColumn& into, size_t partsCount, PartColumn partColumn) {
  // Many different texts: each of a few threads takes the texts whose hash
  // falls to it, from every part, and keeps them once; the pieces' texts
  // then follow one another.
  size_t texts = 0;
  for (size_t k = 0; k < partsCount; ++k) texts += partColumn(k).textCount();
  const size_t pieces = partCount(texts, 16384);
  std::vector<TextColumn> piece(pieces);
  std::vector<std::vector<quint32>> local(partsCount);
  std::vector<std::vector<quint8>> owner(partsCount);
  for (size_t k = 0; k < partsCount; ++k) {
    local[k].resize(partColumn(k).textCount());
    owner[k].resize(partColumn(k).textCount());
  }
  inParts(pieces, [&](size_t b, size_t e, size_t) {
    for (size_t w = b; w < e; ++w) {
      TextColumn& mine = piece[w];
      mine.keyed = true;
      for (size_t k = 0; k < partsCount; ++k) {
        const TextColumn& c = partColumn(k);
        for (size_t id = 0; id < c.textCount(); ++id) {
          const QStringView t = c.text(id);
          if ((textHash(t.utf16(), size_t(t.size())) >> 40) % pieces != w) continue;
          mine.addText(t, true);
          local[k][id] = mine.ids.back();
          owner[k][id] = quint8(w);
          mine.ids.pop_back();
        }
      }
      mine.hashed = {};
    }
  }, 1);
  std::vector<quint32> base(pieces, 0);
  size_t units = 0;
  for (size_t w = 0; w < pieces; ++w) {
    if (w > 0) base[w] = base[w - 1] + quint32(piece[w - 1].textCount());
    units += piece[w].chars.size();
  }
  into.chars.reserve(units + 1);
  into.offsets.reserve(texts + 1);
  for (TextColumn& c : piece) {
    const quint32 at = quint32(into.chars.size());
    if (c.chars.size()) std::copy(c.chars.data(), c.chars.data() + c.chars.size(), into.chars.extend(c.chars.size()));
    for (size_t i = 1; i < c.offsets.size(); ++i) into.offsets.push_back(at + c.offsets[i]);
    c.clear();
  }
  for (size_t k = 0; k < partsCount; ++k) {
    std::vector<quint32>& map = local[k];
    for (size_t id = 0; id < map.size(); ++id) map[id] += base[owner[k][id]];
    into.ids.appendMapped(partColumn(k).ids, map);
    partColumn(k).clear();
  }
}

void PriceModel::takeParts(std::vector<Part>& parts) {
  if (parts.size() == 1) {
    Part& p = parts[0];
    columns_ = std::move(p.columns);
    firstLower_ = std::move(p.firstLower);
    flags_ = std::move(p.flags);
    loaded_ = p.rows;
    return;
  }
  int rows = 0;
  for (const Part& p : parts) rows += p.rows;
  // Column by column (several at once), each part's room freed once copied.
  auto join = [&](TextColumn& into, auto&& partColumn) {
    into.clear();
    bool keyed = true;
    for (Part& p : parts) keyed = keyed && partColumn(p).keyed;
    if (keyed) {
      // Each part's different texts once more, its rows named anew.
      into.keyed = true;
      into.ids.reserve(size_t(rows));
      size_t texts = 0;
      for (Part& p : parts) texts += partColumn(p).textCount();
      if (texts > 65536 && partCount(texts, 16384) > 1) {
        joinKeyedInPieces(into, parts.size(), [&](size_t k) -> TextColumn& { return partColumn(parts[k]); });
        return;
      }
      for (Part& p : parts) {
        TextColumn& c = partColumn(p);
        std::vector<quint32> ids(c.offsets.size() - 1);
        for (size_t id = 0; id < ids.size(); ++id) {
          into.addText(c.text(id), true);
          ids[id] = into.ids.back();
          into.ids.pop_back();
        }
        into.ids.appendMapped(c.ids, ids);
        c.clear();
      }
      into.hashed = {};
      return;
    }
    bool narrow = true;
    for (Part& p : parts) {
      partColumn(p).makePlain();
      narrow = narrow && partColumn(p).narrow;
    }
    if (!narrow)
      for (Part& p : parts) partColumn(p).widen();
    into.narrow = narrow;
    into.mayNarrow = partColumn(parts[0]).mayNarrow;
    auto joinUnits = [&](auto& units, auto unitsOf) {
      size_t total = 0;
      for (Part& p : parts) total += unitsOf(partColumn(p)).size();
      // The first part's room grows into the column's, its units where
      // they are; each other part's follow and its room goes back at once.
      units = std::move(unitsOf(partColumn(parts[0])));
      units.reserve(total + 1);
      into.offsets.reserve(size_t(rows) + 1);
      for (size_t k = 0; k < parts.size(); ++k) {
        TextColumn& c = partColumn(parts[k]);
        auto& from = unitsOf(c);
        const quint32 base = k == 0 ? 0 : quint32(units.size());
        if (k > 0 && from.size()) std::copy(from.data(), from.data() + from.size(), units.extend(from.size()));
        for (size_t i = 1; i < c.offsets.size(); ++i) into.offsets.push_back(base + c.offsets[i]);
        c.clear();
      }
    };
    if (narrow) joinUnits(into.bytes, [](TextColumn& c) -> Units<char>& { return c.bytes; });
    else joinUnits(into.chars, [](TextColumn& c) -> CharBuffer& { return c.chars; });
  };
  inParts(size_t(kPriceFieldCount), [&](size_t b, size_t e, size_t) {
    for (size_t f = b; f < e; ++f) join(columns_[f], [f](Part& p) -> TextColumn& { return p.columns[f]; });
  }, 1);
  firstLower_.reserve(size_t(rows));
  flags_.reserve(size_t(rows));
  for (Part& p : parts) {
    firstLower_.insert(firstLower_.end(), p.firstLower.begin(), p.firstLower.end());
    flags_.insert(flags_.end(), p.flags.begin(), p.flags.end());
  }
  loaded_ = rows;
}

bool PriceModel::RefreshPriceGrid(const QString& sortText) { return refresh(sortText, 0); }

bool PriceModel::StartPriceGrid() { return refresh({}, kFirstRows); }

bool PriceModel::refresh(const QString& sortText, int firstRows) {
  // The columns are about to change under the thread that sorts them, and
  // a list still being read is not wanted any more.
  stopSortWork();
  stopLoading();
  beginResetModel();
  ++loads_;
  bool ok = true;
  try {
    load(firstRows);
    giveBackFreedMemory();
  } catch (const OperationError&) {
    ok = false;
    clearRows();
  }
  sortColumn_ = -1;
  boldColumn_ = -1;
  sortOrder_ = Qt::AscendingOrder;
  if (ok) applySort(sortText);
  forgetViews();
  rebuildVisible();
  // Every title click looks the current product up by its code.
  if (ok) prepareCodeIndex();
  if (ok) noteFirstLetters();
  current_ = -1;
  endResetModel();
  // A long list's orders are prepared behind it; a short one sorts at once.
  if (ok && !loading_ && loaded_ >= kSortWorkRows) startSortWork();

  if (!ok) {
    if (ctx_.port) ctx_.port->showMessage(QString::fromUtf8(kStructureChanged));
    // The update reloads the grid when it is done; should the table still
    // not be readable then, the message is enough.
    if (!updating_ && hooks_.startPriceUpdate) {
      updating_ = true;
      try {
        hooks_.startPriceUpdate();
      } catch (...) {
        updating_ = false;
        throw;
      }
      updating_ = false;
    }
    return false;
  }
  if (loaded_ > 0) {
    if (!visible_.empty()) moveTo(std::clamp(remembered_, 0, rowCount() - 1));
  } else if (hooks_.refreshOrderView) {
    hooks_.refreshOrderView();
  }
  return true;
}

// ------------------------------------------------------------------ columns

PriceField PriceModel::field(int column) const {
  if (!pharmacy_ && column >= int(PriceField::PriceInPharmacy)) ++column;
  return PriceField(std::clamp(column, 0, kPriceFieldCount - 1));
}

int PriceModel::columnOf(PriceField f) const {
  const int i = int(f);
  if (pharmacy_) return i;
  if (f == PriceField::PriceInPharmacy) return -1;
  return i > int(PriceField::PriceInPharmacy) ? i - 1 : i;
}

QString PriceModel::title(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return QString::fromUtf16(kColumns[int(field(column))].title);
}

PriceModel::ColumnWidth PriceModel::columnWidth(int column) const {
  if (column < 0 || column >= columnCount()) return {ColumnWidth::Hidden, 0};
  const ColumnDef& d = kColumns[int(field(column))];
  return pharmacy_ ? d.withPharmacy : d.without;
}

int PriceModel::columnWidthPixels(int column, int gridWidth) const {
  const ColumnWidth w = columnWidth(column);
  switch (w.kind) {
    case ColumnWidth::Hidden:
      return 0;
    case ColumnWidth::Default:
      return -1;
    default:
      return int(std::lround(gridWidth * w.percent / 100.0));
  }
}

// ------------------------------------------------------------------ groups

void PriceModel::setGroupChecked(int item, bool checked) {
  if (item < 0 || item >= kGoodsGroupCount) return;
  groups_[item] = checked;
  RefreshPriceGrid();
}

// ------------------------------------------------------------------ sorting

namespace {

// The rows found by the parts of a search, one after another.
void joinParts(const std::vector<std::vector<int>>& parts, std::vector<int>& out) {
  out.clear();
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
}

// Sorts [data, data + n) with less() in parts at once, then merges the
// parts two by two, every merge of a level split between the threads along
// its merge path. less must be a strict weak order; elements it cannot
// tell apart come out in an order that does not matter to the caller.
template <class T, class Less>
void sortInParts(T* data, size_t n, Less less) {
  constexpr size_t kMinPart = 32768;
  const size_t parts = partCount(n, kMinPart);
  inParts(n, [&](size_t b, size_t e, size_t) { std::sort(data + b, data + e, less); }, kMinPart);
  if (parts <= 1) return;
  // The same parts as inParts made.
  std::vector<size_t> bounds;
  for (size_t k = 0; k <= parts; ++k) bounds.push_back(n * k / parts);
  auto buffer = std::make_unique_for_overwrite<T[]>(n);
  T* from = data;
  T* to = buffer.get();
  // How many of a come first among the first d of a and b merged, a's
  // element first where the two are equal (as std::merge takes them).
  auto split = [&less](const T* a, size_t na, const T* b, size_t nb, size_t d) {
    size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less(b[d - mid - 1], a[mid])) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  while (bounds.size() > 2) {
    std::vector<size_t> next{0};
    std::vector<std::thread> threads;
    size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      const size_t b = bounds[k], m = bounds[k + 1], e = bounds[k + 2];
      const size_t pieces = std::max<size_t>(1, (parts * (e - b) + n / 2) / n);
      for (size_t piece = 0; piece < pieces; ++piece)
        threads.emplace_back([&, b, m, e, piece, pieces] {
          const T* a = from + b;
          const T* c = from + m;
          const size_t na = m - b, nc = e - m;
          const size_t d0 = (e - b) * piece / pieces, d1 = (e - b) * (piece + 1) / pieces;
          const size_t i0 = split(a, na, c, nc, d0), i1 = split(a, na, c, nc, d1);
          std::merge(a + i0, a + i1, c + (d0 - i0), c + (d1 - i1), to + b + d0, less);
        });
      next.push_back(e);
    }
    if (k + 1 < bounds.size()) {
      std::copy(from + bounds[k], from + bounds[k + 1], to + bounds[k]);
      next.push_back(bounds[k + 1]);
    }
    for (std::thread& t : threads) t.join();
    std::swap(from, to);
    bounds.swap(next);
  }
  if (from != data)
    inParts(n, [&](size_t b, size_t e, size_t) { std::copy(from + b, from + e, data + b); });
}

template <class T, class Less>
void sortInParts(std::vector<T>& v, Less less) {
  sortInParts(v.data(), v.size(), less);
}

}  // namespace

// The orders of the shown columns, worked out one after another on a thread
// of their own once a list is loaded, while the pharmacist looks at it. A
// title click takes the order from here when it is ready, and otherwise
// works it out itself at once.
namespace {
// Thrown out of a sort that the sorting thread was told to drop.
struct SortDropped {};
}  // namespace

struct PriceModel::SortWork {
  enum State { Waiting, Working, Ready, Taken };
  std::mutex m;
  std::atomic<bool> cancel{false};
  // A column the window now sorts itself: the thread leaves it.
  std::array<std::atomic<bool>, kPriceFieldCount> drop{};
  // Set while the window sorts a column itself: the thread waits, so that
  // the click has every core.
  std::atomic<bool> hold{false};
  std::array<State, kPriceFieldCount> state{};
  std::array<std::vector<int>, kPriceFieldCount> perms;
  std::thread thread;
};

void PriceModel::startSortWork() {
  // A column of few different texts is sorted at once when asked.
  std::vector<PriceField> fields;
  for (int c = 0; c < columnCount(); ++c)
    if (!isColumnHidden(c) && !columns_[size_t(field(c))].keyed) fields.push_back(field(c));
  auto work = std::make_unique<SortWork>();
  SortWork* w = work.get();
  for (auto& st : w->state) st = SortWork::Taken;
  for (PriceField f : fields) w->state[size_t(f)] = SortWork::Waiting;
  w->thread = std::thread([this, w, fields] {
    tlOneCore = true;
    for (PriceField f : fields) {
      if (w->cancel) return;
      {
        std::lock_guard<std::mutex> lock(w->m);
        if (w->state[size_t(f)] != SortWork::Waiting) continue;
        w->state[size_t(f)] = SortWork::Working;
      }
      std::vector<int> perm;
      try {
        perm = computeAscending(f, w);
      } catch (const SortDropped&) {
        if (w->cancel) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(w->m);
      if (w->state[size_t(f)] == SortWork::Working) {
        w->perms[size_t(f)] = std::move(perm);
        w->state[size_t(f)] = SortWork::Ready;
      }
    }
    giveBackFreedMemory();
  });
  sortWork_ = std::move(work);
}

bool PriceModel::sortsPrepared() const {
  if (loading_) return false;
  if (!sortWork_) return true;
  std::lock_guard<std::mutex> lock(sortWork_->m);
  for (auto st : sortWork_->state)
    if (st == SortWork::Waiting || st == SortWork::Working) return false;
  return true;
}

void PriceModel::stopSortWork() {
  if (!sortWork_) return;
  sortWork_->cancel = true;
  sortWork_->hold = false;
  sortWork_->thread.join();
  sortWork_.reset();
}

const std::vector<int>& PriceModel::ascending(PriceField f) const {
  std::vector<int>& perm = ascending_[size_t(f)];
  if (int(perm.size()) == loaded_) return perm;
  SortWork* const w = sortWork_.get();
  if (w) {
    std::lock_guard<std::mutex> lock(w->m);
    auto& state = w->state[size_t(f)];
    if (state == SortWork::Ready) {
      perm = std::move(w->perms[size_t(f)]);
      state = SortWork::Taken;
      return perm;
    }
    // Not begun, or half done: worked out here and now, and the thread
    // leaves it.
    if (state == SortWork::Working) w->drop[size_t(f)] = true;
    state = SortWork::Taken;
    w->hold = true;
  }
  struct Release {
    SortWork* w;
    ~Release() {
      if (w) w->hold = false;
    }
  } release{w};
  perm = computeAscending(f);
  // Those are quick to make again: only the one in use is kept.
  if (columns_[size_t(f)].keyed)
    for (int other = 0; other < kPriceFieldCount; ++other)
      if (other != int(f) && columns_[size_t(other)].keyed) ascending_[size_t(other)] = {};
  return perm;
}

std::vector<int> PriceModel::computeAscending(PriceField f, SortWork* work) const {
  // Looked at once per row and once per comparison: a reload never waits
  // for the thread to finish a column it no longer needs.
  auto dropped = [work, f] {
    if (!work) return;
    while (work->hold.load(std::memory_order_relaxed) && !work->cancel.load(std::memory_order_relaxed))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (work->cancel.load(std::memory_order_relaxed) || work->drop[size_t(f)].load(std::memory_order_relaxed))
      throw SortDropped{};
  };
  const size_t n = size_t(loaded_);
  const TextColumn& col = columns_[size_t(f)];
  // The order of `count` texts (textOf(i) the i-th, found through where[i]),
  // as the text columns sort.
  auto textOrder = [&](size_t n, auto textOf, const quint32* where) {
    std::vector<int> perm;
    // Twenty-four letters at a time as sort codes (a byte a letter, see
    // sortCodes) in three numbers beside the row: sorted by the first
    // twenty-four, then every run of rows that agree on them and go on, by
    // the next twenty-four, and so on. A text that ends comes before the
    // longer ones that begin with it; ties keep the loaded order.
    struct Item {
      quint64 k[3];
      quint32 length : 31;
      quint32 shared : 1;  // k holds a code several letters share
      int row;
    };
    static constexpr size_t kStep = 24;
    // A code shared by several letters (see sortCodes) has its lowest bit set.
    static constexpr quint64 kShared = 0x0101010101010101ull;
    // The codes of up to eight letters, the first in the top byte.
    auto codesOf = [codes = sortCodes().data()](const char16_t* p, size_t count) {
      quint64 h = 0;
      for (size_t j = 0; j < count; ++j) h |= quint64(codes[p[j]]) << (56 - 8 * j);
      return h;
    };
    auto fill = [&textOf, &codesOf](Item& it, size_t depth) {
      TextScratch s;
      const QStringView t = textOf(size_t(it.row), s);
      const char16_t* p = t.utf16() + std::min(size_t(t.size()), depth);
      const size_t n = size_t(t.size()) > depth ? std::min(size_t(t.size()) - depth, kStep) : 0;
      for (size_t w = 0; w < 3; ++w) it.k[w] = codesOf(p + w * 8, std::min(n, w * 8 + 8) - std::min(n, w * 8));
      it.shared = ((it.k[0] | it.k[1] | it.k[2]) & kShared) != 0;
    };
    // Where a shared code comes before the codes of two rows differ, or
    // where they agree throughout, the rows' letters are compared themselves.
    auto compareLetters = [&textOf](const Item& x, const Item& y, size_t depth) {
      TextScratch sx, sy;
      const QStringView a = textOf(size_t(x.row), sx), b = textOf(size_t(y.row), sy);
      const size_t end = std::min({size_t(a.size()), size_t(b.size()), depth + kStep});
      for (size_t j = depth; j < end; ++j) {
        const char16_t ca = sortChar(a[qsizetype(j)].unicode()), cb = sortChar(b[qsizetype(j)].unicode());
        if (ca != cb) return ca < cb ? -1 : 1;
      }
      return 0;
    };
    // The order of two rows by their codes, and where those cannot tell, by
    // their letters; 0 when they agree at this depth.
    auto orderShared = [&compareLetters](const Item& x, const Item& y, size_t depth) {
      for (size_t w = 0; w < 3; ++w) {
        const quint64 d = x.k[w] ^ y.k[w];
        if (d == 0) {
          if (x.k[w] & kShared) break;
          continue;
        }
        // The codes before the first that differs.
        const int same = __builtin_clzll(d) & ~7;
        if (same != 0 && (x.k[w] & (~0ull << (64 - same)) & kShared) != 0) break;
        return x.k[w] < y.k[w] ? -1 : 1;
      }
      return compareLetters(x, y, depth);
    };
    auto lessAt = [&dropped, &orderShared](size_t depth) {
      return [&dropped, &orderShared, depth, limit = depth + kStep](const Item& x, const Item& y) {
        dropped();
        if (!(x.shared | y.shared)) [[likely]] {
          if (x.k[0] != y.k[0]) return x.k[0] < y.k[0];
          if (x.k[1] != y.k[1]) return x.k[1] < y.k[1];
          if (x.k[2] != y.k[2]) return x.k[2] < y.k[2];
        } else if (const int c = orderShared(x, y, depth)) {
          return c < 0;
        }
        if (x.length <= limit || y.length <= limit) return x.length != y.length ? x.length < y.length : x.row < y.row;
        // Both go on: told apart by the next letters.
        return false;
      };
    };
    // The runs in [b, e), sorted at this depth, still to be told apart.
    auto runsIn = [&](const Item* items, size_t b, size_t e, size_t depth, std::vector<std::pair<size_t, size_t>>& out) {
      const size_t limit = depth + kStep;
      for (size_t i = b; i < e;) {
        size_t j = i + 1;
        const Item& x = items[i];
        if (x.length > limit)
          while (j < e && items[j].length > limit && items[j].k[0] == x.k[0] && items[j].k[1] == x.k[1] &&
                 items[j].k[2] == x.k[2] && (!x.shared || compareLetters(x, items[j], depth) == 0))
            ++j;
        if (j - i > 1) out.emplace_back(i, j);
        i = j;
      }
    };
    // The runs of [b, e) sorted by their first letters told apart, deeper
    // at each step: every row of a step's runs is filled in one sweep, its
    // text asked of memory a few rows ahead (the rows' texts lie anywhere,
    // and one fetched at a time would each be waited for).
    auto tellApart = [&](Item* data, size_t b, size_t e) {
      std::vector<std::pair<size_t, size_t>> level, next;
      runsIn(data, b, e, 0, level);
      TextScratch ahead;
      constexpr size_t kAhead = 8;
      for (size_t depth = kStep; !level.empty(); depth += kStep) {
        dropped();
        // Two rows in the runs ahead: where the texts are told is asked
        // of memory twice as far ahead as the texts themselves.
        struct Ahead {
          size_t run = 0, at = 0;
        } near{0, level[0].first}, far = near;
        auto step = [&](Ahead& a) {
          if (++a.at == level[a.run].second && ++a.run < level.size()) a.at = level[a.run].first;
        };
        auto askWhere = [&] {
          if (far.run == level.size()) return;
          __builtin_prefetch(where + data[far.at].row);
          step(far);
        };
        auto askText = [&] {
          if (near.run == level.size()) return;
          const QStringView t = textOf(size_t(data[near.at].row), ahead);
          if (size_t(t.size()) > depth) {
            __builtin_prefetch(t.utf16() + depth);
            __builtin_prefetch(t.utf16() + std::min(size_t(t.size()), depth + kStep) - 1);
          }
          step(near);
        };
        for (size_t k = 0; k < 2 * kAhead; ++k) askWhere();
        for (size_t k = 0; k < kAhead; ++k) askText();
        for (const auto& [rb, re] : level)
          for (size_t i = rb; i < re; ++i) {
            askWhere();
            askText();
            fill(data[i], depth);
          }
        next.clear();
        for (const auto& [rb, re] : level) {
          std::sort(data + rb, data + re, lessAt(depth));
          runsIn(data, rb, re, depth, next);
        }
        level.swap(next);
      }
    };
    auto place = [&](Item& it, size_t row, TextScratch& s) {
      it.row = int(row);
      it.length = quint32(textOf(row, s).size());
      fill(it, 0);
    };
    perm.resize(n);
    const size_t parts = partCount(n, 32768);
    if (parts <= 1) {
      auto items = std::make_unique_for_overwrite<Item[]>(n);
      Item* data = items.get();
      TextScratch s;
      for (size_t i = 0; i < n; ++i) {
        if ((i & 4095) == 0) dropped();
        place(data[i], i, s);
      }
      std::sort(data, data + n, lessAt(0));
      tellApart(data, 0, n);
      for (size_t i = 0; i < n; ++i) perm[i] = data[i].row;
      return perm;
    }
    // On several cores: the rows are dealt into buckets by the codes of
    // their first eight letters (the buckets' bounds picked from a sample),
    // and each bucket is then sorted whole by whichever thread takes it,
    // with no merging after. A row's bucket goes by those codes up to the
    // first shared one: so cut, they come in the order of the texts.
    auto bucketKey = [](quint64 h) {
      const quint64 shared = h & kShared;
      if (shared == 0) return h;
      const int keep = (__builtin_clzll(shared) / 8 + 1) * 8;
      return keep >= 64 ? h : h & (~0ull << (64 - keep));
    };
    const size_t buckets = std::min<size_t>(parts * 8, 255);
    std::vector<quint64> bounds;
    {
      const size_t samples = std::min(n, buckets * 32);
      std::vector<quint64> sample(samples);
      TextScratch s;
      for (size_t i = 0; i < samples; ++i) {
        Item it;
        place(it, i * n / samples, s);
        sample[i] = bucketKey(it.k[0]);
      }
      std::sort(sample.begin(), sample.end());
      for (size_t k = 1; k < buckets; ++k) {
        const quint64 at = sample[k * samples / buckets];
        if (bounds.empty() || bounds.back() < at) bounds.push_back(at);
      }
    }
    const size_t used = bounds.size() + 1;
    // The first letters of every row tell its bucket; then each row's key
    // is made straight in its bucket's room, so that only one array of
    // keys is ever touched.
    auto bucket = std::make_unique_for_overwrite<quint8[]>(n);
    std::vector<std::vector<size_t>> counts(parts, std::vector<size_t>(used, 0));
    inParts(n, [&](size_t b, size_t e, size_t part) {
      std::vector<size_t>& count = counts[part];
      TextScratch s;
      for (size_t i = b; i < e; ++i) {
        const QStringView t = textOf(i, s);
        const quint64 h = bucketKey(codesOf(t.utf16(), std::min<size_t>(size_t(t.size()), 8)));
        // After every bound its key is not below.
        const size_t k = size_t(std::upper_bound(bounds.begin(), bounds.end(), h) - bounds.begin());
        bucket[i] = quint8(k);
        ++count[k];
      }
    }, 32768);
    // Where each part's rows of each bucket go.
    std::vector<size_t> begins(used + 1, 0);
    for (size_t k = 0, at = 0; k < used; ++k) {
      begins[k] = at;
      for (size_t part = 0; part < parts; ++part) {
        const size_t c = counts[part][k];
        counts[part][k] = at;
        at += c;
      }
      begins[k + 1] = at;
    }
    auto dealt = std::make_unique_for_overwrite<Item[]>(n);
    Item* into = dealt.get();
    inParts(n, [&](size_t b, size_t e, size_t part) {
      std::vector<size_t>& next = counts[part];
      TextScratch s;
      for (size_t i = b; i < e; ++i) place(into[next[bucket[i]]++], i, s);
    }, 32768);
    bucket.reset();
    // The largest buckets first, so that no thread is left with a big one
    // at the end.
    std::vector<size_t> order(used);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      return begins[x + 1] - begins[x] > begins[y + 1] - begins[y];
    });
    // A bucket's rows dealt by their codes a letter at a time, the first
    // first, while a group is large; a small group, one whose texts end
    // there, and one at a shared code are sorted by comparison.
    auto byCodes = [&](auto& self, Item* a, size_t count, size_t at, Item* room) -> void {
      const auto less = lessAt(0);
      for (;; ++at) {
        if (count <= 64 || at == kStep) break;
        const size_t w = at / 8;
        const int shift = 56 - 8 * int(at % 8);
        std::array<size_t, 256> freq{};
        for (size_t i = 0; i < count; ++i) ++freq[(a[i].k[w] >> shift) & 0xFF];
        const size_t first = (a[0].k[w] >> shift) & 0xFF;
        if (freq[first] == count) {
          if (first == 0 || (first & 1)) break;
          continue;
        }
        std::array<size_t, 256> next;
        for (size_t c = 0, sum = 0; c < 256; ++c) {
          next[c] = sum;
          sum += freq[c];
        }
        for (size_t i = 0; i < count; ++i) room[next[(a[i].k[w] >> shift) & 0xFF]++] = a[i];
        std::copy(room, room + count, a);
        for (size_t c = 0, b = 0; c < 256; b += freq[c++]) {
          if (freq[c] < 2) continue;
          if (c == 0 || (c & 1)) std::sort(a + b, a + b + freq[c], less);
          else self(self, a + b, freq[c], at + 1, room);
        }
        return;
      }
      std::sort(a, a + count, less);
    };
    std::atomic<size_t> nextBucket{0};
    inParts(parts, [&](size_t, size_t, size_t) {
      // A thread's first bucket is its largest: room for that one serves
      // for all it takes.
      std::unique_ptr<Item[]> room;
      for (size_t t; (t = nextBucket.fetch_add(1)) < used;) {
        const size_t k = order[t];
        const size_t b = begins[k], e = begins[k + 1];
        if (!room) room = std::make_unique_for_overwrite<Item[]>(e - b);
        byCodes(byCodes, into + b, e - b, 0, room.get());
        tellApart(into, b, e);
        for (size_t i = b; i < e; ++i) perm[i] = into[i].row;
      }
    }, 1);
    return perm;
  };
  std::vector<int> perm;
  if (col.keyed) {
    // Few different texts: those are put in order, and the rows placed by
    // their text's place in one pass, each text's rows in loaded order.
    const size_t k = col.textCount();
    std::vector<int> rank(k);
    auto ranked = [&](auto key, auto noKey) {
      std::vector<quint32> order(k);
      std::iota(order.begin(), order.end(), 0u);
      using Key = decltype(key(QStringView()));
      std::vector<Key> keys(k);
      for (size_t i = 0; i < k; ++i) keys[i] = key(col.text(i));
      // Texts with a key (a number, a date) first, by it; then the others
      // by their letters.
      auto less = [&](quint32 a, quint32 b) {
        const bool na = noKey(keys[a]), nb = noKey(keys[b]);
        if (na != nb) return nb;
        if (!na) return keys[a] < keys[b];
        return compareText(col.text(a), col.text(b)) < 0;
      };
      std::sort(order.begin(), order.end(), less);
      for (size_t i = 0, r = 0; i < k; ++i) {
        if (i > 0 && less(order[i - 1], order[i])) ++r;
        rank[order[i]] = int(r);
      }
    };
    switch (sortKind(f)) {
      case SortKind::Text: {
        const std::vector<int> sorted = textOrder(k, [&col](size_t i, TextScratch&) { return col.text(i); }, col.offsets.data());
        for (size_t i = 0, r = 0; i < k; ++i) {
          if (i > 0 && compareText(col.text(size_t(sorted[i - 1])), col.text(size_t(sorted[i]))) != 0) ++r;
          rank[size_t(sorted[i])] = int(r);
        }
        break;
      }
      case SortKind::Number:
        ranked([](QStringView t) { return numberKey(t); }, [](double v) { return std::isnan(v); });
        break;
      case SortKind::Date:
        ranked([](QStringView t) { return dateKey(t); }, [](int v) { return v == INT_MAX; });
        break;
    }
    dropped();
    std::vector<size_t> start(k + 1, 0);
    for (size_t row = 0; row < n; ++row) ++start[size_t(rank[col.ids[row]]) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    perm.resize(n);
    for (size_t row = 0; row < n; ++row) perm[start[size_t(rank[col.ids[row]])]++] = int(row);
    return perm;
  }
  perm.reserve(n);
  // A key beside each row, so that comparisons seldom leave the array being
  // sorted; rows whose texts give no key (no number, no date) go last, in
  // the order of their texts.
  auto keyedThenOthers = [&](auto key, auto noKey) {
    using Key = decltype(key(QStringView()));
    struct Item {
      Key key;
      int row;
    };
    std::vector<Key> keys(n);
    inParts(n, [&](size_t b, size_t e, size_t) {
      TextScratch s;
      for (size_t i = b; i < e; ++i) keys[i] = key(col.at(int(i), s));
    });
    std::vector<Item> items;
    std::vector<int> others;
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (noKey(keys[i])) others.push_back(int(i));
      else items.push_back({keys[i], int(i)});
    }
    sortInParts(items, [&](const Item& x, const Item& y) {
      dropped();
      return x.key != y.key ? x.key < y.key : x.row < y.row;
    });
    sortInParts(others, [&](int a, int b) {
      dropped();
      TextScratch sa, sb;
      const int c = compareText(col.at(a, sa), col.at(b, sb));
      return c != 0 ? c < 0 : a < b;
    });
    for (const Item& it : items) perm.push_back(it.row);
    perm.insert(perm.end(), others.begin(), others.end());
  };
  switch (sortKind(f)) {
    case SortKind::Text:
      perm = textOrder(n, [&col](size_t i, TextScratch& s) { return col.at(int(i), s); }, col.offsets.data());
      break;
    case SortKind::Number:
      // Numbers in order, then the texts that are no number.
      keyedThenOthers([](QStringView t) { return numberKey(t); }, [](double k) { return std::isnan(k); });
      break;
    case SortKind::Date:
      keyedThenOthers([](QStringView t) { return dateKey(t); }, [](int k) { return k == INT_MAX; });
      break;
  }
  return perm;
}

void PriceModel::applySort(const QString& text) {
  sortColumn_ = -1;
  boldColumn_ = -1;
  sortOrder_ = Qt::AscendingOrder;
  const qsizetype space = text.lastIndexOf(u' ');
  if (space <= 0) return;
  const QString titleText = text.left(space);
  const QString dir = text.mid(space + 1).trimmed();
  Qt::SortOrder order;
  if (dir.compare(u"ASC", Qt::CaseInsensitive) == 0) order = Qt::AscendingOrder;
  else if (dir.compare(u"DESC", Qt::CaseInsensitive) == 0) order = Qt::DescendingOrder;
  else return;
  for (int c = 0; c < columnCount(); ++c) {
    if (title(c) == titleText) {
      sortColumn_ = c;
      sortOrder_ = order;
      break;
    }
  }
  if (sortColumn_ >= 0 && tag_ > 0) boldColumn_ = tag_;
}

QString PriceModel::sortText() const {
  if (sortColumn_ < 0) return {};
  return title(sortColumn_) + (sortOrder_ == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

bool PriceModel::isTitleBold(int column) const { return column >= 0 && column == boldColumn_; }

QString PriceModel::titleShown(int column) const {
  QString t = title(column);
  if (isTitleBold(column) && sortOrder_ == Qt::DescendingOrder) t += QStringLiteral(" V");
  return t;
}

void PriceModel::titleClick(int column) {
  finishLoading();
  if (column < 0 || column >= columnCount()) return;
  const QString code = current_ >= 0 ? this->code(current_) : QString();
  tag_ = column;
  const bool descending = isTitleBold(column) && !titleShown(column).endsWith(u'V');
  const QString text = title(column) + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
  // The rows are the ones just loaded: sorting them in memory is the same
  // as loading them again in that order.
  beginResetModel();
  applySort(text);
  rebuildVisible();
  current_ = -1;
  endResetModel();
  if (visible_.empty()) return;
  const int found = code.isEmpty() ? -1 : locateCode(code);
  moveTo(found >= 0 ? found : std::clamp(remembered_, 0, rowCount() - 1));
}

// ------------------------------------------------------------------ filters

bool PriceModel::nameMatches(int source) const {
  if (nameSegments_.empty()) return true;
  const QStringView name = columns_[size_t(PriceField::Name)].at(source);
  qsizetype pos = 0;
  for (const Segment& s : nameSegments_) {
    const qsizetype at = findSegment(name, s.text, pos, s.wildcard);
    if (at < 0) return false;
    pos = at + s.text.size();
  }
  return true;
}

bool PriceModel::passes(int source) const {
  if (!nameMatches(source)) return false;
  TextScratch s;
  for (int f : activeColumnFilters_)
    if (!columns_[size_t(f)].at(source, s).contains(columnFilters_[size_t(f)], Qt::CaseInsensitive)) return false;
  return true;
}

// The rows in the given order that pass the filters, worked out in parts at
// once; the order is kept.
void PriceModel::filterInto(const int* order, size_t n, bool reversed, std::vector<int>& out, const quint8* marks) const {
  out.clear();
  const bool filtered = marks || !nameSegments_.empty() || !activeColumnFilters_.empty();
  if (!filtered && order) {
    // Every row, in the order given.
    out.resize(n);
    inParts(n, [&](size_t b, size_t e, size_t) {
      if (reversed) std::reverse_copy(order + (n - e), order + (n - b), out.begin() + ptrdiff_t(b));
      else std::copy(order + b, order + e, out.begin() + ptrdiff_t(b));
    });
    return;
  }
  std::vector<std::vector<int>> parts(8);
  inParts(n, [&](size_t b, size_t e, size_t part) {
    std::vector<int>& mine = parts[part];
    mine.reserve(filtered ? (e - b) / 4 : e - b);
    for (size_t i = b; i < e; ++i) {
      const size_t at = reversed ? n - 1 - i : i;
      const int s = order ? order[at] : int(at);
      if (!filtered || (marks ? marks[s] != 0 : passes(s))) mine.push_back(s);
    }
  }, filtered ? 16384 : 1 << 20);
  joinParts(parts, out);
}

namespace {

// The letters a filter's first or last letter may be written with in a
// name: all of them when they are few, otherwise none (then each place is
// lowered and compared).
struct Letters {
  static constexpr int kRoom = 4;
  char16_t v[kRoom];
  int n = 0;
  char16_t lower;
  explicit Letters(char16_t c) : lower(c) {
    n = lettersLoweringTo(c, v, kRoom);
    if (n > kRoom) n = 0;
  }
  bool at(char16_t c) const {
    if (n == 0) return lowerChar(c) == lower;
    for (int i = 0; i < n; ++i)
      if (v[i] == c) return true;
    return false;
  }
};

#ifdef __SSE2__
inline __m128i anyOf(__m128i x, const Letters& l) {
  __m128i m = _mm_cmpeq_epi16(x, _mm_set1_epi16(short(l.v[0])));
  for (int i = 1; i < l.n; ++i) m = _mm_or_si128(m, _mm_cmpeq_epi16(x, _mm_set1_epi16(short(l.v[i]))));
  return m;
}
#endif

// The first place in [p, end) where a text of lastAt + 1 letters that
// begins with `first` and ends with `last` in any letter case may begin
// (both letters are there); end when there is none. Eight places are
// looked at at once.
const char16_t* findEnds(const char16_t* p, const char16_t* end, const Letters& first, const Letters& last,
                         size_t lastAt) {
  if (size_t(end - p) <= lastAt) return end;
  const char16_t* const stop = end - lastAt;  // the last place is stop - 1
#ifdef __SSE2__
  if (first.n > 0 && last.n > 0) {
    for (; p + 8 <= stop; p += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lastAt));
      const int mask = _mm_movemask_epi8(_mm_and_si128(anyOf(a, first), anyOf(z, last)));
      if (mask) return p + __builtin_ctz(unsigned(mask)) / 2;
    }
  }
#endif
  for (; p < stop; ++p)
    if (first.at(*p) && last.at(p[lastAt])) return p;
  return end;
}

}  // namespace

// The rows in [b, e) that pass the filters, found by reading the names of
// the stretch from end to end for the first part of the name filter (no
// "_" in it) instead of row by row: only the places where its first and
// last letters both stand are looked at closer, and each row it turns up
// in is then tried in full. Calls hit(row) for each such row, in row order.
template <class Hit>
void PriceModel::scanNames(size_t b, size_t e, Hit hit) const {
  const QString& seg = nameSegments_.front().text;
  const size_t m = size_t(seg.size());
  const TextColumn& names = columns_[size_t(PriceField::Name)];
  const char16_t* base = names.chars.data();
  const quint32* off = names.offsets.data();
  const char16_t* s = reinterpret_cast<const char16_t*>(seg.utf16());
  const Letters first(s[0]), last(s[m - 1]);
  // With no other filter, holding the text is passing.
  const bool alone = nameSegments_.size() == 1 && activeColumnFilters_.empty();
  size_t row = b;
  size_t pos = off[b];
  const size_t stop = off[e];
  while (row < e && pos + m <= stop) {
    const char16_t* at = findEnds(base + pos, base + stop, first, last, m - 1);
    if (at == base + stop) break;
    pos = size_t(at - base);
    while (off[row + 1] <= pos) ++row;
    if (pos + m <= off[row + 1] && (m <= 2 || holdsAt(at + 1, s + 1, qsizetype(m - 2), false))) {
      if (alone || passes(int(row))) hit(row);
      if (++row >= e) break;
      pos = off[row];
    } else {
      ++pos;
    }
  }
}

void PriceModel::rebuildVisible(bool narrowOnly) {
  // A name filter that begins with plain letters is looked for through the
  // names read end to end, unless the rows to narrow down are few.
  const bool scan = !nameSegments_.empty() && !nameSegments_.front().wildcard && loaded_ > 0 &&
                    (!narrowOnly || visible_.size() > size_t(loaded_) / 8);
  if (narrowOnly && !scan) {
    // The new filter only narrows the old one: keep the rows that still pass.
    std::vector<int> kept;
    filterInto(visible_.data(), visible_.size(), false, kept);
    visible_.swap(kept);
    return;
  }
  if (scan && sortColumn_ < 0) {
    std::vector<std::vector<int>> parts(8);
    inParts(size_t(loaded_), [&](size_t b, size_t e, size_t part) {
      scanNames(b, e, [&mine = parts[part]](size_t row) { mine.push_back(int(row)); });
    }, 16384);
    joinParts(parts, visible_);
    return;
  }
  if (sortColumn_ < 0) {
    filterInto(nullptr, size_t(loaded_), false, visible_);
    return;
  }
  const std::vector<int>& perm = ascending(field(sortColumn_));
  if (scan) {
    marks_.assign(size_t(loaded_), 0);
    quint8* marks = marks_.data();
    inParts(size_t(loaded_), [&](size_t b, size_t e, size_t) { scanNames(b, e, [marks](size_t row) { marks[row] = 1; }); },
            16384);
    filterInto(perm.data(), perm.size(), sortOrder_ == Qt::DescendingOrder, visible_, marks);
    return;
  }
  filterInto(perm.data(), perm.size(), sortOrder_ == Qt::DescendingOrder, visible_);
}

// The key of the filters and the order the visible rows were built for.
QString PriceModel::viewKey() const {
  QString key = nameFilter_;
  for (int f : activeColumnFilters_) key += QChar(0) + QString::number(f) + QChar(1) + columnFilters_[size_t(f)];
  key += QChar(2) + QString::number(sortColumn_) + QChar(3) + QString::number(int(sortOrder_));
  return key;
}

void PriceModel::resetVisible(bool narrowOnly) {
  const int keep = current_ >= 0 && current_ < rowCount() ? sourceRow(current_) : -1;
  beginResetModel();
  // Erasing a letter usually goes back to a filter typed a moment ago: its
  // rows are kept for a while and taken again instead of searched anew.
  const QString key = viewKey();
  auto hit = std::find_if(recent_.begin(), recent_.end(), [&](const RecentView& r) { return r.key == key; });
  if (hit != recent_.end()) {
    visible_ = hit->rows;
  } else {
    rebuildVisible(narrowOnly);
    rememberView(key);
  }
  current_ = -1;
  endResetModel();
  if (visible_.empty()) return;
  const int at = keep >= 0 ? visibleIndexOf(keep) : -1;
  moveTo(at >= 0 ? at : 0);
}

void PriceModel::rememberView(const QString& key) {
  // Only the views that took a search to build and hold fewer rows than
  // the whole list; a few of them, the newest first.
  if (nameSegments_.empty() && activeColumnFilters_.empty()) return;
  if (visible_.size() > size_t(loaded_) / 2) return;
  recent_.insert(recent_.begin(), RecentView{key, visible_});
  if (recent_.size() > kRecentViews) recent_.pop_back();
}

void PriceModel::forgetViews() { recent_.clear(); }

void PriceModel::updateActiveFilters() {
  activeColumnFilters_.clear();
  for (int f = 0; f < kPriceFieldCount; ++f)
    if (!columnFilters_[size_t(f)].isEmpty()) activeColumnFilters_.push_back(f);
}

void PriceModel::setNameFilter(const QString& text) {
  finishLoading();
  if (text == nameFilter_) return;
  // "%abc%" holds every row "%abcd%" holds: typing on only narrows.
  const bool narrow = !nameFilter_.isEmpty() && text.startsWith(nameFilter_);
  nameFilter_ = text;
  nameSegments_.clear();
  for (const QString& part : lowered(text).split(u'%', Qt::SkipEmptyParts))
    nameSegments_.push_back({part, part.contains(u'_')});
  resetVisible(narrow);
}

void PriceModel::setColumnFilter(int column, const QString& text) {
  finishLoading();
  if (column < 0 || column >= columnCount()) return;
  QString& slot = columnFilters_[size_t(field(column))];
  if (slot == text) return;
  const bool narrow = !slot.isEmpty() && text.startsWith(slot);
  slot = text;
  updateActiveFilters();
  resetVisible(narrow);
}

QString PriceModel::columnFilter(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return columnFilters_[size_t(field(column))];
}

void PriceModel::clearColumnFilters() {
  finishLoading();
  bool any = false;
  for (QString& f : columnFilters_) {
    any = any || !f.isEmpty();
    f.clear();
  }
  updateActiveFilters();
  if (any) resetVisible(false);
}

// ------------------------------------------------------------------ finding

void PriceModel::noteFirstLetters() {
  firstLetters_.assign(0x10000, false);
  for (char16_t c : firstLower_) firstLetters_[c] = true;
}

int PriceModel::locateName(const QString& text) const {
  if (text.isEmpty()) return -1;
  const QString prefix = lowered(text);
  const qsizetype n = prefix.size();
  const char16_t* p = reinterpret_cast<const char16_t*>(prefix.utf16());
  const char16_t first = prefix.front().unicode();
  // No name begins with the letter (a key of the other keyboard layout).
  if (firstLetters_.size() == 0x10000 && !firstLetters_[first]) return -1;
  // The first letters, one small array, rule out nearly every row without
  // touching its name; a long list is looked through in parts at once, the
  // first part with a match giving the row.
  const char16_t* firsts = firstLower_.data();
  const int* rows = visible_.data();
  auto scan = [&](size_t b, size_t e) -> size_t {
    for (size_t i = b; i < e; ++i) {
      if (firsts[rows[i]] != first) continue;
      const QStringView name = columns_[size_t(PriceField::Name)].at(rows[i]);
      if (name.size() >= n && holdsAt(name.utf16(), p, n, false)) return i;
    }
    return SIZE_MAX;
  };
  // Most names typed are found near the top: that stretch alone first.
  const size_t head = std::min(visible_.size(), size_t(65536));
  if (const size_t at = scan(0, head); at != SIZE_MAX) return int(at);
  std::array<size_t, 8> found;
  found.fill(SIZE_MAX);
  inParts(visible_.size() - head, [&](size_t b, size_t e, size_t part) { found[part] = scan(head + b, head + e); },
          131072);
  for (size_t at : found)
    if (at != SIZE_MAX) return int(at);
  return -1;
}

int PriceModel::typeAhead(const QString& text) {
  finishLoading();
  const int row = locateName(text);
  if (row >= 0) moveTo(row);
  return row;
}

int PriceModel::findText(const QString& text, int from, bool forward, int column) const {
  if (text.isEmpty() || visible_.empty()) return -1;
  std::vector<int> fields;
  if (column >= 0) {
    if (column >= columnCount()) return -1;
    fields.push_back(int(field(column)));
  } else {
    for (int c = 0; c < columnCount(); ++c)
      if (!isColumnHidden(c)) fields.push_back(int(field(c)));
  }
  const int step = forward ? 1 : -1;
  TextScratch scratch;
  for (int row = std::clamp(from, 0, rowCount() - 1); row >= 0 && row < rowCount(); row += step) {
    const int s = sourceRow(row);
    for (int f : fields)
      if (columns_[size_t(f)].at(s, scratch).contains(text, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

namespace {

char16_t foldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return QChar::toCaseFolded(c);
}

// FNV-1a over the case-folded letters.
quint64 foldedHash(QStringView t) {
  quint64 h = 1469598103934665603ULL;
  for (QChar c : t) h = (h ^ foldChar(c.unicode())) * 1099511628211ULL;
  return h;
}

}  // namespace

void PriceModel::prepareCodeIndex() const {
  if (int(codeHash_.size()) == loaded_) return;
  const TextColumn& codes = columns_[size_t(PriceField::Code)];
  codeHash_.resize(size_t(loaded_));
  longestCode_ = 0;
  std::vector<qsizetype> longest(8, 0);
  inParts(size_t(loaded_), [&](size_t b, size_t e, size_t part) {
    TextScratch s;
    for (size_t i = b; i < e; ++i) {
      const QStringView c = codes.at(int(i), s);
      codeHash_[i] = quint32(foldedHash(c));
      longest[part] = std::max(longest[part], c.size());
    }
  });
  for (qsizetype l : longest) longestCode_ = std::max(longestCode_, l);
}

int PriceModel::locateCode(const QString& code) const {
  const TextColumn& codes = columns_[size_t(PriceField::Code)];
  TextScratch s;
  if (code.isEmpty()) {
    // Every code begins with an empty one; an empty code equals it.
    for (size_t i = 0; i < visible_.size(); ++i)
      if (codes.at(visible_[i], s).isEmpty()) return int(i);
    return visible_.empty() ? -1 : 0;
  }
  prepareCodeIndex();
  const qsizetype n = code.size();
  if (longestCode_ <= n) {
    // No code is longer, so none can begin with this one without equal to
    // it: the hashes of the codes find it.
    const quint32 h = quint32(foldedHash(code));
    for (size_t i = 0; i < visible_.size(); ++i)
      if (codeHash_[size_t(visible_[i])] == h && codes.at(visible_[i], s).compare(code, Qt::CaseInsensitive) == 0)
        return int(i);
    return -1;
  }
  // Only a code with the same first letter can equal or begin with it.
  const char16_t first = foldChar(code.front().unicode());
  int prefixRow = -1;
  for (size_t i = 0; i < visible_.size(); ++i) {
    const QStringView c = codes.at(visible_[i], s);
    if (c.size() < n || foldChar(c.front().unicode()) != first) continue;
    if (c.size() == n && c.compare(code, Qt::CaseInsensitive) == 0) return int(i);
    if (prefixRow < 0 && c.startsWith(code, Qt::CaseInsensitive)) prefixRow = int(i);
  }
  return prefixRow;
}

// ------------------------------------------------------------------ rows

int PriceModel::visibleIndexOf(int source) const {
  const auto it = std::find(visible_.begin(), visible_.end(), source);
  return it == visible_.end() ? -1 : int(it - visible_.begin());
}

void PriceModel::moveTo(int row) {
  current_ = row;
  emit currentRowRequested(row);
}

void PriceModel::setCurrentRow(int row) { current_ = (row >= 0 && row < rowCount()) ? row : -1; }

QString PriceModel::text(int row, PriceField f) const {
  if (row < 0 || row >= rowCount()) return {};
  return columns_[size_t(f)].string(sourceRow(row));
}

quint32 PriceModel::rowColor(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  const quint8 fl = flags_[size_t(sourceRow(row))];
  // Later rules win: a promotion over cold storage over additional information.
  if (fl & HasStock) return kColorOrange;
  if (fl & HasCold) return kColorSkyBlue;
  if (fl & HasDopinfo) return kColorYellow;
  return 0;
}

NameIcons PriceModel::nameIcons(int row) const {
  if (row < 0 || row >= rowCount()) return NameIcons::None;
  const quint8 fl = flags_[size_t(sourceRow(row))];
  return NameIcons(((fl & IsDeficit) ? 1 : 0) | ((fl & IsMark) ? 2 : 0));
}

QStringList PriceModel::goodsDescription(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  QStringList lines;
  lines << QStringLiteral("Код: ") + text(row, PriceField::Code);
  lines << QStringLiteral("Производитель: ") + text(row, PriceField::Producer);
  lines << QStringLiteral("Штрих-код:") + text(row, PriceField::EAN);
  const QString limit = text(row, PriceField::Limit).trimmed();
  if (!limit.isEmpty() && limit != u"0") lines << QStringLiteral("Мин. заказ: ") + text(row, PriceField::Limit);
  lines << QStringLiteral("Фасовка: ") + text(row, PriceField::Prepacking);
  return lines;
}

QStringList PriceModel::moreDescription(int row) const {
  QStringList lines{QStringLiteral("Дополнительная информация:")};
  if (row < 0 || row >= rowCount()) return lines;
  const quint8 fl = flags_[size_t(sourceRow(row))];
  if (fl & IsDeficit)
    lines << QStringLiteral("Особенная позиция товара, узнавайте подробную информацию у вашего менеджера");
  lines << text(row, PriceField::Dopinfo);
  if (fl & HasCold) lines << QStringLiteral("Требует хранения в холодильнике");
  const QString mnn = text(row, PriceField::Mnn);
  if (!isBlank(mnn) && mnn != u"Не имеется") lines << QStringLiteral("МНН: ") + mnn;
  return lines;
}

QString PriceModel::stockLabelText(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return (flags_[size_t(sourceRow(row))] & HasStock) ? QString::fromUtf8(kStockText) : QString();
}

// ------------------------------------------------------------------ Qt model

int PriceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(visible_.size());
}

int PriceModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : (pharmacy_ ? kPriceFieldCount : kPriceFieldCount - 1);
}

Qt::ItemFlags PriceModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant PriceModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const int row = index.row();
  const PriceField f = field(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (f == PriceField::Jv) return QString();
      return text(row, f);
    case Qt::ToolTipRole:
      return text(row, f);
    case Qt::CheckStateRole:
      if (f != PriceField::Jv) return {};
      return (flags_[size_t(sourceRow(row))] & IsJv) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
      const quint32 c = rowColor(row);
      return c ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole:
      return f == PriceField::PriceInPharmacy ? QVariant(kColorBlue) : QVariant();
    case Qt::FontRole:
      return (f == PriceField::Price || f == PriceField::PriceInPharmacy) ? QVariant(int(Bold)) : QVariant();
    case Qt::DecorationRole:
    case NameIconsRole: {
      if (f != PriceField::Name) return {};
      const NameIcons icons = nameIcons(row);
      return icons == NameIcons::None ? QVariant() : QVariant(int(icons));
    }
    default:
      return {};
  }
}

QVariant PriceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return titleShown(section);
    case Qt::FontRole:
      return isTitleBold(section) ? QVariant(int(Bold)) : QVariant();
    default:
      return {};
  }
}

}  // namespace lomerin
