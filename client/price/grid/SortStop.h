#pragma once
// The word a sort prepared behind the grid is given: go on, wait while the
// window sorts a column itself, or stop.
#include <atomic>
#include <chrono>
#include <thread>

namespace lomerin::grid {

// Thrown out of a sort that was told to stop.
struct SortDropped {};

// Asked once per row and once per comparison. Without its flags (a sort
// the window waits for) it always goes on.
struct SortStop {
  const std::atomic<bool>* cancel = nullptr;  // the whole work stops
  const std::atomic<bool>* drop = nullptr;    // this column is not wanted any more
  const std::atomic<bool>* hold = nullptr;    // wait: the window sorts a column itself
  void operator()() const {
    if (!cancel) return;
    // A column dropped goes before the wait, so that its room is back
    // while the window sorts.
    auto stopped = [this] {
      return cancel->load(std::memory_order_relaxed) || drop->load(std::memory_order_relaxed);
    };
    if (stopped()) throw SortDropped{};
    while (hold->load(std::memory_order_relaxed) && !cancel->load(std::memory_order_relaxed))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stopped()) throw SortDropped{};
  }
};

}  // namespace lomerin::grid
