// The price grid's model: layout, goods groups, sorting, filters,
// type-ahead, row colours and the description panel.
#include <gtest/gtest.h>

#include "PriceFixture.h"
#include "core/Database.h"
#include "database/ConfigRow.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Sets the three fields the tests vary; the rest stay as Product starts them.
// RowColoursIconsAndDescription reads such starting values back: producer Байер, barcode
// 4600000000017, pack 10. The name is UTF-16 because it is Cyrillic; code and price go through
// Latin-1 and must stay within it.
Product product(const char* code, const char16_t* name, const char* price = "10") {
  Product p;
  p.code = QString::fromLatin1(code);
  p.name = QString::fromUtf16(name);
  p.price = QString::fromLatin1(price);
  return p;
}

// Seven names in several letter cases, one with Ё.
std::vector<Product> sampleProducts() {
  // Codes run 1 to 7 in load order, so in an unsorted and unfiltered grid a product's row is its
  // code minus one. Several expectations below count on that.
  std::vector<Product> ps = {
      product("1", u"Аспирин таб.", "12.5"),       product("2", u"аскорбиновая кислота", "100"),
      product("3", u"АСПАРКАМ", "9.99"),           product("4", u"Бинт стерильный", "1000"),
      product("5", u"ёлочный бальзам", "5"),       product("6", u"Валидол", "55.5"),
      product("7", u"Елка", "0.5"),
  };
  // Picked so that date order and text order disagree: 01.01.2030 is the first as text but the
  // last as a date. The loop below reads one entry per product, so a product added above needs a
  // date here too.
  const char* dates[] = {"01.12.2027", "15.03.2026", "28.02.2027", "01.01.2030", "31.12.2026", "10.10.2026", "02.12.2027"};
  for (size_t i = 0; i < ps.size(); ++i) ps[i].expiration = QString::fromLatin1(dates[i]);
  return ps;
}

// Stands in for the grid around a PriceModel: it follows the rows the model asks for and counts
// the calls of the two hooks. A test loads products, acts on the model and compares the codes in
// grid order.
class PriceGrid : public ::testing::Test {
 protected:
  TestClient c;
  // Built from c.ctx, so it has to be declared after c: members are constructed in order of
  // declaration and destroyed in reverse.
  PriceModel model{c.ctx};
  QList<int> moves;  // rows the model asked the grid to go to
  int orderRefreshes = 0;
  int updates = 0;
  // Runs inside the update hook, that is, while RefreshPriceGrid is still on the stack. Left
  // empty, the hook only counts.
  std::function<void()> onUpdate;

  void SetUp() override {
    // The model only requests a row; this handler makes it the current one, as the grid would.
    // Without it the checks through currentCode() would not see the move.
    QObject::connect(&model, &PriceModel::currentRowRequested, [this](int row) {
      moves << row;
      model.setCurrentRow(row);
    });
    // The order matters: the first hook refreshes the order view, the second asks for a price
    // update.
    model.setHooks({[this] { ++orderRefreshes; },
                    [this] {
                      ++updates;
                      if (onUpdate) onUpdate();
                    }});
  }

  // The margin is written before the refresh, since the refresh picks the layout by it; -1 means
  // no pharmacy price. A failed ASSERT leaves only this function, so the test body would still go
  // on with whatever the model holds.
  void load(const std::vector<Product>& ps, double margin = -1) {
    setPricing(c, 0.0, margin);
    ASSERT_TRUE(importProducts(c, ps)) << c.port.messages.join(u'|').toStdString();
    ASSERT_TRUE(model.RefreshPriceGrid());
  }

  // Codes from the top row down, so one comparison checks both which rows passed the filters and
  // their order.
  QStringList codes() const {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.code(r);
    return out;
  }
  int col(PriceField f) const { return model.columnOf(f); }
  QString currentCode() const { return model.code(model.currentRow()); }
};

// Skipping empty parts turns "" into an empty list, which is how a case says that no row is
// expected; otherwise it would be a list holding one empty string.
QStringList split(const char* codes) { return QString::fromLatin1(codes).split(u' ', Qt::SkipEmptyParts); }

}  // namespace

// ------------------------------------------------------------------ goods groups

TEST(GoodsGroups, FilterIsBuiltFromTheCheckedItemsInListOrder) {
  // Gives a list of the wanted size with the named items ticked. Each index must be below that
  // size, which is why the case with item 15 passes 20.
  auto checked = [](std::initializer_list<int> items, int size = kGoodsGroupCount) {
    QList<bool> list(size, false);
    for (int i : items) list[i] = true;
    return list;
  };
  struct Case {
    QList<bool> checked;
    const char* want;
  };
  // Items 0 to 11 stand for gr=1 to gr=12, item 12 for jv=1. The third case names 11 before 1 and
  // still wants gr=2 first, because the text follows the list and not the order of ticking. The
  // last case shows that a list shorter than the thirteen items is accepted.
  const Case cases[] = {
      {checked({}), ""},
      {checked({0, 12}), "WHERE gr=1 or jv=1"},
      {checked({11, 1}), "WHERE gr=2 or gr=12"},
      {checked({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       "WHERE gr=1 or gr=2 or gr=3 or gr=4 or gr=5 or gr=6 or gr=7 or gr=8 or gr=9 or gr=10 or gr=11 or gr=12 or jv=1"},
      {checked({15}, 20), ""},  // entries past the list are not conditions
      {checked({9}, 10), "WHERE gr=10"},
  };
  for (const Case& k : cases) EXPECT_EQ(BuildGroupFilter(k.checked), QString::fromLatin1(k.want));
  EXPECT_EQ(goodsGroupNames().size(), kGoodsGroupCount);
  // The last name belongs to item 12, the one that tests jv instead of gr, so the names must keep
  // the same order as the conditions.
  EXPECT_EQ(goodsGroupNames().last(), QStringLiteral("ЖНВЛ"));
}

TEST_F(PriceGrid, GroupChangeReloadsWithTheCheckedGroups) {
  std::vector<Product> ps = sampleProducts();
  ps[0].gr = QStringLiteral("2");
  ps[1].gr = QStringLiteral("10");
  ps[2].gr = QStringLiteral("1");
  // Code 4 gets both jv=1 and group 5. Group 5 is never ticked, so the product can only come in
  // through the jv condition.
  ps[3].jv = QStringLiteral("1");
  ps[3].gr = QStringLiteral("5");
  for (size_t i = 4; i < ps.size(); ++i) ps[i].gr = QStringLiteral("3");
  load(ps);
  // Each change reloads the grid at once; no RefreshPriceGrid call is needed between the change
  // and the check.
  model.setGroupChecked(0, true);
  EXPECT_EQ(codes(), split("3"));
  model.setGroupChecked(12, true);
  EXPECT_EQ(codes(), split("3 4"));
  model.setGroupChecked(9, true);
  // Code 2 has gr=10, which is item 9. It was ticked last yet comes first, as the rows keep the
  // order of loading.
  EXPECT_EQ(codes(), split("2 3 4"));
  EXPECT_EQ(model.groupFilter(), QStringLiteral("WHERE gr=1 or gr=10 or jv=1"));
  model.setGroupChecked(0, false);
  model.setGroupChecked(9, false);
  // With nothing ticked the filter text is empty again and all seven products return, instead of
  // none.
  model.setGroupChecked(12, false);
  EXPECT_EQ(model.rowCount(), 7);
}

// ------------------------------------------------------------------ layout

TEST_F(PriceGrid, LayoutFollowsThePharmacyMargin) {
  struct Width {
    PriceField field;
    int pixels;  // for a grid 1000 pixels wide; 0 hidden, -1 the grid's own
  };
  // The expected widths follow the grid's 1000 pixels: the name takes 400 without the pharmacy
  // price and 360 with it, the room going partly to the extra column. Pack and Deficit swap roles:
  // one layout leaves Pack at the grid's own width and hides Deficit, the other does the reverse.
  struct Case {
    double margin;
    int columns;
    std::vector<Width> widths;
  };
  const Case cases[] = {
      {-1, 19,
       {{PriceField::Code, 0}, {PriceField::Name, 400}, {PriceField::Producer, 230}, {PriceField::Balance, 35},
        {PriceField::Pack, -1}, {PriceField::Jv, 35}, {PriceField::Mnn, 80}, {PriceField::Deficit, 0}}},
      {25, 20,
       {{PriceField::Name, 360}, {PriceField::PriceInPharmacy, 60}, {PriceField::Balance, 40},
        {PriceField::Pack, 0}, {PriceField::Limit, 30}, {PriceField::Mnn, 90}, {PriceField::Deficit, -1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.margin);
    // Both cases go through the same model, so the second also checks that a reload rebuilds the
    // columns, from 19 to 20, when the margin changes.
    load({Product{}}, k.margin);
    EXPECT_EQ(model.columnCount(), k.columns);
    EXPECT_EQ(model.hasPharmacyPrice(), k.margin != -1);
    // columnOf gives a negative index for a field the current layout does not have, so presence
    // can be tested by its sign.
    EXPECT_EQ(col(PriceField::PriceInPharmacy) >= 0, k.margin != -1);
    for (const Width& w : k.widths) EXPECT_EQ(model.columnWidthPixels(col(w.field), 1000), w.pixels) << int(w.field);
    EXPECT_EQ(model.headerData(col(PriceField::Limit), Qt::Horizontal).toString(), QStringLiteral("Мин\\заказ"));
    EXPECT_EQ(model.title(col(PriceField::Mnn)), QStringLiteral("МНН"));
  }
}

TEST_F(PriceGrid, MissingMarginColumnIsAddedAsMinusOne) {
  // Starts with a margin of 25, so the model already shows 20 columns. After the column is
  // dropped, the refresh has to write -1 to the config and also leave the old layout behind.
  load({Product{}}, 25);
  c.ctx.db.exec(QStringLiteral("ALTER TABLE config DROP COLUMN Pharmacy_margin"));
  ASSERT_TRUE(model.RefreshPriceGrid());
  EXPECT_EQ(configValue(c.ctx.db, QStringLiteral("Pharmacy_margin")).toDouble(), -1.0);
  EXPECT_FALSE(model.hasPharmacyPrice());
  EXPECT_EQ(model.columnCount(), 19);
}

// ------------------------------------------------------------------ sorting

TEST_F(PriceGrid, TitleClicksCycleAscendingDescendingAscendingAndKeepTheProduct) {
  load(sampleProducts());
  const int name = col(PriceField::Name);
  model.setCurrentRow(0);  // code 1, Аспирин
  struct Step {
    const char* codes;
    const char* title;
    Qt::SortOrder order;
  };
  // Case is ignored and Ё counts as Е: елка comes before елочный because к precedes о, which puts
  // 7 before 5. Code 1 moves from row 0 to row 2 ascending and to row 4 descending, and the
  // current row has to follow it there.
  const Step steps[] = {
      {"2 3 1 4 6 7 5", "Наименование", Qt::AscendingOrder},
      {"5 7 6 4 1 3 2", "Наименование V", Qt::DescendingOrder},
      {"2 3 1 4 6 7 5", "Наименование", Qt::AscendingOrder},
  };
  for (const Step& s : steps) {
    model.titleClick(name);
    EXPECT_EQ(codes(), split(s.codes));
    EXPECT_EQ(model.headerData(name, Qt::Horizontal).toString(), QString::fromUtf8(s.title));
    EXPECT_EQ(model.headerData(name, Qt::Horizontal, Qt::FontRole).toInt(), int(Bold));
    EXPECT_EQ(model.sortOrder(), s.order);
    EXPECT_EQ(currentCode(), QStringLiteral("1"));
  }
  EXPECT_EQ(model.sortTag(), name);

  // Another title: only that one is bold.
  const int price = col(PriceField::Price);
  // The name was last sorted ascending, so another click on it would turn descending. Getting
  // ascending here shows that a new title starts afresh and does not carry the toggle over.
  model.titleClick(price);
  EXPECT_FALSE(model.isTitleBold(name));
  EXPECT_EQ(model.headerData(name, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
  EXPECT_TRUE(model.isTitleBold(price));
  // This is the same form of text that RefreshPriceGrid takes as its argument, a column title
  // followed by ASC or DESC.
  EXPECT_EQ(model.sortText(), QStringLiteral("Цена ASC"));

  // A group change reloads without a sort; the tag stays, nothing is bold,
  // and the next click on the same title sorts ascending again.
  model.setGroupChecked(0, true);
  // All seven pass the filter on group 1 because the sample products keep the group that Product
  // starts with. The row order shows that the price sort is gone.
  EXPECT_EQ(codes(), split("1 2 3 4 5 6 7"));
  EXPECT_EQ(model.sortTag(), price);
  EXPECT_FALSE(model.isTitleBold(price));
  model.titleClick(price);
  EXPECT_EQ(model.sortOrder(), Qt::AscendingOrder);
}

TEST_F(PriceGrid, ColumnsSortByWhatTheyHold) {
  load(sampleProducts());
  struct Case {
    PriceField field;
    const char* ascending;
  };
  // As texts, the price 100 would come before 12.5 and the date 01.01.2030 before 15.03.2026, so a
  // text comparison would break both lists.
  const Case cases[] = {
      {PriceField::Price, "7 5 3 1 6 2 4"},           // as numbers: 0,50 5,00 9,99 12,50 ...
      {PriceField::ExpirationDate, "2 6 5 3 1 7 4"},  // as dates, not as dd.MM.yyyy texts
  };
  for (const Case& k : cases) {
    model.titleClick(col(k.field));
    // Clicks again if the first click landed on descending, so the check does not depend on the
    // sort state left by the previous case.
    if (model.sortOrder() != Qt::AscendingOrder) model.titleClick(col(k.field));
    EXPECT_EQ(codes(), split(k.ascending)) << int(k.field);
  }
  // A sort text from outside: sorted, but without a title click nothing is bold.
  PriceModel fresh(c.ctx);
  ASSERT_TRUE(fresh.RefreshPriceGrid(QStringLiteral("Цена DESC")));
  // Code 4 costs 1000, the highest price in the sample, so a descending sort puts it on top.
  EXPECT_EQ(fresh.code(0), QStringLiteral("4"));
  EXPECT_FALSE(fresh.isTitleBold(fresh.columnOf(PriceField::Price)));
  // A sort text naming an unknown column does not fail the refresh; the rows just come in load
  // order, with code 1 first.
  ASSERT_TRUE(fresh.RefreshPriceGrid(QStringLiteral("Нет такого ASC")));
  EXPECT_EQ(fresh.code(0), QStringLiteral("1"));
}

// ------------------------------------------------------------------ finding

TEST_F(PriceGrid, TypeAheadGoesToTheFirstNameBeginningWithTheText) {
  load(sampleProducts());
  struct Case {
    const char* typed;
    const char* code;  // nullptr: nothing found, the grid stays
  };
  // Typing tells Ё from Е even though sorting does not: "е" passes over ёлочный бальзам in row 4
  // and stops at Елка in row 6. A space is part of the text, as "бинт с" shows.
  const Case unsorted[] = {
      {"а", "1"}, {"асп", "1"}, {"АСПА", "3"}, {"аСк", "2"}, {"Ё", "5"}, {"е", "7"}, {"бинт с", "4"}, {"xyz", nullptr},
  };
  for (const Case& k : unsorted) {
    SCOPED_TRACE(k.typed);
    // Starting from row 3 shows that the search begins at the top and not at the current row: "а"
    // is found in row 0. It also gives the failed search a place to stay.
    model.setCurrentRow(3);
    moves.clear();
    const int row = model.typeAhead(QString::fromUtf8(k.typed));
    if (!k.code) {
      EXPECT_EQ(row, -1);
      EXPECT_TRUE(moves.isEmpty());
      EXPECT_EQ(model.currentRow(), 3);
      continue;
    }
    // Exactly one request is expected, even for "бинт с", whose match is row 3, where the grid
    // already stands.
    EXPECT_EQ(moves, QList<int>{row});
    EXPECT_EQ(currentCode(), QString::fromLatin1(k.code));
  }
  // The first in the grid's order: sorted by name, АСПАРКАМ comes before Аспирин.
  model.titleClick(col(PriceField::Name));
  model.typeAhead(QStringLiteral("асп"));
  EXPECT_EQ(currentCode(), QStringLiteral("3"));
  // Not every printable sign may start or extend the typed text: the asterisk is turned away while
  // the plus is taken.
  EXPECT_FALSE(PriceModel::isTypeAheadChar(u'*'));
  EXPECT_TRUE(PriceModel::isTypeAheadChar(u'+'));
}

TEST_F(PriceGrid, NameFilterMatchesAnywhereIgnoringCaseWithWildcards) {
  load(sampleProducts());
  struct Case {
    const char* typed;
    const char* codes;
  };
  // In typing order: narrowing, widening again, wildcards, cleared.
  const Case cases[] = {
      {"а", "1 2 3 5 6 7"}, {"ас", "1 2 3"}, {"асп", "1 3"}, {"аспи", "1"}, {"ас", "1 2 3"},
      {"КИСЛ", "2"},        {"а_п", "1 3"},  {"в%л", "2 6"}, {"%", "1 2 3 4 5 6 7"}, {"ёл", "5"},
      {"zz", ""},           {"", "1 2 3 4 5 6 7"},
  };
  for (const Case& k : cases) {
    // One model takes the whole series, so a wider filter must look at the full list again: "аспи"
    // leaves one product, and the following "ас" has to bring back three. The underscore stands
    // for one letter and the percent sign for any run, so "в%л" finds Валидол and also
    // аскорбиновая кислота.
    model.setNameFilter(QString::fromUtf8(k.typed));
    EXPECT_EQ(codes(), split(k.codes)) << k.typed;
  }
  // The filter stays across reloads and keeps the sort order.
  model.setNameFilter(QStringLiteral("ас"));
  // The filter is not set again here; the reload has to apply the one it already has and then
  // order the three matches by name.
  ASSERT_TRUE(model.RefreshPriceGrid(QStringLiteral("Наименование ASC")));
  EXPECT_EQ(codes(), split("2 3 1"));
}

// Names that agree on their first twelve letters and more, ones that are
// the beginning of others, ones equal but for case or Ё, and two names that
// spell a filter only across the end of one and the start of the next.
TEST_F(PriceGrid, LongNamesSortLetterByLetterAndFiltersStayWithinOneName) {
  // Entries 1, 2 and 15 differ at most in case, 8 and 9 only in Ё, and 6, 5 and 4 each begin the
  // next. Аск and арбуз must stay neighbours in this order, or the filter test across two names
  // loses its point.
  const char16_t* const names[] = {
      u"Парацетамол таблетки 500 мг №10",      u"ПАРАЦЕТАМОЛ ТАБЛЕТКИ 500 МГ №10",     u"Парацетамол таблетки 500 мг №1",
      u"Парацетамол табл",                     u"Парацетамол т",                       u"Парацетамол",
      u"Парацетамол таблетки шипучие",         u"Парацетамол таблетки 500 мг №10 ёлка", u"Парацетамол таблетки 500 мг №10 елка",
      u"Парацетамол таблетки 500 мг №10 Елкб", u"Аск",                                 u"арбуз",
      u"Кардиомагнил",                         u"Парацетамол таблетки 500 мг №10 ёлк",  u"Парацетамол таблетки 500 мг №10",
  };
  std::vector<Product> ps;
  // A code is the position plus one, so expected codes can be worked out from the array index
  // alone.
  for (size_t i = 0; i < std::size(names); ++i) ps.push_back(product(QByteArray::number(qsizetype(i) + 1).constData(), names[i]));
  load(ps);
  // The order wanted: the names in lower case with Ё as Е, compared letter
  // by letter, equal names in the order loaded.
  auto sortedCodes = [&](const QStringList& among) {
    std::vector<int> rows;
    for (size_t i = 0; i < std::size(names); ++i)
      if (among.isEmpty() || among.contains(QString::number(qsizetype(i) + 1))) rows.push_back(int(i));
    // Lower case comes first so that both Ё and ё end up as ё, which is then replaced by е.
    // Without the replacement ё would sort after я, as its code unit is higher than that of every
    // basic lower-case Russian letter.
    auto form = [&](int r) { return QString::fromUtf16(names[r]).toLower().replace(QChar(0x451), QChar(0x435)); };
    // The sort has to be stable: equal names such as 1, 2 and 15 must stay in load order, which a
    // plain sort does not promise.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return form(a) < form(b); });
    QStringList out;
    for (int r : rows) out << QString::number(r + 1);
    return out;
  };
  model.titleClick(col(PriceField::Name));
  ASSERT_EQ(model.sortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(codes(), sortedCodes({}));
  model.titleClick(col(PriceField::Name));
  QStringList backwards = sortedCodes({});
  // A full reversal also turns equal names around, so 15, 2, 1 is wanted when descending. Sorting
  // downwards with ties kept in load order would not match.
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(codes(), backwards);
  model.titleClick(col(PriceField::Name));

  // "Аск" followed by "арбуз" holds "кар" only across the two names.
  for (const QString& sort : {QString(), QStringLiteral("Наименование ASC")}) {
    SCOPED_TRACE(sort.toStdString());
    ASSERT_TRUE(model.RefreshPriceGrid(sort));
    model.setNameFilter(QStringLiteral("кар"));
    // Only Кардиомагнил has the three letters inside one name. Аск and арбуз are neighbours in
    // load order, so a search over joined names would report a false match there.
    EXPECT_EQ(codes(), split("13"));
    model.setNameFilter(QStringLiteral("каб"));
    EXPECT_EQ(codes(), QStringList());
    model.setNameFilter(QStringLiteral("№10 ел"));
    const QStringList tens = split("9 10");  // the filter keeps Ё apart from Е
    EXPECT_EQ(codes(), sort.isEmpty() ? tens : sortedCodes(tens));
    model.setNameFilter(QStringLiteral("мг%ёлк"));
    const QStringList yo = split("8 14");
    // The order depends on the sort: 8 and 14 as loaded, but 14 before 8 by name, since ёлк is the
    // beginning of ёлка.
    EXPECT_EQ(codes(), sort.isEmpty() ? yo : sortedCodes(yo));
    // The name filter survives a reload, so it is cleared before the next round refreshes with
    // another sort.
    model.setNameFilter(QString());
  }
}

TEST_F(PriceGrid, FilterRowAndSearch) {
  std::vector<Product> ps = sampleProducts();
  // Only codes 2 and 5 get this producer, in different letter case, so the column filter has to
  // ignore case to find both.
  ps[1].producer = QStringLiteral("Озон ООО");
  ps[4].producer = QStringLiteral("ОЗОН");
  load(ps);
  model.setCurrentRow(2);  // code 3
  model.setColumnFilter(col(PriceField::Producer), QStringLiteral("озон"));
  EXPECT_EQ(codes(), split("2 5"));
  // Code 3 was current but its producer does not match. The current row falls to the first one
  // left, which is code 2.
  EXPECT_EQ(currentCode(), QStringLiteral("2"));  // the current product was filtered out
  model.setNameFilter(QStringLiteral("бальзам"));
  EXPECT_EQ(codes(), split("5"));
  model.setNameFilter(QString());
  // The name filter and the filter row are cleared separately; all seven rows return only when
  // both are empty.
  model.clearColumnFilters();
  EXPECT_EQ(model.rowCount(), 7);

  EXPECT_EQ(model.findText(QStringLiteral("ВАЛИД"), 0), 5);
  // The start row itself is searched: row 2 is АСПАРКАМ and matches at once.
  EXPECT_EQ(model.findText(QStringLiteral("а"), 2), 2);
  // Passing false searches upwards, from row 6 back to row 1.
  EXPECT_EQ(model.findText(QStringLiteral("аскорб"), 6, false), 1);
  // A downward search does not wrap: the only match is in row 1, above the start, so the answer is
  // -1.
  EXPECT_EQ(model.findText(QStringLiteral("аскорб"), 2), -1);
  EXPECT_EQ(model.locateCode(QStringLiteral("6")), 5);
}

// ------------------------------------------------------------------ rows

TEST_F(PriceGrid, RowColoursIconsAndDescription) {
  auto p = [](const char* code) { return product(code, u"Товар"); };
  Product plain = p("10"), info = p("11"), cold = p("12"), stock = p("13"), infoStock = p("14"), deficit = p("15"),
          mark = p("16"), both = p("17"), noMnn = p("18");
  // From here each product gets the one or two fields that decide its colour, icons or texts; the
  // expected cases below follow the order in which the products are loaded.
  info.dopinfo = QStringLiteral("Новинка");
  cold.cold = QStringLiteral("+2..+8");
  stock.stock = QStringLiteral("3+1 в подарок");
  infoStock.dopinfo = QStringLiteral("Новинка");
  infoStock.stock = QStringLiteral("Бонус");
  deficit.deficit = QStringLiteral("1");
  mark.mark = QStringLiteral("1");
  both.deficit = both.mark = QStringLiteral("1");
  both.limit = QStringLiteral("5");
  both.mnn = QStringLiteral("Дротаверин");
  // This text means that there is no such name, so the row is expected to show no МНН line, unlike
  // the product before it.
  noMnn.mnn = QStringLiteral("Не имеется");
  load({plain, info, cold, stock, infoStock, deficit, mark, both, noMnn}, 10);

  const QString heading = QStringLiteral("Дополнительная информация:");
  const QString special = QStringLiteral("Особенная позиция товара, узнавайте подробную информацию у вашего менеджера");
  const QString fridge = QStringLiteral("Требует хранения в холодильнике");
  const QString stockText = QString::fromUtf8(PriceModel::kStockText);
  struct Case {
    quint32 color;
    NameIcons icons;
    // Lines in order: the heading, the special-position notice for a deficit, the extra
    // information or a single space if there is none, then the refrigerator notice or the МНН.
    QStringList more;
    QString stockLabel;
  };
  // Stock wins over extra information: the fifth product has both and is orange, not yellow, while
  // its information text is still shown. Deficit and mark change only the icons and leave the
  // colour at 0.
  const Case cases[] = {
      {0, NameIcons::None, {heading, QStringLiteral(" ")}, {}},
      {kColorYellow, NameIcons::None, {heading, QStringLiteral("Новинка")}, {}},
      {kColorSkyBlue, NameIcons::None, {heading, QStringLiteral(" "), fridge}, {}},
      {kColorOrange, NameIcons::None, {heading, QStringLiteral(" ")}, stockText},
      {kColorOrange, NameIcons::None, {heading, QStringLiteral("Новинка")}, stockText},
      {0, NameIcons::Deficit, {heading, special, QStringLiteral(" ")}, {}},
      {0, NameIcons::Mark, {heading, QStringLiteral(" ")}, {}},
      {0, NameIcons::DeficitAndMark, {heading, special, QStringLiteral(" "), QStringLiteral("МНН: Дротаверин")}, {}},
      {0, NameIcons::None, {heading, QStringLiteral(" ")}, {}},
  };
  // An ASSERT because the loop below uses the row number as an index into cases; more rows than
  // cases would read past the end of the array.
  ASSERT_EQ(model.rowCount(), int(std::size(cases)));
  for (int row = 0; row < model.rowCount(); ++row) {
    SCOPED_TRACE(model.code(row).toStdString());
    const Case& k = cases[row];
    EXPECT_EQ(model.rowColor(row), k.color);
    EXPECT_EQ(model.nameIcons(row), k.icons);
    EXPECT_EQ(model.moreDescription(row), k.more);
    EXPECT_EQ(model.stockLabelText(row), k.stockLabel);
    // A row without a colour may give an invalid value, which is counted as 0 here, the same
    // number rowColor returns for it.
    const QVariant bg = model.data(model.index(row, col(PriceField::Producer)), Qt::BackgroundRole);
    EXPECT_EQ(bg.isValid() ? bg.toUInt() : 0u, k.color);
    const QVariant icon = model.data(model.index(row, col(PriceField::Name)), Qt::DecorationRole);
    EXPECT_EQ(icon.isValid() ? icon.toInt() : 0, int(k.icons));
  }
  EXPECT_EQ(model.goodsDescription(0), (QStringList{QStringLiteral("Код: 10"), QStringLiteral("Производитель: Байер"),
                                                    QStringLiteral("Штрих-код:4600000000017"),
                                                    QStringLiteral("Фасовка: 10")}));
  // The minimum order adds a fifth line and sits at index 3, where the first product, which has no
  // such line, shows its pack.
  EXPECT_EQ(model.goodsDescription(7).value(3), QStringLiteral("Мин. заказ: 5"));
  EXPECT_EQ(model.goodsDescription(7).size(), 5);

  // Fonts and the pharmacy price's colour.
  EXPECT_EQ(model.data(model.index(0, col(PriceField::Price)), Qt::FontRole).toInt(), int(Bold));
  EXPECT_EQ(model.data(model.index(0, col(PriceField::PriceInPharmacy)), Qt::FontRole).toInt(), int(Bold));
  EXPECT_EQ(model.data(model.index(0, col(PriceField::PriceInPharmacy)), Qt::ForegroundRole).toUInt(), kColorBlue);
  EXPECT_FALSE(model.data(model.index(0, col(PriceField::Name)), Qt::FontRole).isValid());
  // A price of 10 with a margin of 10 percent gives 11, shown with two decimals and a comma.
  EXPECT_EQ(model.data(model.index(0, col(PriceField::PriceInPharmacy))).toString(), QStringLiteral("11,00"));
  EXPECT_EQ(nameCellLayout(NameIcons::DeficitAndMark).markIconX, 34);
  // With both icons the text starts at 80, the sum of the 32 it needs after the deficit icon alone
  // and the 48 after the mark alone.
  EXPECT_EQ(nameCellLayout(NameIcons::DeficitAndMark).textX, 80);
  EXPECT_EQ(nameCellLayout(NameIcons::Mark).textX, 48);
  EXPECT_EQ(nameCellLayout(NameIcons::Deficit).textX, 32);
}

TEST_F(PriceGrid, TextsComeBackAsStored) {
  // Two-, three- and four-byte letters, from a UTF-8 price text.
  Product p = product("1", u"Бинт №5 \U0001F48A ёж");
  p.producer = QStringLiteral("Ле Гран Шале™");
  // The three leading bytes are the UTF-8 byte order mark. The file is written plain into the work
  // folder, so the import is tested here without the download and unpacking steps.
  writeFile(c.work(QStringLiteral("Price.txt")), QByteArray("\xEF\xBB\xBF") + p.line().toUtf8());
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  ASSERT_TRUE(model.RefreshPriceGrid());
  EXPECT_EQ(model.text(0, PriceField::Name), p.name);
  EXPECT_EQ(model.text(0, PriceField::Producer), p.producer);
  // The search text runs past the four-byte sign, which takes two UTF-16 units, and must still
  // line up with the name and match Ё to ё behind it.
  EXPECT_EQ(model.locateName(QStringLiteral("БИНТ №5 \U0001F48A Ё")), 0);
}

// Codes, prices and barcodes are kept a byte a letter while Windows-1251
// holds their letters, in UTF-16 from the first text it does not: either
// way every text comes back as stored, and finding, filtering and sorting
// see the same letters.
TEST_F(PriceGrid, CodesPricesAndBarcodesComeBackAsStoredWhateverTheirLetters) {
  struct Row {
    const char16_t* code;
    const char16_t* price;
    const char16_t* ean;
  };
  // Every text here can be written in Windows-1251, including the quotes, the euro sign and the
  // dashes, so this set never leaves the byte form. Prices come with both a point and a comma.
  const Row fitting[] = {
      {u"АБ-001", u"12.50", u"4600000000017"},  {u"ab-002", u"9,99", u"Б7000001 «ёж» №5"},
      {u"Ёж-003", u"100", u""},                 {u"X-004", u"0.5", u"€ ™ … — ±"},
  };
  // The same with a text of letters outside the code page in the middle:
  // the rows before it were read as bytes.
  std::vector<Row> mixed(std::begin(fitting), std::end(fitting));
  // Placed third so that two rows come before it and others after it. Its code and its barcode
  // both leave the code page.
  mixed.insert(mixed.begin() + 2, Row{u"Ω-005", u"7", u"中 \U0001F48A ő"});
  // A fitting row after the switch, with the highest price and a barcode that the filter below
  // looks for, so that filtering and sorting have to see rows on both sides of it.
  mixed.push_back({u"ёж-006", u"1000", u"ЁЖ"});
  for (const auto& rows : {std::vector<Row>(std::begin(fitting), std::end(fitting)), mixed}) {
    SCOPED_TRACE(rows.size());
    QString text;
    for (const Row& r : rows) {
      Product p = product("1", u"Бинт");
      p.code = QString::fromUtf16(r.code);
      p.price = QString::fromUtf16(r.price);
      p.ean = QString::fromUtf16(r.ean);
      text += p.line() + QStringLiteral("\r\n");
    }
    writeFile(c.work(QStringLiteral("Price.txt")), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    ASSERT_TRUE(ImportPriceFile(c.ctx));
    ASSERT_TRUE(model.RefreshPriceGrid());
    // The second round writes over the file and imports again. A count equal to this round's rows
    // shows that the import replaces the earlier list and does not add to it.
    ASSERT_EQ(model.rowCount(), int(rows.size()));
    // (The import writes the prices in its own form: as the table holds them.)
    Statement st = c.ctx.db.prepare(QStringLiteral("SELECT price FROM price ORDER BY rowid"));
    for (int i = 0; i < int(rows.size()); ++i) {
      // The statement moves on one row per turn, so it stays in step with i only because both the
      // query and the unsorted grid follow the order of loading.
      ASSERT_TRUE(st.next());
      EXPECT_EQ(model.text(i, PriceField::Code), QString::fromUtf16(rows[size_t(i)].code)) << i;
      EXPECT_EQ(model.text(i, PriceField::Price), st.text(0)) << i;
      EXPECT_EQ(model.text(i, PriceField::EAN), QString::fromUtf16(rows[size_t(i)].ean)) << i;
      EXPECT_EQ(model.data(model.index(i, col(PriceField::EAN))).toString(), QString::fromUtf16(rows[size_t(i)].ean));
    }
    // A code found ignoring case, Cyrillic and Latin.
    EXPECT_EQ(model.locateCode(QStringLiteral("аб-001")), 0);
    // This row is at index 1 in both rounds, as the extra row goes in behind it.
    EXPECT_EQ(model.locateCode(QStringLiteral("AB-002")), 1);
    // The filter row on the barcodes, ignoring case.
    model.setColumnFilter(col(PriceField::EAN), QStringLiteral("ЁЖ"));
    // The codes are copied before the filter is removed, because the price sort below needs the
    // whole list again. The size tells the rounds apart: four rows fit the code page, the mixed
    // set has six.
    const QStringList holding = codes();
    model.setColumnFilter(col(PriceField::EAN), QString());
    EXPECT_EQ(holding, rows.size() > 4 ? QStringList({QStringLiteral("ab-002"), QStringLiteral("ёж-006")})
                                       : QStringList({QStringLiteral("ab-002")}));
    // The prices as numbers.
    model.titleClick(col(PriceField::Price));
    if (model.sortOrder() != Qt::AscendingOrder) model.titleClick(col(PriceField::Price));
    const QStringList sorted = codes();
    EXPECT_EQ(sorted.front(), QStringLiteral("X-004"));
    // The highest price is 100 in the first round and 1000 in the second. Compared as text, 9,99
    // would come last in both.
    EXPECT_EQ(sorted.back(), rows.size() > 4 ? QStringLiteral("ёж-006") : QStringLiteral("Ёж-003"));
  }
}

TEST_F(PriceGrid, RememberedRowIsRestoredAfterEveryReload) {
  load(sampleProducts());
  model.setRememberedRow(4);
  // Loading may already have asked for a row, so the record is emptied to leave only what the next
  // refresh requests.
  moves.clear();
  ASSERT_TRUE(model.RefreshPriceGrid());
  EXPECT_EQ(moves, QList<int>{4});
  model.setRememberedRow(40);  // past the end: the last row
  // A group change is a reload too and has to apply the remembered row: 40 is cut to 6, the last
  // of seven rows.
  model.setGroupChecked(0, true);
  EXPECT_EQ(model.currentRow(), 6);
}

// ------------------------------------------------------------------ failures

TEST_F(PriceGrid, EmptyPriceListRefreshesTheOrderView) {
  load({});
  EXPECT_EQ(model.rowCount(), 0);
  // With no row to go to, the model calls the order view's hook itself, once, and requests no row.
  EXPECT_EQ(orderRefreshes, 1);
  EXPECT_TRUE(moves.isEmpty());
  // Row -1 is what the grid has when the list is empty. The heading still comes back, while
  // goodsDescription gives an empty list for a row that does not exist.
  EXPECT_EQ(model.moreDescription(-1), QStringList{QStringLiteral("Дополнительная информация:")});
  EXPECT_TRUE(model.goodsDescription(0).isEmpty());
}

TEST_F(PriceGrid, OldPriceTableAsksForAPriceUpdateOnce) {
  c.ctx.db.exec(QStringLiteral("DROP TABLE price"));
  // Only three columns, so the grid's query cannot find the rest of the fields it needs.
  c.ctx.db.exec(QStringLiteral("CREATE TABLE price (code char(20), name char(250), price char(20))"));
  // The update reloads the grid when done; here its import fails, so the
  // table is still the old one and the grid fails again.
  onUpdate = [this] { EXPECT_FALSE(model.RefreshPriceGrid()); };
  EXPECT_FALSE(model.RefreshPriceGrid());
  const QString text = QString::fromUtf8(PriceModel::kStructureChanged);
  // The outer refresh and the one nested in the update each report the changed structure, hence
  // two messages. Only the outer one may start an update; otherwise the two would call each other
  // without end.
  EXPECT_EQ(c.port.messages, (QStringList{text, text}));
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(model.rowCount(), 0);

  // An update that loads a price list repairs the grid.
  onUpdate = [this] {
    // The import has to succeed on the three-column table and leave one with the full set of
    // columns, or the nested refresh would fail again.
    ASSERT_TRUE(importProducts(c, sampleProducts()));
    EXPECT_TRUE(model.RefreshPriceGrid());
  };
  // The result is still false, as it tells how this attempt went and not the nested one. The seven
  // rows loaded by the nested refresh must nevertheless survive the return to the outer call.
  EXPECT_FALSE(model.RefreshPriceGrid());
  // The limit of one update holds within a single refresh and not for the model's lifetime, so a
  // later failure can ask again.
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(model.rowCount(), 7);
}
