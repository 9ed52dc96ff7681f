#include "price/grid/MemoryRoom.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lomerin::grid {
namespace {

#ifdef __linux__
size_t mappedSize(size_t bytes) {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}
#endif

}  // namespace

void* roomTake(size_t bytes) {
#ifdef __linux__
  if (bytes >= kMappedRoom) {
    void* p = mmap(nullptr, mappedSize(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
#endif
  void* p = std::malloc(std::max<size_t>(bytes, 1));
  if (!p) throw std::bad_alloc();
  return p;
}

void* roomResize(void* p, size_t oldBytes, size_t newBytes, size_t keepBytes) {
#ifdef __linux__
  if (oldBytes >= kMappedRoom && newBytes >= kMappedRoom) {
    // The pages move to the larger room as they are, if they must move.
    void* q = mremap(p, mappedSize(oldBytes), mappedSize(newBytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    return q;
  }
  if (oldBytes >= kMappedRoom || newBytes >= kMappedRoom) {
    void* q = roomTake(newBytes);
    std::memcpy(q, p, std::min(keepBytes, newBytes));
    roomGive(p, oldBytes);
    return q;
  }
#else
  (void)oldBytes;
  (void)keepBytes;
#endif
  void* q = std::realloc(p, std::max<size_t>(newBytes, 1));
  if (!q) throw std::bad_alloc();
  return q;
}

void roomGive(void* p, size_t bytes) {
#ifdef __linux__
  if (bytes >= kMappedRoom) {
    munmap(p, mappedSize(bytes));
    return;
  }
#else
  (void)bytes;
#endif
  std::free(p);
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// A long list's sorts, views and scratch arrays are blocks of megabytes that
// come and go with every reload and sort. The allocator's own threshold for
// giving such a block pages of its own rises each time one is freed, so
// after a few reloads they come from the heap instead, and what they leave
// there stays with the process: the window grew by about 10 MB a reload at
// a million lines. Fixing the threshold keeps every block from 256 KB on in
// pages of its own, back to the system the moment it is freed.
void keepLargeBlocksMapped() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, int(kMappedRoom)); });
#endif
}

}  // namespace lomerin::grid
