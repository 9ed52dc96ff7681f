#pragma once
// The ascending orders of the loaded rows' columns, kept once worked out.
// A long list's orders are prepared one after another on a thread of their
// own once it is loaded, while the pharmacist looks at it; asking for an
// order takes it from there when it is ready, and otherwise works it out at
// once (and the thread leaves that column).
#include <array>
#include <memory>
#include <vector>

#include "price/grid/PriceRows.h"

namespace lomerin::grid {

class ColumnOrders {
 public:
  explicit ColumnOrders(const PriceRows& rows);
  ~ColumnOrders();
  ColumnOrders(const ColumnOrders&) = delete;
  ColumnOrders& operator=(const ColumnOrders&) = delete;

  // Starts preparing the orders of these columns behind the caller; the
  // columns of few different texts are sorted at once when asked instead.
  // The rows must not change until stop().
  void prepare(const std::vector<PriceField>& fields);
  // Stops the preparing (the orders ready so far are dropped with it).
  void stop();
  // True when no order is being prepared.
  bool prepared() const;
  // The column's rows in ascending order.
  const std::vector<int>& ascending(PriceField f);
  // Every order, and its room.
  void clear();

 private:
  struct Work;
  const PriceRows& rows_;
  std::array<std::vector<int>, kPriceFieldCount> ascending_;
  std::unique_ptr<Work> work_;
};

}  // namespace lomerin::grid
