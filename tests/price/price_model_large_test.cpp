// A list long enough that the grid reads it in stretches at once and sorts
// it in parts: the rows and every order come out as from one reader and one
// stable sort (the grid's engine on its own), and the model's filter and
// start work on the whole list.
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

#include "NameFilterReference.h"
#include "PriceFixture.h"
#include "core/Database.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"
#include "price/grid/PriceGrid.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QString sortForm(QStringView t) {
  QString out = t.toString().toLower();
  out.replace(QChar(0x451), QChar(0x435));  // ё sorts as е
  return out;
}

// Nearly every row with a producer of its own: a column of the kind whose
// texts repeat, that does not repeat them. And an MNN for every two rows:
// one that repeats them, with tens of thousands of different texts.
QByteArray withOwnProducers(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QList<QByteArray> f = lines[i].split(';');
    if (f.size() > 4 && i % 10 != 0) f[4] = "Producer " + QByteArray::number(i);
    if (f.size() > 17) f[17] = "mnn " + QByteArray::number(i / 2);
    lines[i] = f.join(';');
  }
  return lines.join('\n');
}

// Every text of every row as the table holds it (text(row, field) the
// grid's, count its rows).
template <class Text>
void expectRowsOfTheTable(Database& db, Text text, int count) {
  Statement st = db.prepare(QStringLiteral(
      "SELECT code, name, producer, ExpirationDate, price, price_in_pharmacy, pack, balance, prepacking, prn, jv, "
      "\"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit FROM price ORDER BY rowid"));
  int row = 0;
  while (st.next()) {
    for (int f = 0; f < kPriceFieldCount; ++f)
      ASSERT_EQ(text(row, PriceField(f)), st.text(f)) << "row " << row << ", column " << f;
    ++row;
  }
  EXPECT_EQ(row, count);
}

void expectRowsOfTheTable(Database& db, const PriceModel& model) {
  expectRowsOfTheTable(db, [&](int row, PriceField f) { return model.text(row, f); }, model.rowCount());
}

// The engine loaded as the price tab loads it, in the layout the margin
// chooses, with no filter.
struct LoadedGrid {
  grid::PriceGrid grid;
  std::vector<PriceField> shown;
  bool load(TestClient& c) {
    const bool pharmacy = ReadPriceRules(c.ctx).margin.has_value();
    shown = PriceModel::shownFields(pharmacy);
    try {
      grid.load(c.ctx.db, pharmacy, QString());
    } catch (const OperationError&) {
      return false;
    }
    grid.setOrder(-1, false);
    grid.rebuildView();
    grid.prepareOrders(shown);
    return true;
  }
  void sortBy(PriceField f, bool descending) {
    grid.setOrder(int(f), descending);
    grid.rebuildView();
  }
  QString text(int row, PriceField f) const { return grid.column(f).string(grid.sourceRow(row)); }
  QString code(int row) const { return text(row, PriceField::Code); }
  void waitForOrders() const {
    for (int waited = 0; !grid.ordersPrepared() && waited < 60000; waited += 5) QThread::msleep(5);
  }
};

}  // namespace

TEST(PriceGridLarge, RowsAndSortsAsFromOneReaderAndOneStableSort) {
  TestClient c;
  writeFile(c.work(QStringLiteral("Price.txt")), withOwnProducers(GeneratePriceText(140000)));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  // A barcode and a producer of one stretch with letters Windows-1251 has
  // no byte for: that stretch reads them in UTF-16, the others in bytes.
  c.ctx.db.exec(QStringLiteral("UPDATE price SET EAN = 'Ω-中-\U0001F48A', producer = 'Ωmega Фарм' WHERE rowid = 70001"));
  LoadedGrid g;
  ASSERT_TRUE(g.load(c));
  ASSERT_EQ(g.grid.shownCount(), 140000);

  // The rows in file order, each with its own texts in every column, on a
  // reload over the first load.
  std::vector<QString> names, prices, dates, balances, mnns;
  ASSERT_TRUE(g.load(c));
  ASSERT_EQ(g.grid.shownCount(), 140000);
  expectRowsOfTheTable(c.ctx.db, [&](int row, PriceField f) { return g.text(row, f); }, g.grid.shownCount());
  {
    Statement st =
        c.ctx.db.prepare(QStringLiteral("SELECT name, price, ExpirationDate, balance, mnn FROM price ORDER BY rowid"));
    while (st.next()) {
      names.push_back(st.text(0));
      prices.push_back(st.text(1));
      dates.push_back(st.text(2));
      balances.push_back(st.text(3));
      mnns.push_back(st.text(4));
    }
  }
  struct Case {
    PriceField field;
    std::function<bool(int, int)> less;
  };
  std::vector<QString> nameKeys, dateKeys, balanceKeys, mnnKeys;
  std::vector<double> numbers, balanceNumbers;
  std::vector<bool> balanceIsNumber;
  for (size_t r = 0; r < names.size(); ++r) {
    nameKeys.push_back(sortForm(names[r]));
    numbers.push_back(QString(prices[r]).replace(u',', u'.').toDouble());
    bool ok = false;
    balanceNumbers.push_back(balances[r].trimmed().toDouble(&ok));
    balanceIsNumber.push_back(ok);
    balanceKeys.push_back(sortForm(balances[r]));
    mnnKeys.push_back(sortForm(mnns[r]));
    const QString& d = dates[r];
    dateKeys.push_back(d.mid(6, 4) + d.mid(3, 2) + d.left(2));
  }
  const Case cases[] = {
      {PriceField::Name, [&](int a, int b) { return nameKeys[size_t(a)] < nameKeys[size_t(b)]; }},
      {PriceField::Price, [&](int a, int b) { return numbers[size_t(a)] < numbers[size_t(b)]; }},
      {PriceField::ExpirationDate, [&](int a, int b) { return dateKeys[size_t(a)] < dateKeys[size_t(b)]; }},
      // Columns of few different texts: numbers first, then the texts that
      // are none (">100") by their letters; texts by their letters.
      {PriceField::Balance,
       [&](int a, int b) {
         const size_t x = size_t(a), y = size_t(b);
         if (balanceIsNumber[x] != balanceIsNumber[y]) return bool(balanceIsNumber[x]);
         return balanceIsNumber[x] ? balanceNumbers[x] < balanceNumbers[y] : balanceKeys[x] < balanceKeys[y];
       }},
      {PriceField::Mnn, [&](int a, int b) { return mnnKeys[size_t(a)] < mnnKeys[size_t(b)]; }},
  };
  // Each order once as worked out on a click right after a load, once as
  // prepared behind the grid while it was shown.
  for (bool prepared : {false, true})
  for (const Case& k : cases) {
    SCOPED_TRACE("field " + std::to_string(int(k.field)) + (prepared ? " prepared" : " at once"));
    ASSERT_TRUE(g.load(c));
    if (prepared) g.waitForOrders();
    EXPECT_TRUE(!prepared || g.grid.ordersPrepared());
    std::vector<int> want(names.size());
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), k.less);
    g.sortBy(k.field, false);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(g.code(int(i)), QString::number(100001 + want[i])) << "row " << i;
    // Descending is the same order read backwards.
    g.sortBy(k.field, true);
    for (size_t i = 0; i < want.size(); i += 997)
      ASSERT_EQ(g.code(int(want.size() - 1 - i)), QString::number(100001 + want[i])) << "row " << i;
  }
  // The model's title clicks give the engine's orders, up and down, on a
  // fresh load and once its orders are prepared.
  PriceModel model(c.ctx);
  for (bool prepared : {false, true})
  for (const Case& k : cases) {
    SCOPED_TRACE(model.title(model.columnOf(k.field)).toStdString() + (prepared ? " prepared" : " at once"));
    ASSERT_TRUE(model.RefreshPriceGrid());
    for (int waited = 0; prepared && !model.sortsPrepared() && waited < 60000; waited += 5) QThread::msleep(5);
    EXPECT_TRUE(!prepared || model.sortsPrepared());
    g.sortBy(k.field, false);
    model.titleClick(model.columnOf(k.field));
    ASSERT_EQ(model.sortOrder(), Qt::AscendingOrder);
    for (int i = 0; i < model.rowCount(); i += 13) ASSERT_EQ(model.code(i), g.code(i)) << "row " << i;
    model.titleClick(model.columnOf(k.field));
    ASSERT_EQ(model.sortOrder(), Qt::DescendingOrder);
    for (int i = 0; i < model.rowCount(); i += 13)
      ASSERT_EQ(model.code(i), g.code(model.rowCount() - 1 - i)) << "row " << i;
  }
}

// Names that agree for 23 to 49 letters (where the sort's keys of a level
// end and the next begin) and then differ in a letter of any kind - Cyrillic
// in either case, Ё, Latin, Greek, accented, CJK, a surrogate pair, a tab,
// the Kelvin sign - or in the same letter a key cannot tell from its
// neighbours, once and again further on; many names stand several times.
// The order is the letters' order ignoring case (Ё as Е), the shorter of
// two names that begin alike first, equal names in row order; on a click
// and as prepared behind the grid.
TEST(PriceGridLarge, NamesSortByTheirLettersWhateverTheLetters) {
  TestClient c;
  const int rows = 70000;
  writeFile(c.work(QStringLiteral("Price.txt")), GeneratePriceText(rows));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  const QString base = QStringLiteral("Таблетки покрытые пленочной оболочкой 500 мг №20 блистер (Россия)");
  const int prefixes[] = {0, 7, 23, 24, 25, 47, 48, 49};
  const QString letters[] = {
      QStringLiteral("а"), QStringLiteral("Я"), QStringLiteral("ё"), QStringLiteral("Е"), QStringLiteral("е"),
      QStringLiteral("z"), QStringLiteral("Z"), QStringLiteral("ω"), QStringLiteral("Ω"), QStringLiteral("ψ"),
      QStringLiteral("é"), QStringLiteral("É"), QStringLiteral("中"), QStringLiteral("\U0001F48A"), QStringLiteral("\t"),
      QStringLiteral("\u212A"), QStringLiteral("k"), QStringLiteral("№"), QStringLiteral(" "), QString()};
  std::vector<QString> names;
  {
    Transaction t(c.ctx.db);
    Statement st = c.ctx.db.prepare(QStringLiteral("UPDATE price SET name = ? WHERE rowid = ?"));
    for (int r = 0; r < rows; ++r) {
      const quint32 h = quint32(r) * 2654435761u;
      const size_t nl = std::size(letters);
      QString name = base.left(prefixes[h % std::size(prefixes)]) + letters[(h >> 8) % nl];
      if ((h >> 16) % 3 != 0) name += base.mid(10, int((h >> 20) % 30)) + letters[(h >> 24) % nl];
      names.push_back(name);
      st.bindText(1, name).bindInt(2, r + 1);
      st.run();
      st.reset();
    }
    t.commit();
  }
  std::vector<QString> keys;
  for (const QString& n : names) keys.push_back(sortForm(n));
  std::vector<int> want(names.size());
  std::iota(want.begin(), want.end(), 0);
  std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
  LoadedGrid g;
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "at once");
    ASSERT_TRUE(g.load(c));
    ASSERT_EQ(g.grid.shownCount(), rows);
    if (prepared) g.waitForOrders();
    g.sortBy(PriceField::Name, false);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(g.code(int(i)), QString::number(100001 + want[i]))
          << "row " << i << ": " << g.text(int(i), PriceField::Name).toStdString() << " where "
          << names[size_t(want[i])].toStdString() << " belongs";
  }
}

// The name filter through the whole list, typed on letter by letter and
// erased again, unsorted and sorted, gives the rows whose lower-case name
// holds the text (its parts in order, "_" any one letter).
TEST(PriceModelLarge, NameFilterFindsWhatAPlainSearchOfEveryNameFinds) {
  TestClient c;
  writeFile(c.work(QStringLiteral("Price.txt")), GeneratePriceText(70000));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  PriceModel model(c.ctx);
  ASSERT_TRUE(model.RefreshPriceGrid());
  std::vector<QString> lower;
  for (int r = 0; r < model.rowCount(); ++r) lower.push_back(model.text(r, PriceField::Name).toLower());
  const auto holds = nameHoldsFilter;
  for (const QString& sort : {QString(), QStringLiteral("Наименование DESC")}) {
    SCOPED_TRACE(sort.toStdString());
    ASSERT_TRUE(model.RefreshPriceGrid(sort));
    QStringList typed;
    for (const QString& word : {QStringLiteral("табл"), QStringLiteral("мг%№1"), QStringLiteral("_ар")})
      for (qsizetype n = 1; n <= word.size(); ++n) typed << word.left(n);
    QStringList erased = typed;
    std::reverse(erased.begin(), erased.end());
    for (const QString& filter : typed + erased) {
      model.setNameFilter(filter);
      std::vector<int> want, got;
      for (size_t r = 0; r < lower.size(); ++r)
        if (holds(lower[r], filter)) want.push_back(int(r));
      for (int r = 0; r < model.rowCount(); ++r) got.push_back(model.text(r, PriceField::Code).toInt() - 100001);
      std::sort(got.begin(), got.end());
      ASSERT_TRUE(got == want) << filter.toStdString() << ": " << got.size() << " rows, " << want.size() << " wanted";
    }
  }
}


// At the window's start a long list shows its first rows at once and the
// rest once read; a filter typed before that works on the whole list, and
// the rest arriving leaves the grid on its row.
TEST(PriceModelLarge, StartShowsTheFirstRowsThenTheWholeList) {
  TestClient c;
  writeFile(c.work(QStringLiteral("Price.txt")), withOwnProducers(GeneratePriceText(70000)));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  c.ctx.db.waitBeside();
  PriceModel model(c.ctx);
  std::vector<int> moves;
  QObject::connect(&model, &PriceModel::currentRowRequested, [&](int row) { moves.push_back(row); });
  for (bool typedEarly : {false, true}) {
    SCOPED_TRACE(typedEarly ? "filter typed before the rest came" : "the rest awaited");
    model.setNameFilter(QString());
    model.setRememberedRow(3);
    moves.clear();
    ASSERT_TRUE(model.StartPriceGrid());
    // One core reads the whole list at once.
    if (model.loadingRest()) {
      EXPECT_EQ(model.rowCount(), PriceModel::kFirstRows);
      EXPECT_EQ(model.code(PriceModel::kFirstRows - 1), QString::number(100000 + PriceModel::kFirstRows));
      EXPECT_FALSE(model.sortsPrepared());
    }
    ASSERT_EQ(moves, std::vector<int>{3});
    if (typedEarly) {
      // The name of a row far past the first ones.
      const QString far = c.ctx.db.scalar(QStringLiteral("SELECT name FROM price WHERE code = '160000'")).toString();
      model.setNameFilter(far);
      EXPECT_FALSE(model.loadingRest());
      Statement same = c.ctx.db.prepare(QStringLiteral("SELECT count(*) FROM price WHERE instr(lower(name), lower(?1)) > 0"));
      same.bindText(1, far);
      ASSERT_TRUE(same.next());
      EXPECT_EQ(model.rowCount(), same.integer(0));
      EXPECT_GE(model.locateCode(QStringLiteral("160000")), 0);
      continue;
    }
    for (int waited = 0; model.loadingRest() && waited < 30000; waited += 5) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(5);
    }
    EXPECT_FALSE(model.loadingRest());
    EXPECT_EQ(model.rowCount(), 70000);
    EXPECT_EQ(moves.back(), 3);
    expectRowsOfTheTable(c.ctx.db, model);
  }
}
