// The grid's engine from below: the encodings its texts are read in, the
// columns that keep them compactly, and a long list read in stretches and
// joined.
#include <QString>
#include <gtest/gtest.h>
#include <vector>

#include "GridRows.h"
#include "price/grid/TextColumn.h"
#include "price/grid/TextEncodings.h"

using namespace lomerin;
using namespace lomerin::grid;
using namespace lomerin::test;

namespace {

QByteArray bytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int c : b) out.append(char(c));
  return out;
}

}  // namespace

// UTF-8 as the database gives it: every whole sequence to its letter (a
// pair of units past U+FFFF), every broken one to U+FFFD; and to
// Windows-1251 only when every letter has its byte there.
TEST(GridEncodings, Utf8ToUtf16AndToWindows1251) {
  struct Case {
    const char* what;
    QByteArray utf8;
    QString utf16;
    bool has1251;
  };
  const Case cases[] = {
      {"latin and cyrillic", QString::fromUtf8("Аспирин Ёж №5 aZ").toUtf8(), QString::fromUtf8("Аспирин Ёж №5 aZ"), true},
      {"signs of the code page", QString::fromUtf8("«€»—™").toUtf8(), QString::fromUtf8("«€»—™"), true},
      {"greek omega", QString::fromUtf8("Ω").toUtf8(), QString::fromUtf8("Ω"), false},
      {"a letter past U+FFFF", QString::fromUtf8("a\U0001F48A").toUtf8(), QString::fromUtf8("a\U0001F48A"), false},
      {"a cut sequence", bytes({'a', 0xD0}), QString::fromUtf16(u"a\uFFFD"), false},
      {"an overlong one", bytes({0xC0, 0x80}), QString::fromUtf16(u"\uFFFD\uFFFD"), false},
      {"a surrogate written out", bytes({0xED, 0xA0, 0x80}), QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD"), false},
      {"a lone continuation", bytes({0x80, 'b'}), QString::fromUtf16(u"\uFFFDb"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* in = reinterpret_cast<const unsigned char*>(c.utf8.constData());
    std::vector<char16_t> out(size_t(c.utf8.size()) + 1);
    const size_t n = decodeUtf8(in, size_t(c.utf8.size()), out.data());
    EXPECT_EQ(QString::fromUtf16(out.data(), qsizetype(n)), c.utf16);
    std::vector<char> narrow(size_t(c.utf8.size()) + 1);
    const size_t m = utf8To1251(in, size_t(c.utf8.size()), narrow.data());
    ASSERT_EQ(m != SIZE_MAX, c.has1251);
    if (!c.has1251) continue;
    QString back;
    for (size_t i = 0; i < m; ++i) back += QChar(cp1251Units()[quint8(narrow[i])]);
    EXPECT_EQ(back, c.utf16);
  }
}

// A keyed column keeps each text once and names the rows' texts by ids of
// one, two and then three bytes as they grow; every row reads back its own.
TEST(GridColumns, KeyedColumnKeepsEachTextOnceWhateverTheIds) {
  for (int texts : {3, 300, 70000}) {
    SCOPED_TRACE(texts);
    TextColumn c;
    c.keyed = true;
    std::vector<QString> want;
    for (int r = 0; r < 2 * texts + 5; ++r) {
      want.push_back(QStringLiteral("Производитель %1").arg((r * 11) % texts));
      c.addText(want.back(), true);
    }
    EXPECT_TRUE(c.keyed);
    EXPECT_EQ(c.textCount(), size_t(texts));
    EXPECT_EQ(c.ids.width(), texts <= 256 ? 1u : texts <= 65536 ? 2u : 3u);
    ASSERT_EQ(c.rows(), want.size());
    for (size_t r = 0; r < want.size(); ++r) ASSERT_EQ(c.string(int(r)), want[r]) << "row " << r;
  }
}

// Ids widen to as many bytes as the largest needs, pushed one by one or
// taken from another list through a map (as stretches are joined), and
// read back what was put in.
TEST(GridColumns, IdListsWidenToTheBytesTheLargestNeeds) {
  struct Case {
    quint32 largest;
    size_t width;
  };
  const Case cases[] = {{255, 1}, {256, 2}, {65535, 2}, {65536, 3}, {(1u << 24) - 1, 3}, {1u << 24, 4},
                        {0xFFFFFFFFu, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    std::vector<quint32> values = {0, 7, 255, c.largest / 2, c.largest, 1};
    IdList pushed;
    for (quint32 v : values) pushed.push_back(v);
    EXPECT_EQ(pushed.width(), c.width);
    // The same numbers through a map from small ids, after some already there.
    IdList small;
    for (quint32 i = 0; i < values.size(); ++i) small.push_back(i);
    IdList mapped;
    mapped.push_back(3);
    mapped.appendMapped(small, values);
    EXPECT_EQ(mapped.width(), c.width);
    ASSERT_EQ(mapped.size(), values.size() + 1);
    EXPECT_EQ(mapped[0], 3u);
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(pushed[i], values[i]) << i;
      EXPECT_EQ(mapped[i + 1], values[i]) << i;
    }
  }
}

// A keyed column whose texts seldom repeat turns plain on the way, and
// then narrow when each letter has its byte; a narrow column meeting a
// letter without one turns wide. Each row keeps its text throughout.
TEST(GridColumns, ColumnsTurnPlainNarrowAndWideAsTheirTextsNeed) {
  struct Case {
    const char* what;
    bool keyed;
    QString odd;  // one row's text, or none
    bool plainAfter, narrowAfter;
  };
  const Case cases[] = {
      {"keyed, every text its own", true, QString(), true, true},
      {"keyed, every text its own, one in greek", true, QStringLiteral("Ωmega"), true, false},
      {"plain in bytes", false, QString(), true, true},
      {"plain, one text past the code page", false, QStringLiteral("中"), true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TextColumn c;
    c.keyed = k.keyed;
    c.mayNarrow = true;
    c.narrow = !k.keyed;
    std::vector<QString> want;
    for (int r = 0; r < 9000; ++r) {
      want.push_back(r == 6000 && !k.odd.isEmpty() ? k.odd : QStringLiteral("Код %1").arg(r));
      const QString& t = want.back();
      if (c.narrow) {
        // As the reader writes a row of a narrow column.
        const QByteArray u = t.toUtf8();
        char* o = c.bytes.extend(size_t(u.size()));
        const size_t n = utf8To1251(reinterpret_cast<const unsigned char*>(u.constData()), size_t(u.size()), o);
        c.bytes.shrinkBy(size_t(u.size()) - (n == SIZE_MAX ? 0 : n));
        if (n == SIZE_MAX) c.widen();
        if (!c.narrow) std::copy(t.utf16(), t.utf16() + t.size(), c.chars.extend(size_t(t.size())));
        c.addLast(n == SIZE_MAX ? size_t(t.size()) : n);
      } else {
        c.addText(t);
      }
    }
    EXPECT_EQ(!c.keyed, k.plainAfter);
    EXPECT_EQ(c.narrow, k.narrowAfter);
    TextScratch s;
    for (size_t r = 0; r < want.size(); ++r) ASSERT_EQ(c.at(int(r), s).toString(), want[r]) << "row " << r;
  }
}

// A list read in stretches and joined holds what one read of it holds:
// every row's every text, the name's first letter and the flags, however
// the stretches' columns were kept (a keyed column of many texts joined in
// pieces at once, a narrow one of which one stretch had to widen).
TEST(GridRows, StretchesJoinedHoldWhatOneReadHolds) {
  const int rows = 90000;
  const FieldText text = [](int r, PriceField f) -> QString {
    switch (f) {
      case PriceField::Code: return QString::number(100000 + r);
      case PriceField::Name: return (r % 3 ? QStringLiteral("таблетки ") : QStringLiteral("Мазь ")) + QString::number(r);
      case PriceField::Producer: return QStringLiteral("Фарм %1").arg(r % 50);
      case PriceField::Mnn: return QStringLiteral("мнн %1").arg(r / 2);  // many texts, each twice
      case PriceField::EAN: return r == 70001 ? QStringLiteral("Ω-\U0001F48A") : QString::number(4600000000000LL + r);
      case PriceField::Dopinfo: return r % 7 == 0 ? QStringLiteral("новинка") : QStringLiteral(" ");
      case PriceField::Cold: return r % 11 == 0 ? QStringLiteral("+2..+8") : QString();
      case PriceField::Stock: return r % 13 == 0 ? QStringLiteral("акция") : QString();
      case PriceField::Mark: return r % 5 == 0 ? QStringLiteral("1") : QStringLiteral("0");
      case PriceField::Deficit: return r % 4 == 0 ? QStringLiteral(" 1 ") : QStringLiteral("0");
      case PriceField::Jv: return r % 6 == 0 ? QStringLiteral("1") : r % 6 == 1 ? QStringLiteral("false") : QStringLiteral("0");
      default: return QStringLiteral("%1,%2").arg(int(f)).arg(r % 97);
    }
  };
  GridTable table(rows, text);
  const PriceRows whole = table.readWhole();
  for (int stretches : {1, 2, 7}) {
    SCOPED_TRACE(stretches);
    const PriceRows joined = table.readInStretches(stretches);
    ASSERT_EQ(joined.rows, rows);
    EXPECT_TRUE(joined.column(PriceField::Mnn).keyed);
    EXPECT_FALSE(joined.column(PriceField::EAN).narrow);
    EXPECT_TRUE(joined.column(PriceField::Code).narrow);
    EXPECT_EQ(joined.firstLower, whole.firstLower);
    EXPECT_EQ(joined.flags, whole.flags);
    for (int r = 0; r < rows; r += (r < 200 ? 1 : 37))
      for (int f = 0; f < kPriceFieldCount; ++f)
        ASSERT_EQ(textOf(joined, r, PriceField(f)), text(r, PriceField(f))) << "row " << r << ", field " << f;
  }
  // The flags as the colours and icons read them.
  for (int r : {0, 1, 4, 5, 6, 7, 11, 13}) {
    const quint8 fl = whole.flags[size_t(r)];
    SCOPED_TRACE(r);
    EXPECT_EQ(bool(fl & HasDopinfo), r % 7 == 0);
    EXPECT_EQ(bool(fl & HasCold), r % 11 == 0);
    EXPECT_EQ(bool(fl & HasStock), r % 13 == 0);
    EXPECT_EQ(bool(fl & IsMark), r % 5 == 0);
    EXPECT_EQ(bool(fl & IsDeficit), r % 4 == 0);
    EXPECT_EQ(bool(fl & IsJv), r % 6 == 0);
  }
  EXPECT_EQ(whole.firstLower[0], u'м');
  EXPECT_EQ(whole.firstLower[1], u'т');
}
