#pragma once
// A window made the first time it is reached rather than at start: the
// main window would otherwise build every dialog a pharmacist may never
// open before its first rows can be drawn. The maker gives the window its
// parent, its font and its connections, as the start would have.
#include <functional>
#include <utility>

namespace lomerin {

template <typename T>
class OnFirstUse {
 public:
  OnFirstUse() = default;
  OnFirstUse(const OnFirstUse&) = delete;
  OnFirstUse& operator=(const OnFirstUse&) = delete;

  void setMaker(std::function<T*()> make) { make_ = std::move(make); }
  // The window, made now when it has not been yet.
  T* get() {
    if (!made_ && make_) made_ = make_();
    return made_;
  }
  // The window when it has been made, without making it.
  T* ifMade() const { return made_; }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }
  operator T*() { return get(); }

 private:
  std::function<T*()> make_;
  T* made_ = nullptr;
};

}  // namespace lomerin
