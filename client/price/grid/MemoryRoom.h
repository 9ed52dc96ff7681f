#pragma once
// Room for the price grid's columns and the way a long list's blocks go
// back to the system.
//
// A large room comes straight from the system (mapped pages where there are
// such): it grows without being copied and without a second copy resident,
// and goes back the moment it is freed, so a long list read in stretches
// and joined does not hold the stretches' room after them.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace lomerin::grid {

// Rooms from this size on are mapped pages of their own.
inline constexpr size_t kMappedRoom = size_t(256) << 10;

void* roomTake(size_t bytes);
// Keeps the first keepBytes of the room.
void* roomResize(void* p, size_t oldBytes, size_t newBytes, size_t keepBytes);
void roomGive(void* p, size_t bytes);

// The room of the sorts' and the load's scratch arrays, freed, goes back to
// the system instead of staying with the process.
void giveBackFreedMemory();

// Keeps every heap block from kMappedRoom on in pages of its own, however
// many such blocks have come and gone (once per process).
void keepLargeBlocksMapped();

// Units back to back (UTF-16, or the bytes of a one-byte code page); grows
// without clearing the room it adds.
template <class Unit>
class Units {
  static_assert(std::is_trivially_copyable_v<Unit>);

 public:
  Units() = default;
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;
  Units(Units&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  Units& operator=(Units&& o) noexcept {
    if (this != &o) {
      clear();
      std::swap(data_, o.data_);
      std::swap(size_, o.size_);
      std::swap(capacity_, o.capacity_);
    }
    return *this;
  }
  ~Units() { clear(); }
  const Unit* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    data_ = static_cast<Unit*>(data_ ? roomResize(data_, capacity_ * sizeof(Unit), n * sizeof(Unit), size_ * sizeof(Unit))
                                     : roomTake(n * sizeof(Unit)));
    capacity_ = n;
  }
  Unit* extend(size_t n) {
    if (size_ + n > capacity_) reserve(std::max(capacity_ * 2, size_ + n));
    Unit* at = data_ + size_;
    size_ += n;
    return at;
  }
  void shrinkBy(size_t n) { size_ -= n; }
  void push_back(Unit c) { *extend(1) = c; }
  void clear() {
    if (data_) roomGive(data_, capacity_ * sizeof(Unit));
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  Unit* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace lomerin::grid
