/*
 * Produces sample price lists from fixed word lists and a seeded random generator.
 * GeneratePriceText makes one product per index, overwrites parts of the first twelve with set
 * cases, joins the lines and encodes the whole text once; WritePriceFile passes that text through
 * CompressPriceText and saves it. One generator serves all products of a call, so an added or
 * removed draw shifts the values that follow, in the same line and in later ones.
 */
#include "price/PriceGenerator.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <array>
#include <random>
#include <zlib.h>

#include "core/Text.h"

namespace lomerin {
namespace {

const char16_t* const kNames[] = {
    u"Аспирин",    u"Парацетамол", u"Ибупрофен",   u"Нурофен",    u"Цитрамон",     u"Анальгин",
    u"Но-шпа",     u"Валидол",     u"Корвалол",    u"Амоксициллин", u"Азитромицин", u"Арбидол",
    u"Лоратадин",  u"Супрастин",   u"Омепразол",   u"Мезим форте", u"Эналаприл",    u"Лозартан",
    u"Аторвастатин", u"Метформин", u"Инсулин",     u"Бисопролол",  u"Диклофенак",   u"Кеторол",
    u"Ромашки цветки", u"Шиповника плоды", u"Бинт стерильный", u"Пластырь", u"Шприц",    u"Тонометр",
    u"Термометр",  u"Соска",       u"Зубная паста", u"Крем детский", u"Эвкалипта лист", u"Мирамистин",
    u"Хлоргексидин", u"Ёлочный бальзам", u"Энтерофурил", u"Ацикловир",
};
const char16_t* const kForms[] = {u"таб.", u"капс.", u"р-р д/ин.", u"сироп", u"мазь", u"крем", u"гель",
                                  u"пор.", u"фильтр-пакет", u"спрей", u"шт.", u"амп."};
const char16_t* const kDoses[] = {u"500мг", u"250мг", u"100мг", u"50мг", u"20мг", u"10мг", u"5мг",
                                  u"1мл", u"2мл", u"100мл", u"30г", u"15г"};
const char16_t* const kCounts[] = {u"№10", u"№20", u"№30", u"№50", u"№1", u"№5", u"№100"};
const char16_t* const kProducers[] = {
    u"Фармстандарт-Лексредства ОАО", u"Байер", u"Верофарм", u"Озон ООО", u"Тева", u"Гедеон Рихтер",
    u"Д-р Редди'с Лабораторис", u"O'Brien's Lab", u"КРКА", u"Сандоз", u"Берлин-Хеми", u"Эвалар",
    u"Синтез ОАО", u"Обновление ПФК", u"Pfizer", u"Sanofi",
};
const char16_t* const kMnn[] = {u"Ацетилсалициловая кислота", u"Парацетамол", u"Ибупрофен",
                                u"Дротаверин", u"Амоксициллин", u"Азитромицин", u"Лоратадин",
                                u"Омепразол", u"Эналаприл", u"Метформин"};
const char16_t* const kDopinfo[] = {u"Новинка", u"Сроки ограничены", u"Под заказ 3 дня",
                                    u"Упаковка повреждена"};
const char16_t* const kStock[] = {u"3+1 в подарок", u"Скидка 10% от 5 уп.", u"Бонус аптеке"};
const char16_t* const kCold[] = {u"+2..+8", u"+2..+8 С", u"Хранить в холодильнике"};
const char16_t* const kPacks[] = {u"уп", u"шт", u"фл", u"туба", u"амп"};

// N is deduced from the array and serves as the divisor, so a list can grow without a separate
// count, but changing its length also changes what existing seeds produce.
template <size_t N>
QString pick(const char16_t* const (&list)[N], std::mt19937& rng) {
  return QString::fromUtf16(list[rng() % N]);
}

struct Product {
  QString name, code, pack, expiration, producer, balance, price, prepacking, prn, jv, limit, gr, dag,
      dopinfo, stock, ean, cold, mnn, mark, deficit;

  // The order must match the importer's insert parameters, and the importer refuses a line with
  // fewer than 20 fields. Nothing is escaped, so a value containing ";" would shift every field
  // after it.
  QString line() const {
    return QStringList{name,    code,  pack,       expiration, producer, balance, price,
                       prepacking, prn, jv,        limit,      gr,       dag,     dopinfo,
                       stock,   ean,   cold,       mnn,        mark,     deficit}
        .join(u';');
  }
};

// Adds n to a 13-digit base, drops the last digit and appends an EAN-13 check digit, weighting the
// digits 1 and 3 in turn. For n = 7919 the twelve digits are 460000000791, the sum is 4 + 18 + 21
// + 9 + 3 = 55 and the check digit is 5. The outer % 10 turns a 10 into 0 when the sum ends in 0.
QString eanFor(quint64 n) {
  QString digits = QString::number(4600000000000ULL + n % 1000000000ULL).left(12);
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (digits.at(i).unicode() - u'0') * (i % 2 ? 3 : 1);
  return digits + QString::number((10 - sum % 10) % 10);
}

// Some fields draw again only when their first draw hits, so the number of draws differs between
// products.
Product randomProduct(int index, std::mt19937& rng) {
  Product p;
  p.name = pick(kNames, rng) + u' ' + pick(kForms, rng) + u' ' + pick(kDoses, rng) + u' ' + pick(kCounts, rng);
  p.code = QString::number(100001 + index);
  p.pack = pick(kPacks, rng);
  p.expiration = QStringLiteral("%1.%2.%3")
                     .arg(int(rng() % 28 + 1), 2, 10, QChar(u'0'))
                     .arg(int(rng() % 12 + 1), 2, 10, QChar(u'0'))
                     .arg(int(2026 + rng() % 4));
  p.producer = pick(kProducers, rng);
  p.balance = rng() % 10 == 0 ? QStringLiteral(">100") : QString::number(rng() % 100 + 1);
  // Prices are counted in whole kopecks, 150 to 500149, and split without rounding. The padding
  // matters: 1205 must give "12.05", since "12.5" would be another price.
  const unsigned kopecks = rng() % 500000 + 150;
  const QChar sep = rng() % 4 == 0 ? u',' : u'.';
  p.price = QString::number(kopecks / 100) + sep + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QChar(u'0'));
  p.prepacking = QString::number(std::array{1, 5, 10, 20, 50}[rng() % 5]);
  p.prn = rng() % 5 == 0 ? QStringLiteral("1") : QStringLiteral("0");
  p.jv = rng() % 4 == 0 ? QStringLiteral("1") : QStringLiteral("0");
  p.limit = rng() % 8 == 0 ? QString::number(rng() % 10 + 2) : QStringLiteral("0");
  p.gr = QString::number(rng() % 12 + 1);
  p.dag = QStringLiteral("A%1").arg(700000 + index);
  // An absent text is a single space, which the import stores as it is, not as NULL.
  p.dopinfo = rng() % 12 == 0 ? pick(kDopinfo, rng) : QStringLiteral(" ");
  p.stock = rng() % 15 == 0 ? pick(kStock, rng) : QStringLiteral(" ");
  // Neighbouring indexes lie 7919 apart, far more than the random 0 to 6, so their codes differ
  // although eanFor drops the last digit.
  p.ean = eanFor(quint64(index) * 7919 + rng() % 7);
  p.cold = rng() % 20 == 0 ? pick(kCold, rng) : QStringLiteral(" ");
  const unsigned m = rng() % 6;
  p.mnn = m == 0 ? QStringLiteral(" ") : m == 1 ? QStringLiteral("Не имеется") : pick(kMnn, rng);
  p.mark = rng() % 6 == 0 ? QStringLiteral("1") : QStringLiteral("0");
  p.deficit = rng() % 25 == 0 ? QStringLiteral("1") : QStringLiteral("0");
  return p;
}

// The first lines: one of every case, in a fixed form.
void applyShowcase(int index, Product& p) {
  const QString none = QStringLiteral(" ");
  p.dopinfo = p.stock = p.cold = none;
  p.mark = p.deficit = QStringLiteral("0");
  p.jv = QStringLiteral("0");
  p.limit = QStringLiteral("0");
  p.gr = QString::number(index % 12 + 1);
  // The labels are line indexes; a case 12 would also need the limit in GeneratePriceText raised.
  switch (index) {
    case 0: p.name = QStringLiteral("Аспирин таб. 500мг №20"); p.price = QStringLiteral("12.5"); break;
    case 1: p.dopinfo = QStringLiteral("Новинка"); break;                           // yellow
    case 2: p.cold = QStringLiteral("+2..+8"); break;                               // sky blue
    case 3: p.stock = QStringLiteral("3+1 в подарок"); break;                       // orange
    case 4: p.dopinfo = QStringLiteral("Новинка"); p.stock = QStringLiteral("Бонус аптеке"); break;
    case 5: p.deficit = QStringLiteral("1"); break;                                 // special position
    case 6: p.mark = QStringLiteral("1"); break;                                    // marked
    case 7: p.deficit = p.mark = QStringLiteral("1"); break;                        // both icons
    case 8: p.jv = QStringLiteral("1"); break;
    case 9: p.limit = QStringLiteral("5"); break;
    case 10: p.mnn = QStringLiteral("Не имеется"); break;
    case 11: p.producer = QStringLiteral("O'Brien's Lab"); p.price = QStringLiteral("10,00"); break;
    default: break;
  }
}

}  // namespace

QByteArray GeneratePriceText(int lines, quint32 seed) {
  std::mt19937 rng(seed);
  QString text;
  text.reserve(qsizetype(lines) * 190);
  for (int i = 0; i < lines; ++i) {
    Product p = randomProduct(i, rng);
    if (i < 12) applyShowcase(i, p);
    text += p.line();
    text += u"\r\n";
  }
  return encode1251(text);
}

QByteArray CompressPriceText(const QByteArray& text, int level) {
  // compressBound gives the largest size the stream can need, so the buffer cannot prove too
  // small. compress2 reads size as the room available and sets it to the length used. An empty
  // result means failure, such as a level outside -1..9, because even an empty text gives a
  // non-empty stream.
  uLongf size = compressBound(uLong(text.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
                uLong(text.size()), level) != Z_OK)
    return {};
  out.truncate(qsizetype(size));
  return out;
}

bool WritePriceFile(const QString& path, int lines, quint32 seed, QString* error) {
  const QByteArray data = CompressPriceText(GeneratePriceText(lines, seed));
  QSaveFile f(path);
  // QSaveFile writes to a temporary file and only commit() puts it in place of the target, so
  // after a failed open or write an existing file keeps its content.
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
    if (error) *error = QStringLiteral("Ошибка записи файла \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

}  // namespace lomerin
