// A list long enough that the grid reads it in stretches at once and sorts
// it in parts: the rows and every order come out as from one reader and one
// stable sort.
#include <QFile>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

#include "PriceFixture.h"
#include "core/Database.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QString sortForm(QStringView t) {
  QString out = t.toString().toLower();
  out.replace(QChar(0x451), QChar(0x435));  // ё sorts as е
  return out;
}

}  // namespace

TEST(PriceModelLarge, RowsAndSortsAsFromOneReaderAndOneStableSort) {
  TestClient c;
  writeFile(c.work(QStringLiteral("Price.txt")), GeneratePriceText(140000));
  ASSERT_TRUE(ImportPriceFile(c.ctx));
  PriceModel model(c.ctx);
  ASSERT_TRUE(model.RefreshPriceGrid());
  ASSERT_EQ(model.rowCount(), 140000);

  // The rows in file order, each with its own texts.
  std::vector<QString> names, prices, dates;
  {
    Statement st = c.ctx.db.prepare(QStringLiteral("SELECT code, name, price, ExpirationDate FROM price ORDER BY rowid"));
    int row = 0;
    while (st.next()) {
      ASSERT_EQ(model.text(row, PriceField::Code), st.text(0)) << row;
      names.push_back(st.text(1));
      prices.push_back(st.text(2));
      dates.push_back(st.text(3));
      ++row;
    }
  }
  struct Case {
    PriceField field;
    std::function<bool(int, int)> less;
  };
  std::vector<QString> nameKeys, dateKeys;
  std::vector<double> numbers;
  for (size_t r = 0; r < names.size(); ++r) {
    nameKeys.push_back(sortForm(names[r]));
    numbers.push_back(QString(prices[r]).replace(u',', u'.').toDouble());
    const QString& d = dates[r];
    dateKeys.push_back(d.mid(6, 4) + d.mid(3, 2) + d.left(2));
  }
  const Case cases[] = {
      {PriceField::Name, [&](int a, int b) { return nameKeys[size_t(a)] < nameKeys[size_t(b)]; }},
      {PriceField::Price, [&](int a, int b) { return numbers[size_t(a)] < numbers[size_t(b)]; }},
      {PriceField::ExpirationDate, [&](int a, int b) { return dateKeys[size_t(a)] < dateKeys[size_t(b)]; }},
  };
  // Each order once as worked out on a click right after a load, once as
  // prepared behind the grid while it was shown.
  for (bool prepared : {false, true})
  for (const Case& k : cases) {
    SCOPED_TRACE(model.title(model.columnOf(k.field)).toStdString() + (prepared ? " prepared" : " at once"));
    ASSERT_TRUE(model.RefreshPriceGrid());
    for (int waited = 0; prepared && !model.sortsPrepared() && waited < 60000; waited += 5) QThread::msleep(5);
    EXPECT_TRUE(!prepared || model.sortsPrepared());
    std::vector<int> want(names.size());
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), k.less);
    model.titleClick(model.columnOf(k.field));
    ASSERT_EQ(model.sortOrder(), Qt::AscendingOrder);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(model.code(int(i)), QString::number(100001 + want[i])) << "row " << i;
    // Descending is the same order read backwards.
    model.titleClick(model.columnOf(k.field));
    ASSERT_EQ(model.sortOrder(), Qt::DescendingOrder);
    for (size_t i = 0; i < want.size(); i += 997)
      ASSERT_EQ(model.code(int(want.size() - 1 - i)), QString::number(100001 + want[i])) << "row " << i;
  }
}
