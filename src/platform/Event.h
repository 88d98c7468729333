#pragma once
// A list of callbacks raised together, in the order they subscribed.
#include <cstdint>
#include <functional>
#include <vector>

template <class... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;
  // Returns an id for Unsubscribe.
  uint64_t Subscribe(Callback cb) {
    uint64_t id = ++lastId_;
    subs_.push_back({id, std::move(cb)});
    return id;
  }
  void Unsubscribe(uint64_t id) {
    for (auto& s : subs_)
      if (s.id == id) s.cb = nullptr;
    dirty_ = true;
  }
  void Clear() {
    for (auto& s : subs_) s.cb = nullptr;
    dirty_ = true;
  }
  // Callbacks added while raising wait for the next raise; removed ones are skipped at once.
  void Raise(Args... args) {
    size_t n = subs_.size();
    ++raising_;
    for (size_t i = 0; i < n; ++i)
      if (subs_[i].cb) {
        Callback cb = subs_[i].cb;
        cb(args...);
      }
    --raising_;
    if (dirty_ && raising_ == 0) {
      std::erase_if(subs_, [](const Sub& s) { return !s.cb; });
      dirty_ = false;
    }
  }
  size_t Count() const {
    size_t n = 0;
    for (auto& s : subs_) n += s.cb ? 1 : 0;
    return n;
  }

 private:
  struct Sub {
    uint64_t id;
    Callback cb;
  };
  std::vector<Sub> subs_;
  uint64_t lastId_ = 0;
  int raising_ = 0;
  bool dirty_ = false;
};
