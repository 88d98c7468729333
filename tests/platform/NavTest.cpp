// Navigation: the baked mesh, agents walking round obstacles, stopping, repeatability, queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {

constexpr float kStep = 0.02f;

// A wall across the middle of a 20 x 20 floor whose top is at y = 0; agents start on one side
// and are sent to the other.
const Vector3 kWallCentre{0, 1, 0};
const Vector3 kWallSize{10, 2, 1};
const Vector3 kStart{0, 0, -5};
const Vector3 kGoal{0, 0, 5};

bool InsideWall(Vector3 p, float margin) {
  return std::fabs(p.x - kWallCentre.x) < kWallSize.x / 2 + margin &&
         std::fabs(p.z - kWallCentre.z) < kWallSize.z / 2 + margin;
}

float PathLength(const std::vector<Vector3>& corners) {
  float total = 0;
  for (size_t i = 1; i < corners.size(); ++i) total += Distance(corners[i - 1], corners[i]);
  return total;
}

Object* MakeFloor(World& w, Vector3 centre, Vector3 size) {
  Object* o = w.CreateObject("Floor");
  o->localPosition = centre;
  o->AddComponent<NavFloor>()->size = size;
  return o;
}

Object* MakeWall(World& w, bool active = true) {
  Object* o = w.CreateObject("Wall");
  o->localPosition = kWallCentre;
  o->AddComponent<NavObstacle>()->size = kWallSize;
  o->SetActive(active);
  return o;
}

void MakeShop(World& w, bool wall = true) {
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  if (wall) MakeWall(w);
  w.Nav().Bake(w.Roots());
}

NavAgent* MakeAgent(World& w, const std::string& name, Vector3 at) {
  Object* o = w.CreateObject(name);
  o->localPosition = at;
  return o->AddComponent<NavAgent>();
}

// Ticks until the agent is within `near` of `goal` or the time runs out; returns the ticks taken
// (-1 when it never got there). `each` sees every step.
template <class F>
int WalkUntil(World& w, NavAgent* a, Vector3 goal, float near, float seconds, F&& each) {
  int ticks = static_cast<int>(seconds / kStep);
  for (int i = 0; i < ticks; ++i) {
    w.Tick(kStep);
    each(a->GetObject().Position());
    if (Distance(a->GetObject().Position(), goal) < near) return i + 1;
  }
  return -1;
}

int WalkUntil(World& w, NavAgent* a, Vector3 goal, float near, float seconds) {
  return WalkUntil(w, a, goal, near, seconds, [](Vector3) {});
}

void TickFor(World& w, float seconds) {
  for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) w.Tick(kStep);
}

TEST(NavTest, AgentWalksAroundTheWallToThePointBehindIt) {
  World w;
  MakeShop(w);
  ASSERT_TRUE(w.Nav().HasMesh());
  NavAgent* a = MakeAgent(w, "Client", kStart);
  ASSERT_TRUE(a->SetDestination(kGoal));
  EXPECT_EQ(a->Destination(), kGoal);

  float widest = 0;
  bool facedTheWay = false;
  int ticks = WalkUntil(w, a, kGoal, 0.3f, 20, [&](Vector3 p) {
    EXPECT_FALSE(InsideWall(p, 0.35f)) << "at " << p.x << ", " << p.z;
    EXPECT_NEAR(p.y, 0, 1e-4f);  // exactly on the floor's top face
    widest = std::max(widest, std::fabs(p.x));
    Vector3 v = a->Velocity();
    v.y = 0;
    if (v.Length() > 3) facedTheWay |= Dot(a->GetObject().Forward(), v.Normalized()) > 0.95f;
  });
  ASSERT_GT(ticks, 0) << "never arrived";
  EXPECT_GT(widest, kWallSize.x / 2);  // it went round the end of the wall, not through it
  EXPECT_TRUE(facedTheWay);
  // Straight there would take 10 / 3.5 s; round the wall takes longer, but not absurdly so.
  EXPECT_GT(ticks * kStep, 10 / 3.5f);
  EXPECT_LT(ticks * kStep, 8.0f);
}

TEST(NavTest, PathIsPlannedByTheNextStepAndRemainingDistanceShrinks) {
  World w;
  MakeShop(w);
  NavAgent* a = MakeAgent(w, "Worker", kStart);
  EXPECT_EQ(a->RemainingDistance(), 0);  // no destination yet
  a->SetDestination(kGoal);
  EXPECT_TRUE(a->PathPending());
  EXPECT_FALSE(a->HasPath());
  w.Tick(kStep);
  EXPECT_FALSE(a->PathPending());
  EXPECT_TRUE(a->HasPath());

  std::vector<Vector3> corners;
  ASSERT_TRUE(w.Nav().FindPath(kStart, kGoal, &corners));
  float planned = PathLength(corners);
  EXPECT_GT(planned, 10.5f);  // round the wall
  EXPECT_NEAR(a->RemainingDistance(), planned, 0.3f);

  float last = a->RemainingDistance();
  for (int half = 0; half < 40 && last > 0.3f; ++half) {
    TickFor(w, 0.5f);
    float now = a->RemainingDistance();
    EXPECT_LT(now, last) << "after " << (half + 1) * 0.5f << " s";
    last = now;
  }
  EXPECT_LT(last, 0.3f);
}

TEST(NavTest, StopHaltsTheAgentAndResumeFinishesTheWalk) {
  World w;
  MakeShop(w, false);
  NavAgent* a = MakeAgent(w, "Client", kStart);
  a->SetDestination(kGoal);
  TickFor(w, 1);
  ASSERT_GT(a->Velocity().Length(), 3);
  a->Stop();
  EXPECT_TRUE(a->IsStopped());
  TickFor(w, 1);  // time to brake
  Vector3 halted = a->GetObject().Position();
  TickFor(w, 1);
  EXPECT_LT(Distance(a->GetObject().Position(), halted), 1e-4f);
  EXPECT_LT(a->Velocity().Length(), 1e-3f);
  EXPECT_GT(Distance(halted, kGoal), 3);
  EXPECT_TRUE(a->HasPath());  // a stopped agent keeps its way

  a->Resume();
  EXPECT_FALSE(a->IsStopped());
  EXPECT_GT(WalkUntil(w, a, kGoal, 0.2f, 10), 0);
}

TEST(NavTest, StoppingDistanceBrakesShortOfTheDestination) {
  struct Case { float stoppingDistance, least, most; };
  for (Case c : {Case{0, 0, 0.05f}, Case{1.5f, 1.3f, 1.55f}}) {
    World w;
    MakeShop(w, false);
    NavAgent* a = MakeAgent(w, "Worker", kStart);
    a->stoppingDistance = c.stoppingDistance;
    a->SetDestination(kGoal);
    TickFor(w, 8);
    float left = Distance(a->GetObject().Position(), kGoal);
    EXPECT_GE(left, c.least) << "stopping distance " << c.stoppingDistance;
    EXPECT_LE(left, c.most) << "stopping distance " << c.stoppingDistance;
    EXPECT_LT(a->Velocity().Length(), 0.05f);
  }
}

// Two agents that must pass each other on the same side of the wall.
std::vector<Vector3> CrossingRun() {
  World w;
  MakeShop(w);
  NavAgent* a = MakeAgent(w, "A", {-3, 0, -5});
  NavAgent* b = MakeAgent(w, "B", {-3, 0, 5});
  a->SetDestination({-2, 0, 5});
  b->SetDestination({-2, 0, -5});
  std::vector<Vector3> track;
  float closest = 1e9f;
  for (int i = 0; i < 600; ++i) {
    w.Tick(kStep);
    Vector3 pa = a->GetObject().Position(), pb = b->GetObject().Position();
    track.push_back(pa);
    track.push_back(pb);
    closest = std::min(closest, Distance(pa, pb));
  }
  EXPECT_LT(Distance(a->GetObject().Position(), {-2, 0, 5}), 0.3f);
  EXPECT_LT(Distance(b->GetObject().Position(), {-2, 0, -5}), 0.3f);
  EXPECT_GT(closest, 0.5f);  // they passed, not through each other
  return track;
}

TEST(NavTest, RunsWithTheSameInputsRepeatExactly) {
  std::vector<Vector3> first = CrossingRun();
  std::vector<Vector3> second = CrossingRun();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "sample " << i;
}

TEST(NavTest, WithoutAFloorNothingIsBuiltAndAgentsStandStill) {
  World w;
  MakeWall(w);
  std::vector<std::string> warnings;
  Log::SetSink([&](LogLevel level, const std::string& text) {
    if (level == LogLevel::Warning) warnings.push_back(text);
  });
  w.Nav().Bake(w.Roots());
  EXPECT_TRUE(warnings.empty());  // nobody to walk: no floor is needed (the boot level)
  NavAgent* a = MakeAgent(w, "Client", kStart);
  w.Nav().Bake(w.Roots());
  Log::SetSink(nullptr);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_FALSE(w.Nav().HasMesh());

  EXPECT_FALSE(a->SetDestination(kGoal));
  TickFor(w, 1);
  EXPECT_EQ(a->GetObject().Position(), kStart);
  EXPECT_FALSE(a->HasPath());
  EXPECT_FALSE(a->OnNavMesh());
  EXPECT_FALSE(w.Nav().SamplePosition(kStart, 5, nullptr));
  EXPECT_FALSE(w.Nav().FindPath(kStart, kGoal, nullptr));
}

TEST(NavTest, AgentsEnabledBeforeTheBakeJoinTheMeshWithTheirDestinations) {
  World w;
  NavAgent* a = MakeAgent(w, "Worker", kStart);
  EXPECT_FALSE(a->SetDestination(kGoal));  // no mesh yet, but remembered
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  w.Nav().Bake(w.Roots());
  EXPECT_TRUE(a->OnNavMesh());
  EXPECT_GT(WalkUntil(w, a, kGoal, 0.2f, 6), 0);
}

TEST(NavTest, ObstacleShownAfterTheBakeIsCarvedAtTheNextStep) {
  World w;
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  Object* wall = MakeWall(w, false);
  w.Nav().Bake(w.Roots());
  std::vector<Vector3> corners;
  ASSERT_TRUE(w.Nav().FindPath(kStart, kGoal, &corners));
  EXPECT_NEAR(PathLength(corners), 10, 0.1f);

  NavAgent* a = MakeAgent(w, "Client", kStart);
  a->SetDestination(kGoal);
  wall->SetActive(true);
  int ticks = WalkUntil(w, a, kGoal, 0.3f, 20, [&](Vector3 p) { EXPECT_FALSE(InsideWall(p, 0.2f)); });
  EXPECT_GT(ticks, 0);
  ASSERT_TRUE(w.Nav().FindPath(kStart, kGoal, &corners));
  EXPECT_GT(PathLength(corners), 10.5f);
  for (Vector3 c : corners) EXPECT_FALSE(InsideWall(c, 0.2f));
}

TEST(NavTest, SamplePositionAndFindPathStayOnTheWalkableFloor) {
  World w;
  MakeShop(w);
  MakeFloor(w, {40, -0.05f, 0}, {6, 0.1f, 6});  // an island nobody can walk to
  w.Nav().Bake(w.Roots());

  Vector3 out;
  ASSERT_TRUE(w.Nav().SamplePosition({1, 0, 0.2f}, 2, &out));  // inside the wall
  EXPECT_FALSE(InsideWall(out, 0.2f));
  EXPECT_NEAR(out.x, 1, 0.1f);
  EXPECT_NEAR(out.y, 0, 1e-4f);
  EXPECT_FALSE(w.Nav().SamplePosition({0, 0, 0}, 0.3f, &out));  // wall centre, too far from floor
  EXPECT_FALSE(w.Nav().SamplePosition({25, 0, 0}, 1, &out));     // off every floor
  ASSERT_TRUE(w.Nav().SamplePosition({40, 0, 0}, 1, &out));
  EXPECT_NEAR(out.x, 40, 1e-3f);

  std::vector<Vector3> corners;
  EXPECT_FALSE(w.Nav().FindPath(kStart, {40, 0, 0}, &corners));
  ASSERT_TRUE(w.Nav().FindPath(kStart, kGoal, &corners));
  ASSERT_GE(corners.size(), 3u);
  EXPECT_LT(Distance(corners.front(), kStart), 0.05f);
  EXPECT_LT(Distance(corners.back(), kGoal), 0.05f);
}

TEST(NavTest, WarpPlacesTheAgentAndMovingTheObjectKeepsItsWay) {
  World w;
  MakeShop(w);
  NavAgent* a = MakeAgent(w, "Worker", kStart);
  a->SetDestination(kGoal);
  TickFor(w, 0.5f);
  a->Warp({-8, 0, -8});
  EXPECT_EQ(a->GetObject().Position(), Vector3(-8, 0, -8));
  EXPECT_FALSE(a->HasPath());
  TickFor(w, 1);
  EXPECT_LT(Distance(a->GetObject().Position(), {-8, 0, -8}), 1e-4f);

  // Put somewhere else by game code, the agent carries on from there to its destination.
  a->SetDestination(kGoal);
  TickFor(w, 0.5f);
  a->GetObject().SetPosition({8, 0, -5});
  w.Tick(kStep);
  EXPECT_LT(Distance(a->GetObject().Position(), {8, 0, -5}), 0.2f);
  EXPECT_GT(WalkUntil(w, a, kGoal, 0.3f, 10, [&](Vector3 p) { EXPECT_FALSE(InsideWall(p, 0.2f)); }), 0);
}

TEST(NavTest, DisabledAgentStandsAndDestroyedAgentLeavesTheCrowd) {
  World w;
  MakeShop(w, false);
  NavAgent* a = MakeAgent(w, "A", kStart);
  NavAgent* b = MakeAgent(w, "B", {2, 0, -5});
  a->SetDestination(kGoal);
  b->SetDestination({2, 0, 5});
  TickFor(w, 0.5f);
  EXPECT_TRUE(w.Physics().IsMover(&a->GetObject()));  // so its colliders meet trigger volumes
  a->SetEnabled(false);
  EXPECT_FALSE(w.Physics().IsMover(&a->GetObject()));
  Vector3 held = a->GetObject().Position();
  TickFor(w, 1);
  EXPECT_EQ(a->GetObject().Position(), held);
  EXPECT_FALSE(a->OnNavMesh());
  w.Destroy(&b->GetObject());
  w.Tick(kStep);
  a->SetEnabled(true);  // back on the mesh, its destination still in mind
  EXPECT_GT(WalkUntil(w, a, kGoal, 0.2f, 6), 0);
}

TEST(NavTest, LevelDataBuildsTheMeshAndTheAgentsFields) {
  RegisterNavComponents();
  World w;
  auto lib = std::make_shared<LevelLibrary>();
  std::string error;
  ASSERT_TRUE(lib->LoadFromMemory(
      {{"boot.json", R"({"objects": []})"},
       {"level1.json", R"({"objects": [
         {"name": "Floor", "position": [0, -0.05, 0], "components": {"NavFloor": {"size": [20, 0.1, 20]}}},
         {"name": "Wall", "position": [0, 1, 0], "components": {"NavObstacle": {"size": [10, 2, 1]}}},
         {"name": "Client", "position": [0, 0, -5], "components": {"NavAgent": {
           "speed": 5, "acceleration": 20, "radius": 0.3, "height": 1.8, "angularSpeed": 720,
           "stoppingDistance": 0.5}}}]})"}},
      {}, w, &error))
      << error;
  w.SetLibrary(lib);
  w.LoadLevelNow(1);
  EXPECT_TRUE(w.Nav().HasMesh());
  NavAgent* a = w.Find("Client")->GetComponent<NavAgent>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->speed, 5);
  EXPECT_EQ(a->acceleration, 20);
  EXPECT_FLOAT_EQ(a->radius, 0.3f);
  EXPECT_FLOAT_EQ(a->height, 1.8f);
  EXPECT_EQ(a->angularSpeed, 720);
  EXPECT_EQ(a->stoppingDistance, 0.5f);
  EXPECT_TRUE(a->OnNavMesh());
  std::vector<Vector3> corners;
  ASSERT_TRUE(w.Nav().FindPath(kStart, kGoal, &corners));
  EXPECT_GT(PathLength(corners), 10.5f);  // the wall from the level data is carved
}

// A crowd far bigger than a shop's, on a wide floor: three rows of walkers, each sent straight
// across along its own lane, the rows stopping one behind the other. Some join before the
// bake, the rest after it, some of those once the first have been walking a while.
TEST(NavTest, MoreAgentsThanTheCrowdFirstHoldsAllWalkToTheirDestinations) {
  struct Case { const char* name; int beforeBake, afterBake, late; };
  for (Case c : {Case{"all before the bake", 90, 0, 0}, Case{"one by one after it", 0, 90, 0},
                 Case{"more while walking", 10, 15, 65}}) {
    SCOPED_TRACE(c.name);
    World w;
    std::vector<std::string> warnings;
    Log::SetSink([&](LogLevel level, const std::string& text) {
      if (level != LogLevel::Info) warnings.push_back(text);
    });
    std::vector<NavAgent*> agents;
    std::vector<Vector3> goals;
    auto add = [&](int n) {
      for (int k = 0; k < n; ++k) {
        int i = static_cast<int>(agents.size());
        float x = -23.2f + static_cast<float>(i % 30) * 1.6f;
        float row = static_cast<float>(i / 30) * 3.0f;
        agents.push_back(MakeAgent(w, "Walker" + std::to_string(i), {x, 0, -20.0f - row}));
        goals.push_back({x, 0, 25.0f - row});
        agents.back()->SetDestination(goals.back());
      }
    };
    add(c.beforeBake);
    MakeFloor(w, {0, -0.05f, 0}, {60, 0.1f, 60});
    w.Nav().Bake(w.Roots());
    add(c.afterBake);
    if (c.late > 0) {
      TickFor(w, 2);
      std::vector<Vector3> before;
      for (NavAgent* a : agents) before.push_back(a->GetObject().Position());
      add(c.late);
      w.Tick(kStep);
      // Those already walking carried on from where they stood, without breaking their stride.
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_LT(Distance(agents[i]->GetObject().Position(), before[i]), 3.5f * kStep + 1e-3f) << i;
        EXPECT_GT(agents[i]->Velocity().Length(), 3.3f) << i;
        EXPECT_TRUE(agents[i]->HasPath()) << i;
      }
    }
    TickFor(w, 25);
    Log::SetSink(nullptr);
    for (size_t i = 0; i < agents.size(); ++i) {
      EXPECT_TRUE(agents[i]->OnNavMesh()) << i;
      EXPECT_LT(Distance(agents[i]->GetObject().Position(), goals[i]), 0.3f) << i;
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
}

// Past the largest crowd there is, one more agent stands still and says why.
TEST(NavTest, AnAgentBeyondTheLargestCrowdStandsStillWithAWarning) {
  World w;
  MakeShop(w, false);
  std::vector<std::string> warnings;
  Log::SetSink([&](LogLevel level, const std::string& text) {
    if (level != LogLevel::Info) warnings.push_back(text);
  });
  std::vector<NavAgent*> agents;
  for (int i = 0; i <= 4096; ++i)
    agents.push_back(MakeAgent(w, "A" + std::to_string(i),
                               {-9.5f + static_cast<float>(i % 64) * 0.3f, 0, -9.5f + static_cast<float>(i / 64) * 0.3f}));
  Log::SetSink(nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(agents[static_cast<size_t>(i)]->OnNavMesh()) << i;
  EXPECT_FALSE(agents.back()->OnNavMesh());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("the crowd is full; " + agents.back()->GetObject().Path()), std::string::npos)
      << warnings[0];
}

// An agent standing still is held where the mesh has it: a nudge below what counts as being
// moved, to the agent or to what it hangs from, is put right at the next step.
TEST(NavTest, AStandingAgentIsHeldOnItsSpot) {
  for (bool nudgeParent : {false, true}) {
    SCOPED_TRACE(nudgeParent ? "parent nudged" : "agent nudged");
    World w;
    MakeShop(w);
    Object* holder = w.CreateObject("Clients");
    NavAgent* a = MakeAgent(w, "Client", kStart);
    a->GetObject().SetParent(holder);
    TickFor(w, 0.5f);
    const Vector3 spot = a->GetObject().Position();
    TickFor(w, 0.5f);
    ASSERT_EQ(a->GetObject().Position(), spot);
    Object& nudged = nudgeParent ? *holder : a->GetObject();
    nudged.localPosition = nudged.localPosition + Vector3{2e-4f, 0, 0};
    w.Tick(kStep);
    EXPECT_LT(Distance(a->GetObject().Position(), spot), 1e-5f);
    TickFor(w, 0.5f);
    EXPECT_LT(Distance(a->GetObject().Position(), spot), 1e-5f);
  }
}

}  // namespace
