#pragma once
// Reads table price into PriceRows for the grid: a short list on the
// window's own connection, a long one in stretches of row numbers at once,
// each on a read-only connection of its own, joined in order. On request
// only the first rows are read at once and the rest behind them on a
// thread of its own.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "price/grid/PriceRows.h"

namespace lomerin {
class Database;
}

namespace lomerin::grid {

class PriceLoader {
 public:
  PriceLoader() = default;
  ~PriceLoader() { stop(); }
  PriceLoader(const PriceLoader&) = delete;
  PriceLoader& operator=(const PriceLoader&) = delete;

  // Reads the rows of table price that `groups` (empty or "WHERE ...")
  // lets through into `into`, which is empty; `pharmacy` chooses the layout
  // with price_in_pharmacy. With firstRows > 0 only the first rows are read
  // now and the rest (if there is more) behind them: restRead() is then
  // called on the reading thread once it is done. Throws DbError when the
  // table cannot be read (a price table of an older layout).
  void load(Database& db, bool pharmacy, const QString& groups, int firstRows, PriceRows& into,
            std::function<void()> restRead = {});

  // True while the rest of a list is being read or waits to be taken.
  bool loading() const { return rest_ != nullptr; }
  // True once the rest has been read (or failed).
  bool restRead() const { return rest_ && rest_->done; }
  // The first rows read at once, for the list being read behind them.
  int firstRows() const { return rest_ ? rest_->firstRows : 0; }
  // Waits for the rest; the reading's error when it failed, and then the
  // rest is dropped.
  QString wait();
  // The whole list, once waited for, into `into` (which is empty).
  void takeRest(PriceRows& into);
  // Drops the list being read behind.
  void stop();

 private:
  struct Rest {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::vector<PriceRows> parts;
    QString error;
    int firstRows = 0;
  };
  std::unique_ptr<Rest> rest_;
};

}  // namespace lomerin::grid
