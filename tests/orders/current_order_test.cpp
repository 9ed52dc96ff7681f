#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "orders/CurrentOrder.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// db is a reference into c, so c has to stay declared before it.
struct CurrentOrderTest : ::testing::Test {
  TestClient c;
  Database& db = c.ctx.db;
  CurrentOrderView view;
  void SetUp() override {
    addProducts(db, {{"100", "Аспирин"}, {"200", "Бинт", "5,00", 10, 2}, {"300", "Витамин С", "7,25", 0, 3}});
  }
  // A copy: the next refresh replaces the view's lines.
  OrderLine line(const QString& code) {
    // The empty condition lifts any group filter an earlier refresh set. The code must be in both
    // ordernow and price, or the view has no row for it.
    view.refresh(db, {});
    const int row = view.rowOfCode(code);
    EXPECT_GE(row, 0) << code.toStdString();
    return view.lines()[size_t(row)];
  }
};

}  // namespace

TEST_F(CurrentOrderTest, AddingKeepsAnExistingLine) {
  EXPECT_TRUE(addProductToOrder(db, "100"));
  EXPECT_EQ(line("100").quantity, 0);
  EXPECT_FALSE(line("100").summ.has_value());
  // 4 at the price "10,50" gives the 42.0 checked below; the second add must leave both values
  // alone.
  setLineQuantity(db, line("100").rowId, "4", line("100").price);
  EXPECT_FALSE(addProductToOrder(db, "100"));
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 1);
  EXPECT_EQ(line("100").quantity, 4);
  EXPECT_DOUBLE_EQ(*line("100").summ, 42.0);
}

// Keys typed at the given moments (ms) build the quantity shown after each.
TEST_F(CurrentOrderTest, DigitsWithinThreeSecondsBuildOneNumber) {
  struct Key {
    qint64 at;
    QChar digit;
    qint64 expected;
  };
  const std::vector<std::vector<Key>> cases = {
      {{0, '1', 1}, {1000, '2', 12}, {5000, '5', 5}},      // 12, then 5 after four seconds
      {{0, '3', 3}, {2999, '0', 30}, {5998, '0', 300}},    // each key restarts the timer
      {{0, '7', 7}, {3000, '8', 8}},                       // exactly three seconds is a pause
  };
  for (const auto& keys : cases) {
    clearCurrentOrder(db);
    addProductToOrder(db, "300");
    QuantityTyping typing;
    for (const Key& k : keys) {
      // line() returns by value and the reference keeps that copy alive, so l still holds the row
      // from before this key.
      const OrderLine& l = line("300");
      const QString current = l.quantity ? QString::number(*l.quantity) : QString();
      setLineQuantity(db, l.rowId, typing.startKey(k.at, current) + k.digit, l.price);
      EXPECT_EQ(line("300").quantity, k.expected) << "key at " << k.at;
      EXPECT_DOUBLE_EQ(*line("300").summ, 7.25 * double(k.expected));
    }
  }
}

TEST_F(CurrentOrderTest, DeleteEmptiesThenRemoves) {
  addOrderLine(db, "100", 7, 73.5);
  addOrderLine(db, "200", 0);
  // The result tells whether the row is gone: the first call only empties the quantity and the
  // sum, the second removes the row.
  EXPECT_FALSE(clearOrRemoveLine(db, line("100").rowId));
  EXPECT_EQ(line("100").quantity, 0);
  EXPECT_FALSE(line("100").summ.has_value());
  EXPECT_EQ(orderLineColor(line("100")), kOrderColorNoQuantity);
  EXPECT_TRUE(clearOrRemoveLine(db, line("100").rowId));
  // A freshly added line (quantity 0) goes at once.
  EXPECT_TRUE(clearOrRemoveLine(db, line("200").rowId));
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 0);
}

TEST_F(CurrentOrderTest, QuantityTooLongLeavesTheRowUnchanged) {
  addOrderLine(db, "100", 5, 52.5);
  // The number is far above the qint64 maximum of about 9.2e18, so it must throw before anything
  // is written.
  EXPECT_THROW(setLineQuantity(db, line("100").rowId, "99999999999999999999999", line("100").price), OperationError);
  EXPECT_EQ(line("100").quantity, 5);
}

TEST_F(CurrentOrderTest, RowColours) {
  struct Case {
    QString cold;
    QString limit;
    std::optional<qint64> quantity;
    quint32 color;
  };
  // Colour 0 means that no rule applied. A quantity equal to the limit is enough: 10 of 10 stays
  // plain, 3 of 10 does not.
  const Case cases[] = {
      {" ", "0", 5, 0},
      {"+", "0", 5, kOrderColorCold},
      {" ", "10", 3, kOrderColorBelowLimit},
      {"+", "10", 3, kOrderColorBelowLimit},  // later rules win
      {" ", "10", 10, 0},
      {" ", "10", 0, kOrderColorNoQuantity},
      {"+", "0", std::nullopt, kOrderColorNoQuantity},
      {" ", "0", -2, kOrderColorNoQuantity},
  };
  for (const Case& k : cases) {
    OrderLine l;
    l.cold = k.cold;
    l.limit = k.limit;
    l.quantity = k.quantity;
    EXPECT_EQ(orderLineColor(l), k.color) << k.cold.toStdString() << " " << k.limit.toStdString();
  }
}

TEST_F(CurrentOrderTest, GroupFilterAndDroppedProducts) {
  addOrderLine(db, "100", 2, 21.0);
  addOrderLine(db, "200", 10, 50.0);
  addOrderLine(db, "999", 1, 1.0);  // no longer in the price list
  view.refresh(db, "WHERE gr=2");
  ASSERT_EQ(view.lines().size(), 1u);
  EXPECT_EQ(view.lines()[0].code, "200");
  // The totals cover the filtered lines only: 10 and 50.0, without the 2 and 21.0 of product 100.
  EXPECT_EQ(view.totalQuantity(), 10);
  EXPECT_DOUBLE_EQ(view.totalSumm(), 50.0);
  view.refresh(db, "WHERE gr=1 or gr=2 or jv=1");
  EXPECT_EQ(view.lines().size(), 2u);
  view.refresh(db, {});
  ASSERT_EQ(view.lines().size(), 2u);
  EXPECT_EQ(view.lines()[0].name, "Аспирин");  // by name
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow"), 3);
}

TEST_F(CurrentOrderTest, GroupConditionTakesOnlyGroupTexts) {
  EXPECT_EQ(orderGroupCondition(""), "");
  // The brackets matter because AND binds tighter than OR: without them "or jv=1" would escape the
  // conditions before it.
  EXPECT_EQ(orderGroupCondition("WHERE gr=12 or jv=1"), " AND (gr=12 or jv=1)");
  for (const char* bad : {"WHERE 1=1", "WHERE gr=1; DROP TABLE price", "gr=1", "WHERE gr=13", "WHERE gr=1 or"})
    EXPECT_THROW(orderGroupCondition(bad), OperationError) << bad;
}

// A view built once is read again whenever a row may have changed since:
// on this connection, or committed on another (a second workstation or the
// status thread), and with other goods groups; untouched, it is kept.
TEST_F(CurrentOrderTest, ReadAgainOnlyWhenTheDatabaseChanged) {
  addOrderLine(db, "100", 2, 21.0);
  addOrderLine(db, "200", 3, 15.0);
  view.refresh(db, {});
  ASSERT_EQ(view.lines().size(), 2u);

  db.exec("UPDATE ordernow SET quantity = 5 WHERE code = '100'");
  view.refreshIfChanged(db, {});
  EXPECT_EQ(view.lines()[size_t(view.rowOfCode("100"))].quantity, 5);

  {
    Database other;
    other.open(db.path(), false);
    other.exec("DELETE FROM ordernow WHERE code = '200'");
  }
  view.refreshIfChanged(db, {});
  EXPECT_EQ(view.lines().size(), 1u);

  // Nothing changed: the lines stay as they are, the same objects.
  const OrderLine* before = view.lines().data();
  view.refreshIfChanged(db, {});
  EXPECT_EQ(view.lines().data(), before);

  // A view emptied after a send is read again, whatever the database did.
  view.clear();
  view.refreshIfChanged(db, {});
  EXPECT_EQ(view.lines().size(), 1u);

  db.exec("UPDATE price SET gr = 0, jv = 0");
  view.refresh(db, {});
  view.refreshIfChanged(db, "WHERE gr=1 or jv=1");
  EXPECT_TRUE(view.isEmpty());
}
