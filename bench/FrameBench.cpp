// One frame of a stress scene for the engine layer: 1,000 objects with components, 200 agents
// walking, 50 trigger volumes with characters going in and out, 2,000 running tweens.
// Goal: under 1 ms a frame (at 60 frames a second) on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Tween.h"
#include "platform/World.h"

namespace {

// A small per-frame and per-step behaviour, like a station's bookkeeping.
class Ticker : public ComponentOf<Ticker> {
 public:
  static constexpr const char* kTypeName = "Ticker";
  float t = 0;
  int contacts = 0;
  void OnFrame() override { t += GetWorld().DeltaTime(); }
  void OnPhysicsStep() override { GetObject().SetLocalRotation(Quaternion::Euler(0, t * 10, 0)); }
  void OnTriggerStay(Collider*) override { ++contacts; }
};

class Wanderer : public ComponentOf<Wanderer> {
 public:
  static constexpr const char* kTypeName = "Wanderer";
  Vector3 a, b;
  bool toB = true;
  void OnPhysicsStep() override {
    NavAgent* agent = GetObject().GetComponent<NavAgent>();
    Vector3 target = toB ? b : a;
    Vector3 d = target - GetObject().Position();
    d.y = 0;
    if (d.Length() < 0.5f || !agent->HasPath()) {
      toB = !toB;
      agent->SetDestination(toB ? b : a);
    }
  }
};

struct StressScene {
  World w;
  StressScene() {
    w.Seed(1);
    Object* floor = w.CreateObject("Floor");
    floor->SetLocalPosition({0, -0.05f, 0});
    floor->AddComponent<NavFloor>()->size = {60, 0.1f, 60};
    for (int i = 0; i < 20; ++i) {
      Object* wall = w.CreateObject("Wall");
      wall->SetLocalPosition({-24.0f + static_cast<float>(i % 5) * 12, 1, -20.0f + static_cast<float>(i / 5) * 12});
      wall->AddComponent<NavObstacle>()->size = {3, 2, 1};
      wall->AddComponent<BoxCollider>()->SetSize({3, 2, 1});
    }
    w.Nav().Bake(w.Roots());
    // 50 trigger volumes on the floor.
    for (int i = 0; i < 50; ++i) {
      Object* v = w.CreateObject("Volume");
      v->SetLocalPosition({-27.0f + static_cast<float>(i % 10) * 6, 0.5f, -27.0f + static_cast<float>(i / 10) * 12});
      auto* box = v->AddComponent<BoxCollider>();
      box->SetTrigger(true);
      box->SetSize({3, 1, 3});
      v->AddComponent<Ticker>();
    }
    // 200 agents walking between far points.
    for (int i = 0; i < 200; ++i) {
      Object* o = w.CreateObject("Walker");
      o->tag = "Client";
      o->SetLocalPosition({-28.0f + static_cast<float>(i % 20) * 2.9f, 0, -28.0f + static_cast<float>(i / 20) * 0.9f});
      auto* agent = o->AddComponent<NavAgent>();
      agent->speed = 3;
      o->AddComponent<CapsuleCollider>()->SetRadius(0.4f);
      auto* wd = o->AddComponent<Wanderer>();
      wd->a = o->LocalPosition();
      wd->b = {o->LocalPosition().x, 0, 27.0f - static_cast<float>(i / 20)};
    }
    // The rest of the 1,000 objects: props with a behaviour each, 2,000 tweens between them.
    std::vector<Object*> props;
    for (int i = 0; i < 730; ++i) {
      Object* p = w.CreateObject("Prop");
      p->SetLocalPosition({static_cast<float>(i % 30) - 15, 0, static_cast<float>(i / 30) - 12});
      p->AddComponent<Ticker>();
      props.push_back(p);
    }
    w.Tweening().SetCapacity(3000, 200);
    for (int i = 0; i < 2000; ++i) {
      Object* p = props[static_cast<size_t>(i) % props.size()];
      if (i % 3 == 0)
        Tween::Scale(p, 1.2f, 1.0f).SetLoops(-1, LoopType::Yoyo);
      else if (i % 3 == 1)
        Tween::LocalMoveY(p, 1.0f, 0.7f).SetLoops(-1, LoopType::Yoyo).SetEase(Ease::InOutSine);
      else
        Tween::LocalRotateBy(p, {0, 360, 0}, 3.0f).SetLoops(-1, LoopType::Restart).SetEase(Ease::Linear);
    }
    for (int i = 0; i < 120; ++i) w.Tick(1.0f / 60);  // everyone under way
  }
};

void BM_StressSceneFrame(benchmark::State& state) {
  StressScene s;
  for (auto _ : state) s.w.Tick(1.0f / 60);
  state.counters["objects"] = static_cast<double>(s.w.LiveObjectCount());
  state.counters["tweens"] = s.w.Tweening().ActiveCount();
}
BENCHMARK(BM_StressSceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
