// Navigation: the baked mesh, agents walking round obstacles, stopping, repeatability, queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Whether p comes within `margin` of the wall's footprint: a round body going past a corner keeps
// its distance from the corner itself, so the grown footprint has round corners.
bool InsideWall(Vector3 p, float margin) {
  const float dx = std::max(0.0f, std::fabs(p.x - kWallCentre.x) - kWallSize.x / 2);
  const float dz = std::max(0.0f, std::fabs(p.z - kWallCentre.z) - kWallSize.z / 2);
  return dx * dx + dz * dz < margin * margin;
}

float PathLength(const std::vector<Vector3>& corners) {
  float total = 0;
  for (size_t i = 1; i < corners.size(); ++i) total += Distance(corners[i - 1], corners[i]);
  return total;
}

Object* MakeFloor(World& w, Vector3 centre, Vector3 size) {
  Object* o = w.CreateObject("Floor");
  o->SetLocalPosition(centre);
  o->AddComponent<NavFloor>()->size = size;
  return o;
}

Object* MakeWall(World& w, bool active = true) {
  Object* o = w.CreateObject("Wall");
  o->SetLocalPosition(kWallCentre);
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
  o->SetLocalPosition(at);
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
    nudged.SetLocalPosition(nudged.LocalPosition() + Vector3{2e-4f, 0, 0});
    w.Tick(kStep);
    EXPECT_LT(Distance(a->GetObject().Position(), spot), 1e-5f);
    TickFor(w, 0.5f);
    EXPECT_LT(Distance(a->GetObject().Position(), spot), 1e-5f);
  }
}

// ---- parking: agents standing at the end of their way ---------------------------------------

// Sends the agent to `goal` and ticks until it has stood there long enough to be parked.
void ArriveAndPark(World& w, NavAgent* a, Vector3 goal) {
  a->SetDestination(goal);
  for (int i = 0; i < 1000 && !a->Parked(); ++i) w.Tick(kStep);
  ASSERT_TRUE(a->Parked()) << a->GetObject().name << " never parked";
}

// What game code can see of an agent in one step.
struct Seen {
  Vector3 position, velocity;
  float remaining;
  bool hasPath, pending, onMesh;
  bool operator==(const Seen& o) const {
    // Bit for bit: parking must not move anyone by a rounding error either.
    return std::memcmp(&position, &o.position, sizeof position) == 0 &&
           std::memcmp(&velocity, &o.velocity, sizeof velocity) == 0 &&
           std::memcmp(&remaining, &o.remaining, sizeof remaining) == 0 && hasPath == o.hasPath &&
           pending == o.pending && onMesh == o.onMesh;
  }
};

// A busy little shop, played the same way with parking on or off: clients walk to a row of
// places close together and stand there stopped (as the game's clients do), a loner stands far
// off, plain agents stand at their ends without being stopped; a walker barges through the row
// and is put right on top of a standing client; some get new places, new speeds or radii, are
// warped or moved by game code; a building comes and goes (rebakes) and a rush of newcomers
// makes the crowd grow while many stand parked.
struct ShopDay {
  int parkedSteps = 0;   // agent-steps spent parked
  int shovedParked = 0;  // times a parked agent was moved off its spot by the crowd
  int mostLeftOut = 0;   // the most agents one step left out of the crowd's work
  int mostLeftOutIdle = 0;  // of those, the most that were not parked but stood with no destination
  std::vector<std::vector<Seen>> trace;
};

// The game's clients stop on their place and walk again once they are off it.
void StopOnThePlace(NavAgent* a, Vector3 place) {
  if (Distance(a->GetObject().Position(), place) < 0.2f) {
    a->SetSpeed(0);
    a->Stop();
  } else {
    a->Resume();
    a->SetSpeed(2.6f);
  }
}

// One step of a recorded day: what every walker shows after it, and whether a parked one was
// moved off the spot it stood on before.
template <class Walker>
void StepAndRecord(World& w, const std::vector<Walker>& all, std::vector<Vector3>& spots, ShopDay& day) {
  spots.resize(all.size());
  std::vector<bool> wasParked;
  for (const Walker& c : all) wasParked.push_back(c.agent->Parked());
  w.Tick(kStep);
  day.mostLeftOut = std::max(day.mostLeftOut, w.Nav().LeftOutLastStep());
  const int parkedBefore = static_cast<int>(std::count(wasParked.begin(), wasParked.end(), true));
  day.mostLeftOutIdle = std::max(day.mostLeftOutIdle, w.Nav().LeftOutLastStep() - parkedBefore);
  std::vector<Seen> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    NavAgent* a = all[i].agent;
    Vector3 p = a->GetObject().Position();
    if (wasParked[i] && !a->Parked() && Distance(p, spots[i]) > 1e-6f) ++day.shovedParked;
    if (a->Parked()) ++day.parkedSteps;
    spots[i] = p;
    seen.push_back({p, a->Velocity(), a->RemainingDistance(), a->HasPath(), a->PathPending(), a->OnNavMesh()});
  }
  day.trace.push_back(seen);
}

ShopDay PlayShopDay(bool parking) {
  ShopDay day;
  World w;
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  Object* wall = MakeWall(w);
  w.Nav().Bake(w.Roots());
  w.Nav().SetParking(parking);
  struct Walker { NavAgent* agent; bool client; Vector3 goal; };
  std::vector<Walker> all;
  auto add = [&](const std::string& name, Vector3 at, Vector3 goal, bool client) {
    NavAgent* a = MakeAgent(w, name, at);
    a->speed = client ? 2.6f : 3.5f;
    a->acceleration = 12;
    a->radius = 0.35f;
    a->SetDestination(goal);
    all.push_back({a, client, goal});
  };
  for (int i = 0; i < 5; ++i)
    add("Client" + std::to_string(i), {-6.0f + static_cast<float>(i) * 1.5f, 0, -8},
        {-3.0f + static_cast<float>(i) * 0.9f, 0, 3}, true);
  add("Loner", {8, 0, -8}, {8, 0, 8}, true);
  add("Plain0", {-8, 0, -2}, {-8, 0, 6}, false);
  add("Plain1", {-7, 0, -2}, {-6.9f, 0, 6}, false);
  add("Barger", {7, 0, 7}, {7, 0, 7}, false);
  NavAgent* barger = all.back().agent;

  std::vector<Vector3> spots;
  for (int step = 0; step < 1400; ++step) {
    // The game's clients stop on their place and walk again once they are off it.
    for (Walker& c : all) {
      if (!c.client) continue;
      StopOnThePlace(c.agent, c.goal);
    }
    if (step == 300) barger->SetDestination({-4, 0, 3});     // right through the row
    if (step == 420) barger->Warp({-1.3f, 0, 3.1f});         // on top of a standing client
    if (step == 440) barger->SetDestination({6, 0, -6});
    if (step == 500) {                                      // two clients swap places
      std::swap(all[1].goal, all[3].goal);
      all[1].agent->SetDestination(all[1].goal);
      all[3].agent->SetDestination(all[3].goal);
    }
    if (step == 600) all[6].agent->SetSpeed(1.5f);          // a plain one standing at its end
    if (step == 620) all[7].agent->radius = 0.45f;
    if (step == 650) all[4].agent->Warp({-3, 0, -3});       // forgets its way, as the game's clients do
    if (step == 660) all[2].agent->GetObject().SetPosition({-1.2f, 0, 4.2f});
    if (step == 700) wall->SetActive(false);
    if (step == 760) wall->SetActive(true);
    if (step == 900)
      for (int i = 0; i < 30; ++i) {                        // more than the crowd's first 32 slots
        Vector3 at{-9.0f + static_cast<float>(i % 10) * 1.8f, 0, -9.0f + static_cast<float>(i / 10) * 1.2f};
        add("Rush" + std::to_string(i), at, at + Vector3{0, 0, 0.6f}, i % 2 == 0);
      }
    if (step == 1000)
      for (size_t i = 10; i < all.size(); ++i)
        if (!all[i].client && all[i].agent->GetObject().name.starts_with("Rush")) {
          // Stopped where they stand, with no destination left: among the stopped clients.
          NavAgent* a = all[i].agent;
          a->SetSpeed(0);
          a->Stop();
          a->Warp(a->GetObject().Position());
        }
    if (step == 1100) barger->Warp(all[10].agent->GetObject().Position() + Vector3{0.2f, 0, 0.1f});
    StepAndRecord(w, all, spots, day);
  }
  return day;
}

// A hall of pillars, so of many small polygons: clients stand stopped by the pillars' corners,
// a few agents stand at their ends among them, and a crowd keeps crossing the hall between them,
// so that the walkers' ways are pushed about and reworked all the time; now and then someone is
// put right next to a standing one, who is pushed off its place, often over a polygon border.
ShopDay PlayPillarHall(bool parking) {
  ShopDay day;
  World w;
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  std::vector<Vector3> pillars;
  for (int i = 0; i < 16; ++i) {
    Object* o = w.CreateObject("Pillar");
    o->SetLocalPosition({-6.6f + static_cast<float>(i % 4) * 4.4f, 0.5f, -6.6f + static_cast<float>(i / 4) * 4.4f});
    o->SetLocalRotation(Quaternion::Euler(0, static_cast<float>(i) * 23.0f, 0));
    o->AddComponent<NavObstacle>()->size = {0.8f, 1, 0.8f};
    pillars.push_back(o->LocalPosition());
  }
  w.Nav().Bake(w.Roots());
  w.Nav().SetParking(parking);
  struct Walker { NavAgent* agent; int kind; Vector3 goal; };  // 0 client, 1 standing, 2 crossing
  std::vector<Walker> all;
  for (int i = 0; i < 16; ++i) {
    Vector3 p = pillars[static_cast<size_t>(i)];
    int kind = i % 4 == 3 ? 1 : 0;
    NavAgent* a = MakeAgent(w, "Stander" + std::to_string(i), {p.x + 1.6f, 0, p.z - 1.4f});
    a->radius = 0.35f;
    a->acceleration = 12;
    a->speed = 2.6f;
    Vector3 goal{p.x + (i % 2 ? 0.95f : -0.95f), 0, p.z + (i % 3 ? 0.95f : -0.95f)};
    a->SetDestination(goal);
    all.push_back({a, kind, goal});
  }
  for (int i = 0; i < 14; ++i) {
    NavAgent* a = MakeAgent(w, "Crosser" + std::to_string(i), {-9.2f, 0, -8.5f + static_cast<float>(i) * 1.3f});
    a->speed = 3.5f;
    a->radius = 0.4f;
    all.push_back({a, 2, {}});
  }
  NavAgent* pusher = MakeAgent(w, "Pusher", {9, 0, 9});
  std::vector<Vector3> spots;
  for (int step = 0; step < 2000; ++step) {
    if (step % 40 == 20) {
      int k = (step / 40 * 7) % 16;
      Vector3 at = all[static_cast<size_t>(k)].agent->GetObject().Position();
      float turn = static_cast<float>(step) * 0.7f;
      pusher->Warp(at + Vector3{0.3f * std::cos(turn), 0, 0.3f * std::sin(turn)});
      pusher->SetDestination({9, 0, 9});
    }
    for (size_t i = 0; i < all.size(); ++i) {
      Walker& c = all[i];
      if (c.kind == 0) {
        StopOnThePlace(c.agent, c.goal);
      } else if (c.kind == 2 && (step + static_cast<int>(i) * 17) % 240 == 0) {
        int k = (step + static_cast<int>(i) * 17) / 240;
        float x = k % 2 ? -9.2f : 9.2f;
        c.agent->SetDestination({x, 0, -8.5f + static_cast<float>((static_cast<int>(i) * 5 + k * 3) % 14) * 1.3f});
      }
    }
    StepAndRecord(w, all, spots, day);
  }
  return day;
}

TEST(NavParkingTest, ParkingChangesNothingGameCodeCanSee) {
  // Left out of the crowd's work in one step: at least this many, so that stopped clients
  // standing in a row, within each other's neighbour range, are among them.
  struct Case { const char* name; ShopDay (*play)(bool); int leastParkedSteps, leastLeftOut; };
  for (Case c : {Case{"a shop day", PlayShopDay, 5000, 4}, Case{"a hall of pillars", PlayPillarHall, 5000, 4}}) {
    SCOPED_TRACE(c.name);
    ShopDay parked = c.play(true);
    ShopDay plain = c.play(false);
    EXPECT_EQ(plain.parkedSteps, 0);
    EXPECT_GT(parked.parkedSteps, c.leastParkedSteps);  // most of the time most of them stand
    EXPECT_GT(parked.shovedParked, 0);                  // and the crowd does push some of them about
    EXPECT_GE(parked.mostLeftOut, c.leastLeftOut);
    EXPECT_EQ(plain.mostLeftOut, 0);
    ASSERT_EQ(parked.trace.size(), plain.trace.size());
    for (size_t step = 0; step < plain.trace.size(); ++step) {
      ASSERT_EQ(parked.trace[step].size(), plain.trace[step].size());
      for (size_t i = 0; i < plain.trace[step].size(); ++i) {
        const Seen& a = parked.trace[step][i];
        const Seen& b = plain.trace[step][i];
        ASSERT_TRUE(a == b) << "step " << step << ", agent " << i << ": at " << a.position.x << ", " << a.position.z
                            << " left " << a.remaining << " / " << b.position.x << ", " << b.position.z << " left "
                            << b.remaining;
      }
    }
  }
}

// Agents stopped where they stand with no destination left (as the game's clients wait), in a
// row a metre apart: a walker passes them at a distance, walks into the row, is put right on
// top of one of them and shoves it, and one of them is sent off and comes back to wait again.
ShopDay PlayIdleRow(bool parking) {
  ShopDay day;
  World w;
  MakeFloor(w, {0, -0.05f, 0}, {20, 0.1f, 20});
  w.Nav().Bake(w.Roots());
  w.Nav().SetParking(parking);
  struct Walker { NavAgent* agent; };
  std::vector<Walker> all;
  for (int i = 0; i < 6; ++i) {
    NavAgent* a = MakeAgent(w, "Waiter" + std::to_string(i), {-3.0f + static_cast<float>(i), 0, 0});
    a->radius = 0.35f;
    a->acceleration = 12;
    a->SetSpeed(0);
    a->Stop();
    all.push_back({a});
  }
  NavAgent* walker = MakeAgent(w, "Walker", {-8, 0, 4});
  walker->speed = 3.5f;
  walker->radius = 0.35f;
  walker->SetDestination({8, 0, 4});
  all.push_back({walker});
  std::vector<Vector3> spots;
  for (int step = 0; step < 900; ++step) {
    if (step == 250) walker->SetDestination({0.2f, 0, -6});  // into the row
    if (step == 400) {
      walker->Warp(all[4].agent->GetObject().Position() + Vector3{0.2f, 0, 0.1f});
      walker->SetDestination({8, 0, -4});
    }
    if (step == 500) {
      all[2].agent->Resume();
      all[2].agent->SetSpeed(2.6f);
      all[2].agent->SetDestination({-1, 0, 5});
    }
    if (step == 650) {
      NavAgent* a = all[2].agent;
      a->SetSpeed(0);
      a->Stop();
      a->Warp(a->GetObject().Position());
    }
    StepAndRecord(w, all, spots, day);
  }
  return day;
}

TEST(NavParkingTest, AgentsStoppedWithNoDestinationAreLeftOutChangingNothing) {
  ShopDay parked = PlayIdleRow(true);
  ShopDay plain = PlayIdleRow(false);
  EXPECT_GE(parked.mostLeftOutIdle, 5);  // the row, but for one that is being reached
  EXPECT_EQ(plain.mostLeftOut, 0);
  ASSERT_EQ(parked.trace.size(), plain.trace.size());
  for (size_t step = 0; step < plain.trace.size(); ++step)
    for (size_t i = 0; i < plain.trace[step].size(); ++i)
      ASSERT_TRUE(parked.trace[step][i] == plain.trace[step][i]) << "step " << step << ", agent " << i;
  // The walker put on top of a waiter did shove it.
  EXPECT_GT(Distance(plain.trace[420][4].position, plain.trace[399][4].position), 0.1f);
}

// Pushed off its place by another agent, or put elsewhere by game code, a parked agent takes up
// its way again: at once if it was only standing, once resumed if it had been stopped.
TEST(NavParkingTest, AParkedAgentThatIsShovedWalksBackToItsPlace) {
  struct Case { const char* name; bool stopped, byGameCode; };
  for (Case c : {Case{"standing, shoved", false, false}, Case{"stopped, shoved", true, false},
                 Case{"standing, moved by game code", false, true}, Case{"stopped, moved by game code", true, true}}) {
    SCOPED_TRACE(c.name);
    World w;
    MakeShop(w, false);
    const Vector3 place{0, 0, 2};
    NavAgent* a = MakeAgent(w, "Client", {0, 0, -4});
    NavAgent* other = MakeAgent(w, "Other", {6, 0, -6});
    a->SetDestination(place);
    TickFor(w, 3);
    if (c.stopped) a->Stop();
    ArriveAndPark(w, a, place);
    EXPECT_LT(Distance(a->GetObject().Position(), place), 0.02f);

    if (c.byGameCode) {
      a->GetObject().SetPosition(place + Vector3{1.2f, 0, 0.5f});
    } else {
      other->Warp(place + Vector3{0.25f, 0, 0.1f});  // overlapping: the crowd pushes them apart
      other->SetDestination({6, 0, -6});
    }
    float farthest = 0;
    for (int i = 0; i < 50; ++i) {
      w.Tick(kStep);
      float off = Distance(a->GetObject().Position(), place);
      if (off > 0.1f) {
        EXPECT_FALSE(a->Parked() && a->Velocity().Length() > 0) << "step " << i;
      }
      farthest = std::max(farthest, off);
    }
    EXPECT_GT(farthest, 0.2f);
    EXPECT_TRUE(a->HasPath());
    if (c.stopped) {
      // A stopped agent stays where it was pushed to, knowing how far it has to go back.
      TickFor(w, 1);
      float off = Distance(a->GetObject().Position(), place);
      EXPECT_GT(off, 0.2f);
      EXPECT_TRUE(a->Parked());
      EXPECT_NEAR(a->RemainingDistance(), off, 0.02f);
      a->Resume();
    }
    TickFor(w, 4);
    EXPECT_LT(Distance(a->GetObject().Position(), place), 0.02f);
    EXPECT_TRUE(a->Parked());
    EXPECT_LT(a->RemainingDistance(), 0.02f);
  }
}

// A new destination, or a new speed, reaches a parked agent at once.
TEST(NavParkingTest, AParkedAgentGivenANewDestinationWalksThere) {
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped at its place" : "standing at its place");
    World w;
    MakeShop(w);
    NavAgent* a = MakeAgent(w, "Client", kStart);
    ArriveAndPark(w, a, {-3, 0, -6});
    if (stopped) {
      a->Stop();
      TickFor(w, 0.2f);
      ASSERT_TRUE(a->Parked());
    }
    EXPECT_TRUE(a->SetDestination(kGoal));  // behind the wall
    EXPECT_FALSE(a->Parked());
    EXPECT_TRUE(a->PathPending());
    w.Tick(kStep);
    EXPECT_TRUE(a->HasPath());
    EXPECT_GT(a->RemainingDistance(), 10.5f);  // round the wall
    if (stopped) {
      TickFor(w, 1);  // still stopped: it plans, and stands
      EXPECT_LT(Distance(a->GetObject().Position(), {-3, 0, -6}), 0.02f);
      a->Resume();
      EXPECT_FALSE(a->Parked());
    }
    int ticks = WalkUntil(w, a, kGoal, 0.05f, 10, [&](Vector3 p) { EXPECT_FALSE(InsideWall(p, 0.2f)); });
    EXPECT_GT(ticks, 0);
    ArriveAndPark(w, a, kGoal);

    a->SetSpeed(1);  // a changed speed is taken up as well: sent off again, it walks at it
    EXPECT_FALSE(a->Parked());
    a->SetDestination(kGoal + Vector3{3, 0, 0});
    TickFor(w, 1.5f);
    EXPECT_NEAR(a->Velocity().Length(), 1, 0.05f);
  }
}

// Parked, an agent still answers for the way it has left: nothing when it has arrived, the
// rest of the way when it was stopped short of the end.
TEST(NavParkingTest, RemainingDistanceOfAParkedAgentIsTheWayLeft) {
  struct Case { const char* name; float stopShort; };
  for (Case c : {Case{"arrived", 0}, Case{"stopped a metre short", 1.0f}}) {
    SCOPED_TRACE(c.name);
    World w;
    MakeShop(w, false);
    NavAgent* a = MakeAgent(w, "Client", kStart);
    a->SetDestination(kGoal);
    if (c.stopShort > 0) {
      for (int i = 0; i < 1000 && !(a->HasPath() && a->RemainingDistance() < c.stopShort + 1.0f); ++i) w.Tick(kStep);
      a->Stop();  // it brakes to a halt before the end, the way it is not yet walked
    }
    ArriveAndPark(w, a, kGoal);
    float straight = Distance(a->GetObject().Position(), kGoal);
    EXPECT_NEAR(a->RemainingDistance(), straight, 1e-3f);
    if (c.stopShort > 0) {
      EXPECT_GT(a->RemainingDistance(), c.stopShort);
    } else {
      EXPECT_LT(a->RemainingDistance(), 0.02f);
    }
    EXPECT_TRUE(a->HasPath());
    EXPECT_FALSE(a->PathPending());
    EXPECT_TRUE(a->OnNavMesh());
    EXPECT_EQ(a->Velocity(), Vector3());
    EXPECT_EQ(a->Destination(), kGoal);
    // The same answers as the crowd gives once it has the way back.
    float parked = a->RemainingDistance();
    w.Nav().SetParking(false);
    EXPECT_FALSE(a->Parked());
    EXPECT_EQ(a->RemainingDistance(), parked);
  }
}

// ---- rebaking ----------------------------------------------------------------------------------

// Everything the mesh answers over the floor, to compare two meshes.
std::vector<Vector3> Survey(World& w) {
  std::vector<Vector3> out;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      Vector3 a{-9.0f + static_cast<float>(i) * 2.25f, 0, -9.0f + static_cast<float>(j) * 2.25f};
      Vector3 s;
      out.push_back(w.Nav().SamplePosition(a, 1.5f, &s) ? s : Vector3{1e9f, 0, 0});
      std::vector<Vector3> corners;
      bool complete = w.Nav().FindPath(a, {-a.x * 0.8f + 1.1f, 0, -a.z + 0.3f}, &corners);
      out.push_back({complete ? 1.0f : 0.0f, static_cast<float>(corners.size()), 0});
      out.insert(out.end(), corners.begin(), corners.end());
    }
  return out;
}

// A rebake over the floors of the last bake reuses their voxels, and the tiles that nothing
// changed; the mesh is the one a fresh bake of the same level gives, and floors that moved are
// voxelised anew. On the wide floor the wall and the shed lie across the seams of its tiles.
TEST(NavRebakeTest, ARebakeBuildsTheMeshAFreshBakeBuilds) {
  struct Case { const char* name; bool moveFloor; float floorSize; };
  for (Case c : {Case{"a building comes and goes", false, 20}, Case{"the floor moves", true, 20},
                 Case{"a building comes and goes on a wide floor", false, 60}}) {
    SCOPED_TRACE(c.name);
    const Vector3 floorSize{c.floorSize, 0.1f, c.floorSize};
    World rebaked;
    Object* floor = MakeFloor(rebaked, {0, -0.05f, 0}, floorSize);
    Object* wall = MakeWall(rebaked);
    Object* shed = rebaked.CreateObject("Shed");
    shed->SetLocalPosition({-5, 0.5f, 5});
    shed->AddComponent<NavObstacle>()->size = {2, 1, 3};
    rebaked.Nav().Bake(rebaked.Roots());
    const std::vector<Vector3> first = Survey(rebaked);
    wall->SetActive(false);
    rebaked.Tick(kStep);
    wall->SetActive(true);
    shed->SetActive(false);
    if (c.moveFloor) {
      floor->SetActive(false);
      floor->SetLocalPosition({1.5f, -0.05f, -0.5f});
      floor->SetActive(true);
    }
    rebaked.Tick(kStep);

    World fresh;
    MakeFloor(fresh, c.moveFloor ? Vector3{1.5f, -0.05f, -0.5f} : Vector3{0, -0.05f, 0}, floorSize);
    MakeWall(fresh);
    fresh.Nav().Bake(fresh.Roots());
    const std::vector<Vector3> expected = Survey(fresh);
    const std::vector<Vector3> got = Survey(rebaked);
    EXPECT_NE(got, first);  // the shed is gone (and the floor moved)
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(Vector3)), 0)
          << i << ": " << got[i].x << ", " << got[i].y << ", " << got[i].z << " against " << expected[i].x << ", "
          << expected[i].y << ", " << expected[i].z;
  }
}

}  // namespace
