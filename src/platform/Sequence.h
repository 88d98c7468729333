#pragma once
// Timed sequences as C++20 coroutines.
//
//   Sequence Loader::StartLoader() { co_await Wait(2.0f); Load(); }
//   ...
//   StartSequence(StartLoader());
//
// A sequence runs at once up to its first wait, then resumes in the frame's sequence phase when
// its wait is over. Waits in game time stall while the time scale is 0. A sequence belongs to
// the component that started it and is dropped when that component is disabled or destroyed.
#include <coroutine>
#include <cstdint>
#include <functional>

struct Sequence {
  enum class WaitKind { None, GameTime, Unscaled, NextFrame, Until };
  struct promise_type {
    WaitKind kind = WaitKind::None;
    double wakeAt = 0;
    uint64_t frame = 0;
    std::function<bool()> until;

    Sequence get_return_object() {
      return Sequence{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using HandleType = std::coroutine_handle<promise_type>;

  explicit Sequence(HandleType h) : handle(h) {}
  Sequence(Sequence&& o) noexcept : handle(o.handle) { o.handle = {}; }
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      if (handle) handle.destroy();
      handle = o.handle;
      o.handle = {};
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  ~Sequence() {
    if (handle) handle.destroy();
  }
  HandleType Release() {
    HandleType h = handle;
    handle = {};
    return h;
  }

  HandleType handle;
};

// co_await Wait(s): s seconds of scaled game time.
struct Wait {
  float seconds;
  explicit Wait(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::HandleType h) const;
  void await_resume() const noexcept {}
};

// co_await WaitRealtime(s): s seconds of unscaled time (runs on while the game is frozen).
struct WaitRealtime {
  float seconds;
  explicit WaitRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::HandleType h) const;
  void await_resume() const noexcept {}
};

// co_await NextFrame(): resumes in the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::HandleType h) const;
  void await_resume() const noexcept {}
};

// co_await WaitUntil(pred): checks once per frame.
struct WaitUntil {
  std::function<bool()> pred;
  explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
  bool await_ready() const { return pred(); }
  void await_suspend(Sequence::HandleType h) const;
  void await_resume() const noexcept {}
};
