// The grid's engine from the middle: the orders of its columns (at once
// and prepared behind it), the filters and the finding, each on rows read
// as the grid reads them and held against a plain reckoning of its own.
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

#include "GridRows.h"
#include "price/NameFilterReference.h"
#include "price/grid/ColumnOrders.h"
#include "price/grid/ColumnSort.h"
#include "price/grid/PriceGrid.h"
#include "price/grid/RowFilter.h"
#include "price/grid/RowSearch.h"

using namespace lomerin;
using namespace lomerin::grid;
using namespace lomerin::test;

namespace {

QString sortForm(const QString& t) {
  QString out = t.toLower();
  out.replace(QChar(0x451), QChar(0x435));  // ё sorts as е
  return out;
}

// Names that agree for up to 49 letters and then differ in a letter of any
// kind, the sort's byte codes of some shared by several letters.
QString nameOf(int r) {
  static const QString base = QStringLiteral("Таблетки покрытые пленочной оболочкой 500 мг №20 блистер");
  static const int prefixes[] = {0, 7, 23, 24, 25, 47, 48, 49};
  static const QString letters[] = {
      QStringLiteral("а"), QStringLiteral("Я"), QStringLiteral("ё"), QStringLiteral("Е"), QStringLiteral("z"),
      QStringLiteral("Z"), QStringLiteral("ω"), QStringLiteral("Ω"), QStringLiteral("ψ"), QStringLiteral("é"),
      QStringLiteral("中"), QStringLiteral("\U0001F48A"), QStringLiteral("\t"), QStringLiteral("\u212A"),
      QStringLiteral("k"), QStringLiteral("№"), QStringLiteral(" "), QString()};
  const quint32 h = quint32(r) * 2654435761u;
  const size_t nl = std::size(letters);
  QString name = base.left(prefixes[h % std::size(prefixes)]) + letters[(h >> 8) % nl];
  if ((h >> 16) % 3 != 0) name += base.mid(10, int((h >> 20) % 30)) + letters[(h >> 24) % nl];
  return name;
}

QString fieldText(int r, PriceField f) {
  const quint32 h = quint32(r) * 2246822519u;
  switch (f) {
    case PriceField::Code: return QStringLiteral("K%1").arg(h % 100000);
    case PriceField::Name: return nameOf(r);
    case PriceField::Price:  // numbers with either point, now and then none
      return h % 53 == 0 ? QStringLiteral("по запросу") : QStringLiteral("%1%2%3").arg(h % 5000).arg(h % 2 ? u',' : u'.').arg(h % 100);
    case PriceField::Balance:  // few texts: numbers and a few that are none
      return h % 9 == 0 ? QStringLiteral(">100") : h % 17 == 0 ? QStringLiteral("нет") : QString::number(h % 40);
    case PriceField::ExpirationDate:
      return h % 61 == 0 ? QStringLiteral("бессрочно") : QStringLiteral("%1.%2.%3").arg(1 + h % 28, 2, 10, QChar(u'0')).arg(1 + (h >> 5) % 12, 2, 10, QChar(u'0')).arg(2025 + (h >> 9) % 5);
    case PriceField::Producer: return QStringLiteral("Фарм %1").arg(h % 300);
    default: return QString::number(h % 3);
  }
}

// The order a plain reckoning gives: numbers (or dates) first by value,
// then the others by their letters; equal ones in row order.
std::vector<int> expectedOrder(int rows, PriceField f) {
  struct Key {
    bool none;
    double value;
    QString text;
  };
  std::vector<Key> keys;
  for (int r = 0; r < rows; ++r) {
    const QString t = fieldText(r, f);
    // Texts are ordered by their letters alone.
    Key k{true, 0, sortForm(t)};
    bool ok = false;
    if (f == PriceField::Price || f == PriceField::Balance) {
      k.value = QString(t).replace(u',', u'.').trimmed().toDouble(&ok);
      k.none = !ok;
    } else if (f == PriceField::ExpirationDate) {
      k.value = (t.mid(6, 4) + t.mid(3, 2) + t.left(2)).toDouble(&ok);
      k.none = !ok || t.size() != 10;
    }
    keys.push_back(k);
  }
  std::vector<int> want(static_cast<size_t>(rows));
  std::iota(want.begin(), want.end(), 0);
  std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
    const Key &x = keys[size_t(a)], &y = keys[size_t(b)];
    if (x.none != y.none) return y.none;
    if (!x.none && x.value != y.value) return x.value < y.value;
    return x.none && x.text < y.text;
  });
  return want;
}

const PriceField kSorted[] = {PriceField::Name, PriceField::Code, PriceField::Price, PriceField::Balance,
                              PriceField::ExpirationDate, PriceField::Producer};

}  // namespace

// Every kind of column in the order the plain reckoning gives, on a list
// short enough for one core and on one long enough to be dealt in buckets
// over several.
TEST(GridOrders, EveryColumnInOrderShortOrLong) {
  for (int rows : {3000, 120000}) {
    GridTable table(rows, fieldText);
    const PriceRows data = table.readWhole();
    for (PriceField f : kSorted) {
      SCOPED_TRACE(QStringLiteral("%1 rows, field %2").arg(rows).arg(int(f)).toStdString());
      const std::vector<int> got = ascendingOrder(data.column(f), size_t(rows), sortKind(f));
      const std::vector<int> want = expectedOrder(rows, f);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "place " << i << ": " << fieldText(got[i], f).toStdString() << " where "
                                   << fieldText(want[i], f).toStdString() << " belongs";
    }
  }
}

// The orders prepared behind the caller are the ones worked out at once;
// asking for one while it is being prepared gives it whole; stopping, at
// any moment, leaves nothing running.
TEST(GridOrders, OrdersPreparedBehindAreTheOrdersWorkedOutAtOnce) {
  const int rows = 80000;
  GridTable table(rows, fieldText);
  const PriceRows data = table.readWhole();
  const std::vector<PriceField> fields(std::begin(kSorted), std::end(kSorted));
  {
    ColumnOrders orders(data);
    orders.prepare(fields);
    for (int waited = 0; !orders.prepared() && waited < 60000; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(orders.prepared());
    for (PriceField f : fields) EXPECT_EQ(orders.ascending(f), ascendingOrder(data.column(f), size_t(rows), sortKind(f)));
  }
  {
    // The name is asked for at once, most likely while the thread sorts it.
    ColumnOrders orders(data);
    orders.prepare(fields);
    EXPECT_EQ(orders.ascending(PriceField::Name), expectedOrder(rows, PriceField::Name));
    EXPECT_EQ(orders.ascending(PriceField::Price), expectedOrder(rows, PriceField::Price));
  }
  for (int ms : {0, 1, 20}) {
    ColumnOrders orders(data);
    orders.prepare(fields);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    orders.stop();
    EXPECT_TRUE(orders.prepared());
  }
}

// The filters leave the rows a plain search of every row leaves, in the
// order given (or loaded order), whether built afresh or narrowed from
// the view before as the text is typed on.
TEST(GridFilter, FiltersLeaveWhatAPlainSearchLeaves) {
  const int rows = 40000;
  GridTable table(rows, fieldText);
  const PriceRows data = table.readWhole();
  const std::vector<int> byName = ascendingOrder(data.column(PriceField::Name), size_t(rows), SortKind::Text);
  struct Case {
    const char* what;
    QString producer;  // the filter row's text for Производитель
    bool sorted, descending;
  };
  const Case cases[] = {
      {"loaded order", QString(), false, false},
      {"by name", QString(), true, false},
      {"by name, descending", QString(), true, true},
      {"by name, a producer's filter too", QStringLiteral("ФАРМ 1"), true, false},
      {"loaded order, a producer's filter too", QStringLiteral("фарм 2"), false, false},
  };
  const QStringList words = {QStringLiteral("табл"), QStringLiteral("ОБОЛ%500"), QStringLiteral("_ок"),
                             QStringLiteral("ω"), QStringLiteral("к")};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RowFilter filter;
    filter.setColumn(PriceField::Producer, k.producer);
    std::vector<int> visible, want;
    std::vector<quint8> marks;
    const auto order = [&]() -> const std::vector<int>* { return k.sorted ? &byName : nullptr; };
    for (const QString& word : words) {
      for (qsizetype n = 0; n <= word.size(); ++n) {
        const QString typed = word.left(n);
        SCOPED_TRACE(typed.toStdString());
        const bool narrow = filter.setName(typed);
        filter.build(data, order, k.descending, narrow, visible, marks);
        want.clear();
        for (int i = 0; i < rows; ++i) {
          const int at = k.sorted ? byName[size_t(k.descending ? rows - 1 - i : i)] : i;
          if (nameHoldsFilter(fieldText(at, PriceField::Name).toLower(), typed) &&
              fieldText(at, PriceField::Producer).contains(k.producer, Qt::CaseInsensitive))
            want.push_back(at);
        }
        ASSERT_EQ(visible, want) << visible.size() << " rows, " << want.size() << " wanted";
      }
    }
  }
}

// The letter masks pass over a row only when its name lacks a letter of
// the filter: every single letter and a few pairs leave what a plain
// search leaves, whatever case, script or sign the names are written in
// (Cyrillic and Latin in both cases, ё beside е, digits, signs, letters
// outside Windows-1251 and beyond UTF-16's single units).
TEST(GridFilter, LetterMasksLeaveWhatAPlainSearchLeaves) {
  const QStringList names = {
      QStringLiteral("АСПИРИН 500МГ №20"), QStringLiteral("аспирин-кардио"), QStringLiteral("Ёж и ель"),
      QStringLiteral("ЕЛЬ"), QStringLiteral("ёлка"), QStringLiteral("Vitamin C 1000"), QStringLiteral("VITRUM"),
      QStringLiteral("щётка (зубная)"), QStringLiteral("Ъ.Ы.Ь"), QStringLiteral("100%"), QStringLiteral("a_b"),
      QStringLiteral("ω-3 Ω"), QStringLiteral("\u212A-ЛИЙ"), QStringLiteral("kалий"), QStringLiteral("STRAẞE"),
      QStringLiteral("\U0001F48A пилюля"), QStringLiteral("ЙОД 5%"), QStringLiteral("йод"), QString(),
      QStringLiteral("0123456789"), QStringLiteral("xyz XYZ"), QStringLiteral("Эхинацея"), QStringLiteral("ЮФЦШ"),
  };
  const int rows = int(names.size()) * 3;  // each name thrice, in different places of the order
  auto nameAt = [&](int r) { return names[r % names.size()]; };
  GridTable table(rows, [&](int r, PriceField f) { return f == PriceField::Name ? nameAt(r) : QString(); });
  for (const PriceRows& data : {table.readWhole(), table.readInStretches(3)}) {
    ASSERT_EQ(data.letters.size(), size_t(rows));
    std::vector<int> reversed(static_cast<size_t>(rows));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    QStringList filters;
    for (char16_t c = 0x410; c <= 0x44F; ++c) filters << QString(QChar(c));
    for (char16_t c : {u'ё', u'Ё', u'ω', u'Ω', u'\u212A', u'ß', u'ẞ', u'№', u'%', u'_', u'-', u'.', u'(', u' '})
      filters << QString(QChar(c));
    for (char16_t c = u'0'; c <= u'9'; ++c) filters << QString(QChar(c));
    for (char16_t c = u'A'; c <= u'Z'; ++c) filters << QString(QChar(c)) << QString(QChar(c + 32));
    filters << QStringLiteral("ел") << QStringLiteral("ёл") << QStringLiteral("ЙО") << QStringLiteral("K")
            << QStringLiteral("м%2") << QStringLiteral("%ь") << QStringLiteral("_й") << QStringLiteral("ц%ш")
            << QStringLiteral("ш%ц") << QStringLiteral("1000") << QStringLiteral("\U0001F48A");
    for (bool sorted : {false, true}) {
      const auto order = [&]() -> const std::vector<int>* { return sorted ? &reversed : nullptr; };
      for (const QString& f : filters) {
        SCOPED_TRACE(f.toStdString() + (sorted ? " in an order" : " in loaded order"));
        std::vector<int> want;
        for (int i = 0; i < rows; ++i) {
          const int at = sorted ? reversed[size_t(i)] : i;
          if (nameHoldsFilter(nameAt(at).toLower(), f)) want.push_back(at);
        }
        // Afresh, and narrowed from the whole list and from its first letter.
        RowFilter filter;
        std::vector<int> visible;
        std::vector<quint8> marks;
        filter.setName(f);
        filter.build(data, order, false, false, visible, marks);
        EXPECT_EQ(visible, want);
        filter.setName(QString());
        filter.build(data, order, false, false, visible, marks);
        for (qsizetype n = 1; n <= f.size(); ++n) {
          const bool narrow = filter.setName(f.left(n));
          filter.build(data, order, false, narrow, visible, marks);
        }
        EXPECT_EQ(visible, want);
        for (int r = 0; r < rows; ++r) EXPECT_EQ(filter.passes(data, r), nameHoldsFilter(nameAt(r).toLower(), f));
      }
    }
  }
}

// The views kept for going back: a big one (a single letter's, most of
// the list) takes the place of the big one before it, the small ones stay
// until sixteen newer ones have come.
TEST(GridFilter, RecentViewsKeepOneBigViewAndTheNewestSmallOnes) {
  RecentViews views;
  const std::vector<int> small = {3, 1}, big(1000, 7), otherBig(900, 8);
  views.remember(QStringLiteral("кар"), small);
  views.remember(QStringLiteral("к"), big, true);
  views.remember(QStringLiteral("ка"), small);
  views.remember(QStringLiteral("т"), otherBig, true);
  ASSERT_NE(views.find(QStringLiteral("т")), nullptr);
  EXPECT_EQ(*views.find(QStringLiteral("т")), otherBig);
  EXPECT_EQ(views.find(QStringLiteral("к")), nullptr);
  ASSERT_NE(views.find(QStringLiteral("кар")), nullptr);
  EXPECT_EQ(*views.find(QStringLiteral("кар")), small);
  EXPECT_NE(views.find(QStringLiteral("ка")), nullptr);
  for (size_t k = 0; k < RecentViews::kViews; ++k) views.remember(QString::number(k), small);
  EXPECT_EQ(views.find(QStringLiteral("т")), nullptr);
  EXPECT_EQ(views.find(QStringLiteral("кар")), nullptr);
  EXPECT_NE(views.find(QString::number(RecentViews::kViews - 1)), nullptr);
  views.forget();
  EXPECT_EQ(views.find(QString::number(RecentViews::kViews - 1)), nullptr);
}

// A product by its code: the equal one (ignoring case) before one that
// begins with it, wherever they stand; type-ahead by the name's beginning.
TEST(GridSearch, CodesAndNamesFoundAmongTheShownRows) {
  const QStringList codes = {QStringLiteral("A100"), QStringLiteral("b7"), QStringLiteral("A10"),
                             QStringLiteral("Ж-5"), QStringLiteral("a1"), QStringLiteral("ж-50")};
  const QStringList names = {QStringLiteral("Аспирин"), QStringLiteral("бинт"), QStringLiteral("Анальгин"),
                             QStringLiteral("Ёршик"), QStringLiteral("аскорбинка"), QStringLiteral("ёлка")};
  GridTable table(int(codes.size()), [&](int r, PriceField f) {
    return f == PriceField::Code ? codes[r] : f == PriceField::Name ? names[r] : QString();
  });
  const PriceRows data = table.readWhole();
  RowSearch search;
  search.prepare(data);
  const std::vector<int> all = {0, 1, 2, 3, 4, 5};
  const std::vector<int> some = {5, 3, 0};  // the shown rows, in another order
  struct Case {
    QString text;
    const std::vector<int>* shown;
    int code, name;  // the places locateCode and locateName give
  };
  const Case cases[] = {
      {QStringLiteral("a1"), &all, 4, -1},    // equal, though A100 and A10 begin with it first
      {QStringLiteral("A10"), &all, 2, -1},
      {QStringLiteral("ж-5"), &all, 3, -1},
      {QStringLiteral("ж-5"), &some, 1, -1},
      {QStringLiteral("A"), &all, 0, -1},     // only beginnings: the first (a Latin letter)
      {QStringLiteral("А"), &all, -1, 0},     // the Cyrillic one
      {QStringLiteral("a1000"), &all, -1, -1},  // longer than every code
      {QStringLiteral("АС"), &all, -1, 0},
      {QStringLiteral("ас"), &some, -1, 2},
      {QStringLiteral("Ё"), &all, -1, 3},
      {QStringLiteral("ё"), &some, -1, 0},
      {QStringLiteral("я"), &all, -1, -1},     // no name begins with it
      {QString(), &all, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + (c.shown == &all ? " among all" : " among some"));
    EXPECT_EQ(search.locateCode(data, *c.shown, c.text), c.code);
    EXPECT_EQ(search.locateName(data, *c.shown, c.text), c.name);
  }
  const std::vector<int> nameAndCode = {int(PriceField::Name), int(PriceField::Code)};
  EXPECT_EQ(RowSearch::findText(data, all, QStringLiteral("ИН"), 1, true, nameAndCode), 1);
  EXPECT_EQ(RowSearch::findText(data, all, QStringLiteral("ИН"), 3, true, nameAndCode), 4);
  EXPECT_EQ(RowSearch::findText(data, all, QStringLiteral("-5"), 5, false, nameAndCode), 5);
  EXPECT_EQ(RowSearch::findText(data, all, QStringLiteral("-5"), 4, false, nameAndCode), 3);
  EXPECT_EQ(RowSearch::findText(data, all, QStringLiteral("zz"), 0, true, nameAndCode), -1);
}

// The word a prepared sort is given: a stop or a drop ends it even while
// it is held back (so that its room goes at once); held back alone, it
// waits until let go.
TEST(GridOrders, SortStopEndsADroppedSortEvenWhileHeld) {
  struct Case {
    bool cancel, drop, hold;
    bool ends;
  };
  const Case cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
      {true, false, true, true},    {false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cancel) + std::to_string(c.drop) + std::to_string(c.hold));
    std::atomic<bool> cancel{c.cancel}, drop{c.drop}, hold{c.hold}, done{false};
    // Let go after two seconds at the latest, so that a sort that waits
    // where it should have ended shows as one that ended let go.
    std::thread letGo([&] {
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      hold = false;
    });
    const SortStop stop{&cancel, &drop, &hold};
    bool ended = false;
    try {
      stop();
    } catch (const SortDropped&) {
      ended = true;
    }
    const bool stillHeld = hold;
    done = true;
    letGo.join();
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(stillHeld, c.hold) << "ended only once let go";
  }
  // Held back: it goes on once let go.
  std::atomic<bool> cancel{false}, drop{false}, hold{true};
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hold = false;
  });
  EXPECT_NO_THROW((SortStop{&cancel, &drop, &hold})());
  letGo.join();
  EXPECT_NO_THROW(SortStop{}());
}
