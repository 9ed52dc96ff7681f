/*
 * Turns whole numbers into Russian words that agree with the noun that follows. numberInWords
 * splits a number into classes of three digits, hundredsInWords spells a class and formFor picks
 * the form of the noun. amountInWords does this for roubles and kopecks separately, countInWords
 * for a bare count, and both set the sign aside because the helpers expect numbers that are not
 * negative.
 */
#include "documents/AmountInWords.h"

#include <QStringList>
#include <cstdlib>

namespace lomerin::documents {

namespace {

enum class Gender { Masculine, Feminine };

// The form of a noun after a number: 1 рубль, 2 рубля, 5 рублей.
const char* formFor(qint64 n, const char* one, const char* few, const char* many) {
  const qint64 lastTwo = n % 100, last = n % 10;
  // The teens are tested first because their last digit would mislead: 12 ends in 2 and 111 in 1,
  // yet both take `many`, while 22 takes `few` and 121 takes `one`.
  if (lastTwo >= 11 && lastTwo <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

// 1..999 in words.
void hundredsInWords(int n, Gender gender, QStringList& out) {
  static const char* const hundreds[] = {"",        "сто",      "двести",  "триста",   "четыреста",
                                         "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};
  static const char* const tens[] = {"",          "",          "двадцать",   "тридцать",  "сорок",
                                     "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
  static const char* const teens[] = {"десять",       "одиннадцать",  "двенадцать", "тринадцать",
                                      "четырнадцать", "пятнадцать",   "шестнадцать", "семнадцать",
                                      "восемнадцать", "девятнадцать"};
  static const char* const units[] = {"", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"};
  if (n >= 100) out << QString::fromUtf8(hundreds[n / 100]);
  const int rest = n % 100;
  // 10 to 19 are single words and end the number: 115 gives "сто", "пятнадцать", and the tens and
  // units below are skipped.
  if (rest >= 10 && rest < 20) {
    out << QString::fromUtf8(teens[rest - 10]);
    return;
  }
  if (rest >= 20) out << QString::fromUtf8(tens[rest / 10]);
  const int unit = rest % 10;
  if (unit == 0) return;
  if (gender == Gender::Feminine && unit == 1) out << QStringLiteral("одна");
  else if (gender == Gender::Feminine && unit == 2) out << QStringLiteral("две");
  else out << QString::fromUtf8(units[unit]);
}

// A whole number in words; zero is "ноль".
QString numberInWords(qint64 n, Gender gender) {
  if (n == 0) return QStringLiteral("ноль");
  struct Scale {
    qint64 size;
    Gender gender;
    const char *one, *few, *many;
  };
  static const Scale scales[] = {
      {1'000'000'000'000, Gender::Masculine, "триллион", "триллиона", "триллионов"},
      {1'000'000'000, Gender::Masculine, "миллиард", "миллиарда", "миллиардов"},
      {1'000'000, Gender::Masculine, "миллион", "миллиона", "миллионов"},
      {1'000, Gender::Feminine, "тысяча", "тысячи", "тысяч"},
  };
  QStringList out;
  // Each pass takes one class off the front. 2 341 005 gives 2 millions, then 341 thousands, and
  // leaves 5 for the last step: "два миллиона триста сорок одна тысяча пять".
  qint64 rest = n;
  for (const Scale& s : scales) {
    const qint64 part = rest / s.size;
    rest %= s.size;
    // An empty class is dropped together with its noun, so 1 000 005 does not mention thousands.
    if (part == 0) continue;
    // Beyond 999 trillions the leading part is written by the same rule.
    if (part > 999) out << numberInWords(part, s.gender);
    else hundredsInWords(int(part), s.gender, out);
    out << QString::fromUtf8(formFor(part, s.one, s.few, s.many));
  }
  if (rest > 0) hundredsInWords(int(rest), gender, out);
  return out.join(u' ');
}

}  // namespace

QString amountInWords(Money amount) {
  const qint64 k = amount.kopecks();
  // Both parts come from the absolute value, because the remainder of a negative number would be
  // negative. -5 kopecks gives 0 and 5, and the sign is put back below: "Минус ноль рублей пять
  // копеек".
  const qint64 whole = std::llabs(k) / 100, kopecks = std::llabs(k) % 100;
  QString text = numberInWords(whole, Gender::Masculine) + u' ' +
                 QString::fromUtf8(formFor(whole, "рубль", "рубля", "рублей")) + u' ' +
                 numberInWords(kopecks, Gender::Feminine) + u' ' +
                 QString::fromUtf8(formFor(kopecks, "копейка", "копейки", "копеек"));
  if (k < 0) text.prepend(QStringLiteral("минус "));
  // Done last, so that the capital falls on "Минус" when there is one.
  text[0] = text[0].toUpper();
  return text;
}

QString countInWords(qint64 count) {
  if (count < 0) return QStringLiteral("минус ") + numberInWords(-count, Gender::Masculine);
  return numberInWords(count, Gender::Masculine);
}

}  // namespace lomerin::documents
