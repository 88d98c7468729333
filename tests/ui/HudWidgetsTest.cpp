// The heads-up widgets: the cash counter, the repeating timer and its visual, the squish
// animation, the self-removing effect holder and the test-mode flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GameSetup.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "ui/CashCounter.h"
#include "ui/DestroyAfterTime.h"
#include "ui/GodMode.h"
#include "ui/SquishAnimation.h"
#include "ui/Timer.h"

namespace {

// Loads one level text as level 1 beside an empty boot level, with a small RadialTimer template,
// the one the timer level asks for as "#RadialTimer".
struct Level {
  World world;
  std::shared_ptr<LevelLibrary> lib = std::make_shared<LevelLibrary>();
  explicit Level(const std::string& level) {
    RegisterAllComponents();
    const char* templates = R"({"templates": [
      {"name": "RadialTimer", "components": {"Canvas": {"screenSpace": false},
                                             "TimerStruct": {"icon": "Icon", "filler": "Fill"}},
       "children": [{"name": "Icon", "components": {"Widget": {}, "Image": {}}},
                    {"name": "Fill", "components": {"Widget": {}, "Image": {"fillMethod": "radial360"}}}]}]})";
    std::string error;
    EXPECT_TRUE(lib->LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", level}},
                                    {{"templates/hud.json", templates}}, world, &error))
        << error;
    world.SetLibrary(lib);
    world.LoadLevelNow(1);
  }
  // The path must exist, since the object is used unchecked; tests that expect an object to be
  // gone call FindPath themselves.
  template <class T> T* Find(const std::string& path) { return world.FindPath(path)->GetComponent<T>(); }
};

TEST(CashCounterTest, ShowsPlainDigits) {
  Level l(R"({"objects": [{"name": "Hud", "components": {"Text": {}, "CashCounter": {"counter": "Hud"}}}]})");
  l.Find<CashCounter>("Hud")->CounterUpdate(12345);
  EXPECT_EQ(l.Find<Text>("Hud")->text, "12345");
  l.Find<CashCounter>("Hud")->CounterUpdate(-7);
  EXPECT_EQ(l.Find<Text>("Hud")->text, "-7");
}

// Not valid JSON until TimerLevel puts true or false in place of %REV%.
const char* kTimerLevel = R"({"objects": [
  {"name": "Machine", "components": {"Timer": {"deadline": 5, "onStart": true, "tm": "#RadialTimer",
      "positionOfTimer": "Machine/Top", "clr": [1, 0, 0], "isReverse": %REV%}},
   "children": [{"name": "Top", "position": [0, 2, 0]}]}]})";

std::string TimerLevel(bool reverse) {
  std::string s = kTimerLevel;
  // The 5 is the length of "%REV%". Were the marker missing, find would return npos and replace
  // would throw.
  s.replace(s.find("%REV%"), 5, reverse ? "true" : "false");
  return s;
}

TEST(TimerTest, RaisesOnTheFirstFrameThenEveryPeriodAndFillsEachPeriod) {
  for (bool reverse : {false, true}) {
    Level l(TimerLevel(reverse));
    Timer* t = l.Find<Timer>("Machine");
    int raised = 0;
    // Subscribed before the first tick, because with onStart the first raise comes in that very
    // frame.
    t->timerEvent.Subscribe([&] { ++raised; });
    std::vector<float> fills;
    l.world.Tick(0.1f);
    EXPECT_EQ(raised, 1) << "reverse " << reverse;
    ASSERT_TRUE(t->timer);
    EXPECT_TRUE(t->timer->ActiveSelf());
    EXPECT_EQ(t->timer->Parent(), l.world.FindPath("Machine/Top"));
    ASSERT_TRUE(t->filler);
    EXPECT_EQ(t->filler->color, (Color{1, 0, 0, 1}));
    for (int i = 0; i < 250; ++i) {  // 25 s: about five more periods
      l.world.Tick(0.1f);
      fills.push_back(t->filler->fillAmount);
    }
    // The run lasts 25.1 s in all, so raises are due near 0.1, 5.1, 10.1, 15.1, 20.1 and 25.1. The
    // last falls on the edge of the final frame, where float rounding decides, hence 5 or 6.
    EXPECT_GE(raised, 5);
    EXPECT_LE(raised, 6);
    float lo = 1, hi = 0;
    for (float f : fills) lo = std::min(lo, f), hi = std::max(hi, f);
    // One frame is 0.1 / 5 = 0.02 of a period, so some samples must land within 0.05 of each end.
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 0.95f);
    // Early in a period the fill is low (high when reversed).
    float early = fills[10];
    // Sample 10 is about 1.1 s into a period, so the fill is near 0.22, or 0.78 when reversed.
    EXPECT_EQ(early < 0.5f, !reverse) << early;
  }
}

TEST(TimerTest, AStoppedTimerHidesItsVisualAndAPeriodOfZeroDividesNothing) {
  Level l(TimerLevel(false));
  Timer* t = l.Find<Timer>("Machine");
  l.world.Tick(0.1f);
  t->timeIsAlive = false;
  l.world.Tick(0.1f);
  EXPECT_FALSE(t->timer->ActiveSelf());
  for (float period : {0.0f, -3.0f}) {
    Log::SetQuiet(true);
    t->deadline = period;
    t->timeIsAlive = true;
    int raised = 0;
    uint64_t id = t->timerEvent.Subscribe([&] { ++raised; });
    for (int i = 0; i < 10; ++i) l.world.Tick(0.1f);
    Log::SetQuiet(false);
    EXPECT_EQ(raised, 0);
    // A real division by a zero period would leave infinity or NaN here; the filler must read full
    // instead.
    EXPECT_FLOAT_EQ(t->filler->fillAmount, 1.0f);
    // The handler holds a reference to this pass's `raised`, so it must go before that variable
    // does.
    t->timerEvent.Unsubscribe(id);
  }
}

TEST(SquishAnimationTest, WorkTwiceStartsOneShakeAndIdleCalmsIt) {
  Level l(R"({"objects": [{"name": "Press", "components": {"SquishAnimation": {}}}]})");
  auto* s = l.Find<SquishAnimation>("Press");
  int before = l.world.Tweening().ActiveCount();
  s->Work();
  s->Work();
  // One tween more than before, although Work was called twice: the second call must not stack
  // another.
  EXPECT_EQ(l.world.Tweening().ActiveCount(), before + 1);  // the scale back to 1
  for (int i = 0; i < 10; ++i) l.world.Tick(0.02f);
  EXPECT_EQ(l.world.Tweening().ActiveCount(), before + 1);  // the endless shake
  bool moved = false;
  for (int i = 0; i < 20; ++i) {
    l.world.Tick(0.02f);
    // Sampled over 20 frames, as a shake may pass through its rest scale on any single one.
    moved = moved || l.world.FindPath("Press")->LocalScale() != Vector3::One();
  }
  EXPECT_TRUE(moved);
  s->Idle();
  // These 1.2 s give the calming time to finish; the scale must then be exactly one, not merely
  // close.
  for (int i = 0; i < 60; ++i) l.world.Tick(0.02f);
  EXPECT_EQ(l.world.FindPath("Press")->LocalScale(), Vector3::One());
  EXPECT_EQ(s->current, AnimationState::Idle);
}

TEST(DestroyAfterTimeTest, TheHolderGoesAfterItsLifetime) {
  Level l(R"({"objects": [{"name": "Puff", "components": {"DestroyAfterTime": {"lifetime": 1.5}}}]})");
  // 70 frames are 1.4 s, just short of the 1.5 s lifetime; ten more make 1.6 s, just past it.
  for (int i = 0; i < 70; ++i) l.world.Tick(0.02f);
  EXPECT_NE(l.world.FindPath("Puff"), nullptr);
  for (int i = 0; i < 10; ++i) l.world.Tick(0.02f);
  EXPECT_EQ(l.world.FindPath("Puff"), nullptr);
}

TEST(GodModeTest, TheFlagIsOnlyAvailableInDevelopmentBuilds) {
  Log::SetQuiet(true);
  Level l(R"({"objects": [{"name": "Services", "components": {"GodMode": {"isGodModeActive": true}}}]})");
  Log::SetQuiet(false);
  ASSERT_EQ(GodMode::instance(), l.Find<GodMode>("Services"));
  // The level asks for true, but the flag may hold only where the build allows it, so it must
  // equal kAvailable.
  EXPECT_EQ(GodMode::instance()->isGodModeActive, GodMode::kAvailable);
#ifdef NDEBUG
  EXPECT_FALSE(GodMode::kAvailable);
#else
  EXPECT_TRUE(GodMode::kAvailable);
#endif
}

TEST(GodModeTest, TheCallbackBenchCallsItsChoice) {
  std::vector<std::string> lines;
  Log::SetQuiet(true);
  Log::SetSink([&](LogLevel, const std::string& t) { lines.push_back(t); });
  ::Test t;
  // Three choices yield four lines, so at least one choice calls more than one callback.
  for (int n : {0, 2, 5}) {
    t.ChangeWork(n);
    t.Work();
  }
  // The sink writes to the local `lines`, so it is removed before the test returns.
  Log::SetSink(nullptr);
  Log::SetQuiet(false);
  EXPECT_EQ(lines, (std::vector<std::string>{"LEFT", "RIGHT", "LEFT", "RIGHT"}));
}

}  // namespace
