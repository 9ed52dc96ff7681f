/*
 * Builds a synthetic price list line by line from one seeded random stream. Draws from that stream
 * pick the numbers of a trade name, a producer and an MNN, and a second generator seeded with such
 * a number spells the word. The same item therefore recurs on many lines with the same spelling,
 * and no list of names is kept. Forms, units and the rarer columns' texts come from fixed tables.
 * The text grows as UTF-16 and is converted to Windows-1251 once, at the end.
 */
#include "RealisticPrice.h"

#include <QString>
#include <random>

#include "core/Text.h"

namespace lomerin::bench {
namespace {

const char16_t* const kSyllables[] = {
    u"ар", u"бен", u"ви", u"гал", u"дор", u"зи", u"кар", u"ло", u"мед", u"ни", u"ол", u"пра", u"рин", u"сал",
    u"тон", u"фар", u"цит", u"эр", u"ам", u"бро", u"вал", u"гли", u"дек", u"кло", u"лев", u"мет", u"нор",
    u"пен", u"рет", u"сек", u"тал", u"фен", u"хол", u"цеф", u"экс", u"ин", u"ту", u"ра", u"зол", u"кс"};
const char16_t* const kForms[] = {
    u"таблетки покрытые пленочной оболочкой", u"таб.", u"капсулы кишечнорастворимые", u"капс.",
    u"раствор для внутривенного и внутримышечного введения", u"р-р д/ин.", u"сироп", u"мазь для наружного применения",
    u"крем", u"гель", u"порошок для приготовления суспензии", u"суппозитории ректальные", u"спрей назальный дозированный",
    u"капли глазные", u"шипучие таблетки", u"лиофилизат для приготовления раствора", u"фильтр-пакеты", u"шт."};
const char16_t* const kUnits[] = {u"мг", u"мл", u"г", u"мкг", u"МЕ", u"%"};
// Entries after the first bring their own leading space, since the packing is appended straight
// after the count.
const char16_t* const kPackings[] = {u"", u" блистер", u" фл.", u" пачка картонная", u" туба", u" (Россия)", u" инд. уп."};
const char16_t* const kLegal[] = {u"ОАО", u"ЗАО", u"ООО", u"АО", u"Лтд", u"ГмбХ и Ко. КГ", u"Фармацевтический завод",
                                  u"Фарма", u"Лабораториз", u"С.п.А.", u"Инк."};
const char16_t* const kCountries[] = {u"Россия", u"Индия", u"Германия", u"Венгрия", u"Словения", u"Франция",
                                      u"Швейцария", u"Китай", u"Беларусь", u"Польша", u"США", u"Израиль"};
const char16_t* const kDopinfo[] = {u"Новинка", u"Сроки годности ограничены, уточняйте у менеджера",
                                    u"Под заказ 3 дня", u"Упаковка повреждена, товар годен"};
const char16_t* const kStock[] = {u"3+1 в подарок", u"Скидка 10% при заказе от 5 уп.", u"Бонус аптеке 5%"};
const char16_t* const kCold[] = {u"+2..+8", u"Хранить при температуре от +2 до +8 С"};
const char16_t* const kPacks[] = {u"уп", u"шт", u"фл", u"туба", u"амп"};

template <size_t N>
QString pick(const char16_t* const (&list)[N], std::mt19937& rng) {
  return QString::fromUtf16(list[rng() % N]);
}

// A word of 2..4 syllables, the same for the same number.
QString word(quint32 n, int minSyllables) {
  // The product wraps at 32 bits; the multiplier is odd, so different numbers give different
  // seeds, though two seeds may still spell the same word.
  std::mt19937 r(n * 2654435761u + 17);
  const int count = minSyllables + int(r() % 3);
  QString w;
  for (int i = 0; i < count; ++i) w += QString::fromUtf16(kSyllables[r() % std::size(kSyllables)]);
  // Needs a non-empty word, so minSyllables must be at least 1.
  w[0] = w[0].toUpper();
  return w;
}

}  // namespace

QByteArray GenerateRealisticPriceText(int lines, quint32 seed) {
  std::mt19937 rng(seed);
  // Distinct trade names grow with the list (about one per four lines);
  // producers and MNN are a few thousand.
  const quint32 tradeNames = quint32(std::max(50, lines / 4));
  const quint32 producers = quint32(std::max(20, std::min(lines / 50, 4000)));
  // 100000 lines give 25000 trade names, 2000 producers and 1250 MNN; at 1000000 the caps hold the
  // last two to 4000 and 2500.
  const quint32 mnns = quint32(std::max(20, std::min(lines / 80, 2500)));
  QString text;
  text.reserve(qsizetype(lines) * 240);
  QStringList f;
  for (int i = 0; i < lines; ++i) {
    const quint32 trade = quint32(rng() % tradeNames);
    QString name = word(trade, 2);
    // Hangs on the trade number, not on a new draw, so an item keeps its second word and quotes
    // wherever it recurs: 77 has both, 14 only the second word.
    if (trade % 7 == 0) name += u' ' + word(trade + 1, 1);
    if (trade % 11 == 0) name = u'"' + name + u'"';
    name += u' ' + pick(kForms, rng) + u' ' + QString::number(int(rng() % 1000 + 1)) + pick(kUnits, rng) +
            QStringLiteral(" №") + QString::number(int(rng() % 100 + 1)) + pick(kPackings, rng);
    const quint32 prod = quint32(rng() % producers);
    // Producer 51 gets legal form 7 (51 % 11), country 3 (51 % 12) and, as a multiple of 17, the
    // prefix with an apostrophe.
    QString producer = word(prod + 100000, 2) + u' ' + QString::fromUtf16(kLegal[prod % std::size(kLegal)]);
    if (prod % 3 == 0) producer += QStringLiteral(" (") + QString::fromUtf16(kCountries[prod % std::size(kCountries)]) + u')';
    if (prod % 17 == 0) producer = word(prod + 200000, 1) + u'\'' + QStringLiteral("с ") + producer;
    const unsigned m = rng() % 8;
    const QString mnn = m == 0 ? QStringLiteral(" ")
                        : m == 1 ? QStringLiteral("Не имеется")
                                 : word(quint32(rng() % mnns) + 300000, 3).toLower() + u' ' +
                                       word(quint32(rng() % 50) + 400000, 2).toLower();
    // Prices run from 5.00 to 50004.99; 123405 prints as 1234.05, the padding keeping 5 kopecks
    // from reading as 50.
    const unsigned kopecks = unsigned(rng() % 5000000 + 500);
    const QChar sep = rng() % 4 == 0 ? u',' : u'.';
    // A braced list is evaluated left to right, so the draws follow column order; adding or moving
    // one changes all the text after it for the same seed.
    f = {name,
         QString::number(1000001 + i),
         pick(kPacks, rng),
         QStringLiteral("%1.%2.%3").arg(int(rng() % 28 + 1), 2, 10, QChar(u'0')).arg(int(rng() % 12 + 1), 2, 10, QChar(u'0')).arg(int(2026 + rng() % 5)),
         producer,
         rng() % 10 == 0 ? QStringLiteral(">100") : QString::number(int(rng() % 100 + 1)),
         QString::number(kopecks / 100) + sep + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QChar(u'0')),
         QString::number(int(rng() % 50 + 1)),
         rng() % 5 == 0 ? QStringLiteral("1") : QStringLiteral("0"),
         rng() % 4 == 0 ? QStringLiteral("1") : QStringLiteral("0"),
         rng() % 8 == 0 ? QString::number(int(rng() % 10 + 2)) : QStringLiteral("0"),
         QString::number(int(rng() % 12 + 1)),
         QStringLiteral("Б%1").arg(7000000 + i),
         rng() % 12 == 0 ? pick(kDopinfo, rng) : QStringLiteral(" "),
         rng() % 15 == 0 ? pick(kStock, rng) : QStringLiteral(" "),
         QString::number(4600000000000ULL + (quint64(i) * 7919 + rng() % 7) % 1000000000ULL),
         rng() % 20 == 0 ? pick(kCold, rng) : QStringLiteral(" "),
         mnn,
         rng() % 6 == 0 ? QStringLiteral("1") : QStringLiteral("0"),
         rng() % 25 == 0 ? QStringLiteral("1") : QStringLiteral("0")};
    // Nothing is escaped, so no table entry may contain a semicolon or a line break.
    text += f.join(u';');
    text += u"\r\n";
  }
  return encode1251(text);
}

}  // namespace lomerin::bench
