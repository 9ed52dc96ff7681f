/*
 * Keeps one sorted row list per column, made either by a background thread or by the caller.
 * prepare() starts the thread, which sorts the chosen columns in turn and leaves each result in
 * Work. ascending() moves a finished order from there into ascending_, or sorts on the spot. Each
 * column's state, guarded by the mutex, settles which side delivers it; the thread never touches
 * ascending_, so that needs no lock.
 */
#include "price/grid/ColumnOrders.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "price/grid/ColumnSort.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {

struct ColumnOrders::Work {
  enum State { Waiting, Working, Ready, Taken };
  std::mutex m;
  std::atomic<bool> cancel{false};
  // A column the window now sorts itself: the thread leaves it.
  std::array<std::atomic<bool>, kPriceFieldCount> drop{};
  // Set while the window sorts a column itself: the thread waits, so that
  // the click has every core.
  std::atomic<bool> hold{false};
  // Guarded by m, as perms is. A column goes from Waiting through Working and Ready to Taken, but
  // ascending() may move it straight to Taken.
  std::array<State, kPriceFieldCount> state{};
  std::array<std::vector<int>, kPriceFieldCount> perms;
  std::thread thread;
};

ColumnOrders::ColumnOrders(const PriceRows& rows) : rows_(rows) {}

ColumnOrders::~ColumnOrders() { stop(); }

void ColumnOrders::prepare(const std::vector<PriceField>& shown) {
  stop();
  std::vector<PriceField> fields;
  for (PriceField f : shown)
    if (!rows_.column(f).keyed) fields.push_back(f);
  auto work = std::make_unique<Work>();
  Work* w = work.get();
  // Fresh states read as Waiting, so columns left out must be marked Taken, or prepared() would
  // never turn true.
  for (auto& st : w->state) st = Work::Taken;
  for (PriceField f : fields) w->state[size_t(f)] = Work::Waiting;
  w->thread = std::thread([this, w, fields] {
    tlOneCore = true;
    for (PriceField f : fields) {
      if (w->cancel) return;
      {
        std::lock_guard<std::mutex> lock(w->m);
        if (w->state[size_t(f)] != Work::Waiting) continue;
        w->state[size_t(f)] = Work::Working;
      }
      std::vector<int> perm;
      try {
        perm = ascendingOrder(rows_.column(f), size_t(rows_.rows), sortKind(f),
                              SortStop{&w->cancel, &w->drop[size_t(f)], &w->hold});
      } catch (const SortDropped&) {
        if (w->cancel) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(w->m);
      // ascending() may have claimed the column while it was being sorted; this result is then
      // dropped.
      if (w->state[size_t(f)] == Work::Working) {
        w->perms[size_t(f)] = std::move(perm);
        w->state[size_t(f)] = Work::Ready;
      }
    }
    giveBackFreedMemory();
  });
  work_ = std::move(work);
}

bool ColumnOrders::prepared() const {
  if (!work_) return true;
  std::lock_guard<std::mutex> lock(work_->m);
  for (auto st : work_->state)
    if (st == Work::Waiting || st == Work::Working) return false;
  return true;
}

void ColumnOrders::stop() {
  if (!work_) return;
  work_->cancel = true;
  work_->hold = false;
  work_->thread.join();
  work_.reset();
}

void ColumnOrders::clear() {
  for (auto& a : ascending_) std::vector<int>().swap(a);
}

// The reference points into ascending_: clear() empties it, and so does sorting another keyed
// column if this one is keyed. A kept order counts as valid when its length equals the row count,
// so replacing the rows by equally many needs clear() first.
const std::vector<int>& ColumnOrders::ascending(PriceField f) {
  std::vector<int>& perm = ascending_[size_t(f)];
  if (int(perm.size()) == rows_.rows) return perm;
  Work* const w = work_.get();
  if (w) {
    std::lock_guard<std::mutex> lock(w->m);
    auto& state = w->state[size_t(f)];
    if (state == Work::Ready) {
      perm = std::move(w->perms[size_t(f)]);
      state = Work::Taken;
      return perm;
    }
    // Not begun, or half done: worked out here and now, and the thread
    // leaves it.
    if (state == Work::Working) w->drop[size_t(f)] = true;
    state = Work::Taken;
    w->hold = true;
  }
  // Lifts hold on every way out, also when the sort throws.
  struct Release {
    Work* w;
    ~Release() {
      if (w) w->hold = false;
    }
  } release{w};
  perm = ascendingOrder(rows_.column(f), size_t(rows_.rows), sortKind(f));
  // Those are quick to make again: only the one in use is kept.
  if (rows_.column(f).keyed)
    for (int other = 0; other < kPriceFieldCount; ++other)
      if (other != int(f) && rows_.columns[size_t(other)].keyed) ascending_[size_t(other)] = {};
  return perm;
}

}  // namespace lomerin::grid
