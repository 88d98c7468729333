// Navigation: baking a shop-sized level (40 x 60 with a few dozen stations in the way), the
// rebake after one of them comes or goes, and one physics step of a crowd of walkers. Goals: a
// bake well under a second, so a level load or a rebake after a purchase never shows; a step of
// 100 agents walking in a dense crowd under a millisecond.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/Nav.h"
#include "platform/World.h"

namespace {

void BuildShop(World& w) {
  Object* floor = w.CreateObject("Floor");
  floor->SetLocalPosition({0, -0.05f, 0});
  floor->AddComponent<NavFloor>()->size = {40, 0.1f, 60};
  for (int i = 0; i < 36; ++i) {
    Object* station = w.CreateObject("Station");
    station->SetLocalPosition({-15.0f + static_cast<float>(i % 6) * 6, 0.5f, -25.0f + static_cast<float>(i / 6) * 10});
    station->SetLocalRotation(Quaternion::Euler(0, static_cast<float>(i) * 17.0f, 0));
    station->AddComponent<NavObstacle>()->size = {2.5f, 1, 1.5f};
  }
}

void BM_BakeShopLevel(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>();
    BuildShop(*w);
    state.ResumeTiming();
    w->Nav().Bake(w->Roots());
    state.PauseTiming();
    if (!w->Nav().HasMesh()) state.SkipWithError("nothing was baked");
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BakeShopLevel)->Unit(benchmark::kMillisecond);

// The rebake after a purchase: one station comes or goes, and only the tiles under it change.
void BM_RebakeShopAfterAStationChanges(benchmark::State& state) {
  World w;
  BuildShop(w);
  w.Nav().Bake(w.Roots());
  Object* station = w.Find("Station");
  for (auto _ : state) {
    station->SetActive(!station->ActiveSelf());
    w.Nav().Bake(w.Roots());
  }
  if (!w.Nav().HasMesh()) state.SkipWithError("nothing was baked");
}
BENCHMARK(BM_RebakeShopAfterAStationChanges)->Unit(benchmark::kMillisecond);

void BM_StepWalkingCrowd(benchmark::State& state) {
  World w;
  BuildShop(w);
  w.Nav().Bake(w.Roots());
  const int count = static_cast<int>(state.range(0));
  std::vector<NavAgent*> agents;
  for (int i = 0; i < count; ++i) {
    Object* o = w.CreateObject("Client");
    o->SetLocalPosition({-18.0f + static_cast<float>(i % 10) * 4, 0, -28.0f + static_cast<float>(i / 10) * 0.9f});
    agents.push_back(o->AddComponent<NavAgent>());
  }
  int round = 0;
  for (auto _ : state) {
    // Fresh destinations now and then, so the crowd keeps walking and planning.
    if (round++ % 200 == 0)
      for (size_t i = 0; i < agents.size(); ++i) {
        float side = (round / 200) % 2 ? -1.0f : 1.0f;
        agents[i]->SetDestination({-18.0f + static_cast<float>(i % 10) * 4, 0, side * 27.0f});
      }
    w.Nav().Step(World::kPhysicsStep);
  }
}
BENCHMARK(BM_StepWalkingCrowd)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
