#pragma once
// A list of callbacks raised together, in the order they subscribed.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;
  // Returns an id for Unsubscribe.
  uint64_t Subscribe(Callback cb) {
    uint64_t id = ++lastId_;
    const bool live = static_cast<bool>(cb);  // an empty callback is never called
    subs_.push_back(std::make_unique<Sub>(Sub{id, live, std::move(cb)}));
    return id;
  }
  void Unsubscribe(uint64_t id) {
    for (auto& s : subs_)
      if (s->id == id) s->live = false;
    Drop();
  }
  void Clear() {
    for (auto& s : subs_) s->live = false;
    Drop();
  }
  // Callbacks added while raising wait for the next raise; removed ones are skipped at once.
  // A callback is called where it is kept, with no copy: each one has a place of its own that
  // adding more does not move, and a removed one is let go only once no raise is under way, so
  // a callback may add or remove any, itself too, while it runs.
  void Raise(Args... args) {
    const size_t n = subs_.size();
    ++raising_;
    for (size_t i = 0; i < n; ++i) {
      Sub& s = *subs_[i];
      if (s.live) s.cb(args...);
    }
    --raising_;
    if (dirty_) Drop();
  }
  size_t Count() const {
    size_t n = 0;
    for (auto& s : subs_) n += s->live ? 1 : 0;
    return n;
  }

 private:
  struct Sub {
    uint64_t id;
    bool live;
    Callback cb;
  };
  // Lets the removed go, or leaves that to the raise under way.
  void Drop() {
    if (raising_ > 0) {
      dirty_ = true;
      return;
    }
    std::erase_if(subs_, [](const std::unique_ptr<Sub>& s) { return !s->live; });
    dirty_ = false;
  }
  std::vector<std::unique_ptr<Sub>> subs_;
  uint64_t lastId_ = 0;
  int raising_ = 0;
  bool dirty_ = false;
};
