#pragma once
// The price grid's work spread over a few cores: a long list is looked
// through, sorted and read in contiguous parts at once.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace lomerin::grid {

// Set on the thread that prepares sorts behind the grid: it keeps to its
// one core, so that the window's own work never waits for it.
inline thread_local bool tlOneCore = false;

// How many parts of at least minPart each n is worth splitting into (at
// most one per core, at most eight).
inline size_t partCount(size_t n, size_t minPart) {
  if (tlOneCore) return 1;
  const size_t cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return std::max<size_t>(1, std::min(cores, n / minPart));
}

// Runs work(begin, end, part) over [0, n) in a few parts at once when n is
// large enough to be worth the threads; the parts are contiguous and in
// order. The work must only read what nothing changes meanwhile.
template <class F>
void inParts(size_t n, F&& work, size_t minPart = 65536) {
  const size_t parts = partCount(n, minPart);
  if (parts <= 1) {
    work(size_t(0), n, size_t(0));
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  for (size_t k = 1; k < parts; ++k)
    threads.emplace_back([&, k] { work(n * k / parts, n * (k + 1) / parts, k); });
  work(size_t(0), n / parts, size_t(0));
  for (std::thread& t : threads) t.join();
}

// The rows found by the parts of a search, one after another.
inline void joinParts(const std::vector<std::vector<int>>& parts, std::vector<int>& out) {
  out.clear();
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
}

}  // namespace lomerin::grid
