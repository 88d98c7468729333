// The object model and the frame: lifecycle order, deferred destruction, handles, sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/World.h"

namespace {

// Shared by every Probe in the program, so the entries of several probes stand in the order they
// happened. It outlives a test and has to be emptied between them.
std::vector<std::string> g_log;

// Writes one entry per callback, its id and the event's name. The id is read at the time of the
// call, so what AddComponent() triggers is logged as "p" even when the test renames the probe
// right after.
class Probe : public ComponentOf<Probe> {
 public:
  static constexpr const char* kTypeName = "Probe";
  std::string id = "p";
  void OnCreate() override { g_log.push_back(id + ".create"); }
  void OnEnable() override { g_log.push_back(id + ".enable"); }
  void OnStart() override { g_log.push_back(id + ".start"); }
  void OnPhysicsStep() override { g_log.push_back(id + ".physics"); }
  void OnFrame() override { g_log.push_back(id + ".frame"); }
  void OnAfterFrame() override { g_log.push_back(id + ".after"); }
  void OnDisable() override { g_log.push_back(id + ".disable"); }
  void OnDestroy() override { g_log.push_back(id + ".destroy"); }
};

// Counts how often its timed sequence gets past each wait.
class Waiter : public ComponentOf<Waiter> {
 public:
  static constexpr const char* kTypeName = "Waiter";
  int reached = 0;
  float wait = 1.0f;
  // Reads the wait time anew at each pause. Calling Run() just makes the sequence; StartSequence()
  // hands it to the component, whose state then decides whether it goes on.
  Sequence Run() {
    co_await Wait(wait);
    ++reached;
    co_await Wait(wait);
    ++reached;
  }
};

class WorldTest : public ::testing::Test {
 protected:
  // Without this, entries from the test before would end up in the first comparison.
  void SetUp() override { g_log.clear(); }
  World world;
};

TEST_F(WorldTest, LifecycleRunsInTheDocumentedOrder) {
  Object* o = world.CreateObject("a");
  auto* p = o->AddComponent<Probe>();
  // Creation and enabling happen inside AddComponent(), while the start waits for the first tick.
  EXPECT_EQ(g_log, (std::vector<std::string>{"p.create", "p.enable"}));
  g_log.clear();
  // One tick of 0.02 s holds exactly one physics step, so each entry appears once.
  world.Tick(0.02f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"p.start", "p.physics", "p.frame", "p.after"}));
  g_log.clear();
  o->SetActive(false);
  world.Tick(0.02f);  // an inactive object gets no callbacks
  o->SetActive(true);
  EXPECT_EQ(g_log, (std::vector<std::string>{"p.disable", "p.enable"}));
  g_log.clear();
  p->SetEnabled(false);
  world.Destroy(o);
  world.Tick(0.02f);
  // Disabled by hand before it is destroyed, so destruction adds no second disable.
  EXPECT_EQ(g_log, (std::vector<std::string>{"p.disable", "p.destroy"}));
}

TEST_F(WorldTest, PhysicsStepsFollowScaledTime) {
  Object* o = world.CreateObject("a");
  o->AddComponent<Probe>();
  world.Tick(0.1f);  // five steps of 0.02 s
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "p.physics"), 5);
  g_log.clear();
  // At scale zero no game time passes, so there is nothing to step physics through. Frames still
  // run, which lets code that works outside game time go on.
  world.SetTimeScale(0);
  world.Tick(0.1f);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "p.physics"), 0);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "p.frame"), 1);
  EXPECT_FLOAT_EQ(world.DeltaTime(), 0.0f);
}

TEST_F(WorldTest, DestructionWaitsForTheEndOfTheFrameAndHandlesGoEmpty) {
  Object* parent = world.CreateObject("parent");
  Object* child = world.CreateObject("child", parent);
  auto* probe = child->AddComponent<Probe>();
  Ref<Object> ref(child);
  Ref<Probe> pref(probe);
  // Destroying a parent marks its children too, and the handles stay full until the tick that
  // removes them.
  world.Destroy(parent);
  // Still there until the frame ends: the children still count.
  EXPECT_EQ(parent->ChildCount(), 1);
  EXPECT_TRUE(ref);
  EXPECT_TRUE(child->IsDestroying());
  world.Tick(0.02f);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(pref);
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_EQ(world.LiveObjectCount(), 0u);
  // A new object taking the old slot does not revive the stale handle.
  Object* again = world.CreateObject("again");
  EXPECT_FALSE(ref);
  EXPECT_TRUE(Ref<Object>(again));
}

TEST_F(WorldTest, DelayedDestroyHappensInGameTime) {
  Object* o = world.CreateObject("a");
  Ref<Object> ref(o);
  world.Destroy(o, 0.26f);
  for (int i = 0; i < 12; ++i) world.Tick(0.02f);  // 0.24 s
  // After 12 ticks, 0.24 s have passed and 0.26 s are not yet up. The 13th tick lands right on the
  // limit, where float sums can fall to either side, so two ticks go by before the next check.
  EXPECT_TRUE(ref);
  world.Tick(0.02f);
  world.Tick(0.02f);
  EXPECT_FALSE(ref);
}

TEST_F(WorldTest, WaitsRunInGameTimeAndStallAtTimeScaleZero) {
  auto* w = world.CreateObject("w")->AddComponent<Waiter>();
  w->StartSequence(w->Run());
  // 49 ticks make 0.98 s, just short of the 1 s wait, and the 50th completes it.
  for (int i = 0; i < 49; ++i) world.Tick(0.02f);
  EXPECT_EQ(w->reached, 0);
  world.Tick(0.02f);
  EXPECT_EQ(w->reached, 1);
  world.SetTimeScale(0);
  // Four seconds of ticks at scale zero add nothing to the second wait, which afterwards still
  // needs its full 50 ticks.
  for (int i = 0; i < 200; ++i) world.Tick(0.02f);
  EXPECT_EQ(w->reached, 1);
  world.SetTimeScale(1);
  for (int i = 0; i < 50; ++i) world.Tick(0.02f);
  EXPECT_EQ(w->reached, 2);
}

TEST_F(WorldTest, SequencesStopWithTheirComponent) {
  struct Case {
    const char* name;
    void (*stop)(World&, Waiter*);
  };
  const Case cases[] = {
      {"disabled", [](World&, Waiter* w) { w->SetEnabled(false); }},
      {"object hidden", [](World&, Waiter* w) { w->GetObject().SetActive(false); }},
      {"destroyed", [](World& wd, Waiter* w) { wd.Destroy(w->object()); }},
      {"stopped", [](World&, Waiter* w) { w->StopAllSequences(); }},
  };
  for (const Case& c : cases) {
    World local;
    auto* w = local.CreateObject("w")->AddComponent<Waiter>();
    w->StartSequence(w->Run());
    // One of the cases destroys the component, after which the plain pointer must not be used. The
    // handle goes empty and tells.
    Ref<Waiter> ref(w);
    c.stop(local, w);
    // 60 ticks are 1.2 s, past the first wait of 1 s, so a sequence still alive would have
    // counted.
    for (int i = 0; i < 60; ++i) local.Tick(0.02f);
    if (ref) {
      EXPECT_EQ(ref->reached, 0) << c.name;
      // Enabling again does not bring the old sequence back.
      ref->SetEnabled(true);
      ref->GetObject().SetActive(true);
      for (int i = 0; i < 60; ++i) local.Tick(0.02f);
      EXPECT_EQ(ref->reached, 0) << c.name;
    }
  }
}

class SelfStopper : public ComponentOf<SelfStopper> {
 public:
  static constexpr const char* kTypeName = "SelfStopper";
  int after = 0;
  Sequence Run() {
    co_await Wait(0.1f);
    // The running step must be allowed to go on to its next wait, so the sequence cannot be torn
    // down inside this call. The count after it shows that the step finished.
    GetObject().SetActive(false);  // stops this very sequence while it runs
    ++after;
    co_await Wait(0.1f);
    ++after;
  }
};

TEST_F(WorldTest, ASequenceThatStopsItselfFinishesItsStepAndNoMore) {
  auto* s = world.CreateObject("s")->AddComponent<SelfStopper>();
  s->StartSequence(s->Run());
  // 0.6 s is enough for both waits of 0.1 s, so a count of 1 means stopped and not merely slow.
  for (int i = 0; i < 30; ++i) world.Tick(0.02f);
  EXPECT_EQ(s->after, 1);
}

TEST_F(WorldTest, ReparentingKeepsTheWorldPose) {
  Object* a = world.CreateObject("a");
  a->SetLocalPosition({1, 2, 3});
  a->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  a->SetLocalScale({2, 2, 2});
  Object* b = world.CreateObject("b");
  b->SetLocalPosition({5, 0, 0});
  // The local values are worked out anew: under a parent scaled by 2, the local scale becomes 0.5,
  // so the world scale stays 1.
  b->SetParent(a, true);
  EXPECT_NEAR(b->Position().x, 5, 1e-4);
  EXPECT_NEAR(b->Position().z, 0, 1e-4);
  EXPECT_NEAR(b->LossyScale().x, 1, 1e-4);
  // With false the local values stay as they are, so the object may jump in the world.
  b->SetParent(nullptr, false);
  EXPECT_EQ(world.Roots().size(), 2u);
  // A parent cannot become its own descendant's child.
  a->SetParent(b);
  // Refused, since it would close a circle and a walk up the parents would never end. The earlier
  // link stays in place.
  b->SetParent(a);
  EXPECT_EQ(a->Parent(), b);
  EXPECT_EQ(b->Parent(), nullptr);
}

TEST_F(WorldTest, HidingAParentDisablesEveryComponentBelow) {
  Object* a = world.CreateObject("a");
  Object* b = world.CreateObject("b", a);
  auto* p = b->AddComponent<Probe>();
  p->id = "b";
  g_log.clear();
  a->SetActive(false);
  EXPECT_FALSE(b->ActiveInHierarchy());
  EXPECT_EQ(g_log, (std::vector<std::string>{"b.disable"}));
  b->SetActive(false);
  a->SetActive(true);  // b stays hidden by its own flag
  // Still the one entry from before: b was already disabled through its parent, so neither its own
  // flag nor the parent's return causes a callback.
  EXPECT_EQ(g_log.size(), 1u);
  // Find() passes over objects that are not active, even though b still exists.
  EXPECT_EQ(world.Find("b"), nullptr);
}

}  // namespace

namespace {
TEST(WorldHierarchyTest, AHiddenGrandchildOfABuiltTreeStaysHidden) {
  World w;
  // NewObject() makes objects that are not yet part of the running world. The tree is put together
  // first, and Enter() on its top brings in everything below.
  Object* a = w.NewObject();
  a->name = "a";
  Object* b = w.NewObject();
  b->name = "b";
  Object* c = w.NewObject();
  c->name = "c";
  b->SetParent(a, false);
  c->SetParent(b, false);
  // Set before the tree enters, so entering has to respect each object's own flag and not switch
  // on all it finds, two levels down included.
  c->SetActive(false);
  w.Enter(a);
  EXPECT_TRUE(b->ActiveInHierarchy());
  EXPECT_FALSE(c->ActiveInHierarchy());
  EXPECT_EQ(w.Find("c"), nullptr);
}
}  // namespace

namespace {
// Lookups by type answer for the concrete type, for its bases and for a second base that is not
// a component at all; the answers stay right when the same types are asked again.
struct Payable {
  // Has nothing to do with components. The value gives the test something to read through a
  // pointer of this type.
  virtual ~Payable() = default;
  int owed = 7;
};
class Stand : public Component {};
// Names Stand as its component base, so it can be found as either. Payable comes second and so
// lies at another address inside the object.
class FruitStand : public ComponentOf<FruitStand, Stand>, public Payable {
 public:
  static constexpr const char* kTypeName = "FruitStand";
};

TEST(WorldLookupTest, ComponentsAreFoundByTheirTypeTheirBaseAndASecondBase) {
  World w;
  Object* root = w.CreateObject("root");
  Object* child = w.CreateObject("child", root);
  Probe* probe = root->AddComponent<Probe>();
  FruitStand* stand = child->AddComponent<FruitStand>();
  // The second pass asks the same questions again, so an answer remembered from the first, misses
  // included, has to be right too.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(root->GetComponent<Probe>(), probe);
    EXPECT_EQ(root->GetComponent<FruitStand>(), nullptr);
    EXPECT_EQ(child->GetComponent<Stand>(), stand);
    Payable* payable = child->GetComponent<Payable>();
    ASSERT_NE(payable, nullptr);
    // The cast moves the pointer to the Payable part. A lookup that merely relabelled the
    // component's address would fail here and read a wrong value for owed.
    EXPECT_EQ(payable, static_cast<Payable*>(stand));
    EXPECT_EQ(payable->owed, 7);
    EXPECT_EQ(root->GetComponentInChildren<Payable>(), payable);
    EXPECT_EQ(root->GetComponent<Payable>(), nullptr);
    // Asked for the common base, the world returns the probe and the stand, one each from the two
    // objects.
    EXPECT_EQ(w.FindComponents<Component>().size(), 2u);
    EXPECT_EQ(child->GetComponentInParent<Probe>(), probe);
  }
}
}  // namespace
