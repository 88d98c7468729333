// One frame's advance of the tween engine with a busy shop's load of running tweens: item
// flights (jump + scale), endless marker bobs and squash shakes. Goal: 2000 tweens well under
// 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Tween.h"
#include "platform/World.h"

namespace {

void BM_AdvanceRunningTweens(benchmark::State& state) {
  World w;
  Tweens& t = w.Tweening();
  t.SetCapacity(3000, 200);
  const int count = static_cast<int>(state.range(0));
  Object* parent = w.CreateObject("stack");
  std::vector<Object*> objs;
  for (int i = 0; i < count; ++i) objs.push_back(w.CreateObject("item", i % 4 == 0 ? parent : nullptr));
  for (int i = 0; i < count; ++i) {
    Object* o = objs[static_cast<size_t>(i)];
    switch (i % 4) {
      case 0: Tween::Jump(o, {3, 0, 5}, 3, 1, 1e6f).SetEase(Ease::Linear); break;
      case 1: Tween::Scale(o, 0.5f, 1e6f); break;
      case 2: Tween::MoveY(o, 1.3f, 1).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo); break;
      default: Tween::ShakeScale(o, 0.7f, {0.1f, -0.1f, 0.1f}, 7, 90, true).SetLoops(-1); break;
    }
  }
  for (auto _ : state) t.Advance(1.0f / 60, 1.0f / 60);
  state.counters["tweens"] = static_cast<double>(t.ActiveCount());
}
BENCHMARK(BM_AdvanceRunningTweens)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Item flights as the game makes them: each one a jump and a scale that end and are replaced,
// so the pool's free list and the completion path are in the measure.
void BM_ShortFlightsChurn(benchmark::State& state) {
  World w;
  Tweens& t = w.Tweening();
  t.SetCapacity(3000, 200);
  std::vector<Object*> objs;
  for (int i = 0; i < 2000; ++i) objs.push_back(w.CreateObject("item"));
  size_t next = 0;
  auto fly = [&] {
    Object* o = objs[next++ % objs.size()];
    Tween::Jump(o, {1, 0, 1}, 3, 1, 0.25f).SetEase(Ease::Linear);
    Tween::Scale(o, 0.5f, 0.25f);
  };
  for (int i = 0; i < 1000; ++i) fly();
  for (auto _ : state) {
    for (int i = 0; i < 66; ++i) fly();  // about what 0.25 s flights need to keep 2000 running
    t.Advance(1.0f / 60, 1.0f / 60);
  }
}
BENCHMARK(BM_ShortFlightsChurn)->Unit(benchmark::kMicrosecond);

}  // namespace
