// Colliders and trigger contacts, bodies against walls, ray casts and sphere overlaps, the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {

// One log shared by the Recorders of a test. Callbacks append to it and tests compare it with a
// literal list, so the order of delivery is tested along with the content. PhysicsTest::SetUp
// empties it; tests written with plain TEST build their own World and have to clear it themselves.
std::vector<std::string> g_events;
// Counted by the Step helper, not by the World. An event raised between two steps therefore
// carries the number of the step before it, and a test that calls Tick directly must raise the
// number itself.
int g_step = 0;

// Writes every trigger callback its object gets as "step object kind other".
class Recorder : public ComponentOf<Recorder> {
 public:
  static constexpr const char* kTypeName = "Recorder";
  // Lets a test act from inside a callback, for example destroy the other object or read its tag
  // while the physics step is still delivering events.
  std::function<void(const std::string& kind, Collider* other)> hook;
  void OnTriggerEnter(Collider* o) override { Note("enter", o); }
  void OnTriggerStay(Collider* o) override { Note("stay", o); }
  void OnTriggerExit(Collider* o) override { Note("exit", o); }

 private:
  // The line is logged before the hook runs, so an event still shows in the log when the hook
  // destroys or disables one of the two objects.
  void Note(const std::string& kind, Collider* o) {
    g_events.push_back(std::to_string(g_step) + " " + GetObject().name + " " + kind + " " + o->GetObject().name);
    if (hook) hook(kind, o);
  }
};

// Puts the step number in front of each entry: Lines(16, {"Gate enter Mover"}) gives "16 Gate
// enter Mover", the form Recorder writes.
std::vector<std::string> Lines(int step, const std::vector<std::string>& rest) {
  std::vector<std::string> out;
  for (const auto& r : rest) out.push_back(std::to_string(step) + " " + r);
  return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// One frame of exactly one physics step.
void Step(World& w, int n = 1) {
  for (int i = 0; i < n; ++i) {
    // Raised before the tick, so callbacks of the first step are logged under 1.
    ++g_step;
    w.Tick(World::kPhysicsStep);
  }
}

// A trigger box without a Rigidbody. It does not count as moving by itself, so whatever meets it
// has to supply the mover that a contact needs.
Object* Volume(World& w, const std::string& name, Vector3 pos, Vector3 size) {
  Object* o = w.CreateObject(name);
  o->SetLocalPosition(pos);
  auto* box = o->AddComponent<BoxCollider>();
  box->SetTrigger(true);
  box->SetSize(size);
  o->AddComponent<Recorder>();
  return o;
}

// A character: a body with a ball of radius 0.5.
Object* Body(World& w, const std::string& name, Vector3 pos, Vector3 velocity = {}, const std::string& tag = "") {
  Object* o = w.CreateObject(name);
  o->tag = tag;
  o->SetLocalPosition(pos);
  o->AddComponent<Rigidbody>()->velocity = velocity;
  o->AddComponent<SphereCollider>();
  o->AddComponent<Recorder>();
  return o;
}

// A ball collider without a body. The position is local, so with a parent it is an offset from
// that parent, and a parent with a Rigidbody makes the ball count as moving.
Object* Ball(World& w, const std::string& name, Vector3 pos, bool trigger, Object* parent = nullptr) {
  Object* o = w.CreateObject(name, parent);
  o->SetLocalPosition(pos);
  o->AddComponent<SphereCollider>()->SetTrigger(trigger);
  o->AddComponent<Recorder>();
  return o;
}

// Has no Recorder, so nothing is logged from this object's side.
Object* Solid(World& w, const std::string& name, Vector3 pos, Vector3 size, int layer = 0) {
  Object* o = w.CreateObject(name);
  o->SetLocalPosition(pos);
  o->SetLayer(layer);
  o->AddComponent<BoxCollider>()->SetSize(size);
  return o;
}

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and the counter are globals and outlive a test; without this reset the lines of an
    // earlier test would end up in the next comparison.
    g_events.clear();
    g_step = 0;
  }
  // The fixture's helpers hide the free functions of the same names, so the calls need the leading
  // :: to reach them; without it Step would look no further than the member.
  void Step(int n = 1) { ::Step(world, n); }
  PhysicsWorld& physics() { return world.Physics(); }
  Object* Volume(const std::string& name, Vector3 pos, Vector3 size) { return ::Volume(world, name, pos, size); }
  Object* Body(const std::string& name, Vector3 pos, Vector3 velocity = {}, const std::string& tag = "") {
    return ::Body(world, name, pos, velocity, tag);
  }
  Object* Solid(const std::string& name, Vector3 pos, Vector3 size, int layer = 0) {
    return ::Solid(world, name, pos, size, layer);
  }

  // GoogleTest builds a new fixture object for each test, so a test starts with an empty world.
  World world;
};

// ---- trigger contacts --------------------------------------------------------------------------

TEST_F(PhysicsTest, CrossingAVolumeGivesEnterThenAStayEveryStepThenExit) {
  // The gate reaches 1 from its centre and the ball 0.5, so they touch while |x| is below 1.5.
  // After step n the ball is at -3.05 + 0.1n: -1.55 at step 15, -1.45 at 16, 1.45 at 45 and 1.55
  // at 46. The odd 0.05 keeps these positions half a step away from the limit, so rounding cannot
  // shift an event to another step. The numbers also require contacts to be found after the bodies
  // have moved.
  Volume("Gate", {0, 0, 0}, {2, 2, 2});
  Body("Mover", {-3.05f, 0, 0}, {5, 0, 0});  // 0.1 a step: touches at step 16, clear at step 46
  Step(60);
  std::vector<std::string> want = Lines(16, {"Gate enter Mover", "Mover enter Gate"});
  // Stay starts the step after enter and stops the step before exit, so a pair hears one kind of
  // event in a step.
  for (int s = 17; s <= 45; ++s) Append(want, Lines(s, {"Gate stay Mover", "Mover stay Gate"}));
  Append(want, Lines(46, {"Gate exit Mover", "Mover exit Gate"}));
  EXPECT_EQ(g_events, want);
}

TEST_F(PhysicsTest, EveryCharacterInsideStaysEveryStepInCreationOrder) {
  Object* gate = Volume("Gate", {0, 0, 0}, {4, 2, 4});
  // The worker is made first but gets its collider last: the order is the objects', not the
  // order in which colliders joined (nor where they happen to lie in memory).
  Object* worker = world.CreateObject("Worker");
  worker->tag = "Worker";
  worker->SetLocalPosition({1, 0, 0});
  Body("Player", {-1, 0, 0}, {}, "Player");
  Body("Far", {20, 0, 0});
  worker->AddComponent<Rigidbody>();
  worker->AddComponent<Recorder>();
  worker->AddComponent<SphereCollider>();
  std::vector<std::string> tags;
  // Reads the tag through the collider handed to the callback. Two steps of stays with two
  // characters inside give Worker, Player, Worker, Player; Far, 20 units out, adds nothing.
  gate->GetComponent<Recorder>()->hook = [&](const std::string& kind, Collider* other) {
    if (kind == "stay") tags.push_back(other->GetObject().tag);
  };
  Step(3);
  std::vector<std::string> want =
      Lines(1, {"Gate enter Worker", "Worker enter Gate", "Gate enter Player", "Player enter Gate"});
  for (int s = 2; s <= 3; ++s)
    Append(want, Lines(s, {"Gate stay Worker", "Worker stay Gate", "Gate stay Player", "Player stay Gate"}));
  EXPECT_EQ(g_events, want);
  EXPECT_EQ(tags, (std::vector<std::string>{"Worker", "Player", "Worker", "Player"}));
}

// Checks when an overlap counts as a contact: one side must be a trigger, one side must be carried
// by an enabled body or a registered mover, and the two must not belong to the same body.
TEST(PhysicsContacts, NeedATriggerAndSomethingThatMoves) {
  struct Case {
    const char* name;
    std::function<void(World&)> build;
    size_t contacts;
  };
  // The shapes overlap in each case, for example two balls of radius 0.5 whose centres are 0.5
  // apart. A count of 0 therefore comes from the contact rule and not from the geometry.
  const std::vector<Case> cases = {
      {"two triggers standing still",
       [](World& w) {
         Ball(w, "A", {}, true);
         Ball(w, "B", {0.5f, 0, 0}, true);
       },
       0},
      {"a trigger and a solid standing still",
       [](World& w) {
         Ball(w, "A", {}, true);
         Ball(w, "B", {0.5f, 0, 0}, false);
       },
       0},
      {"a body against a solid, no trigger",
       [](World& w) {
         Body(w, "A", {});
         Ball(w, "B", {0.5f, 0, 0}, false);
       },
       0},
      {"a body in a volume",
       [](World& w) {
         Volume(w, "V", {}, {2, 2, 2});
         Body(w, "A", {});
       },
       1},
      {"two bodies, one a trigger",
       [](World& w) {
         Body(w, "A", {});
         Body(w, "B", {0.5f, 0, 0})->GetComponent<SphereCollider>()->SetTrigger(true);
       },
       1},
      {"a registered mover in a volume",
       [](World& w) {
         Volume(w, "V", {}, {2, 2, 2});
         // Registration stands in for a Rigidbody: the ball has none and still meets the volume.
         w.Physics().RegisterMover(Ball(w, "A", {}, false));
       },
       1},
      {"a trigger on a child of a body, against a solid",
       [](World& w) {
         // The body has no collider of its own. The hand is the trigger and gets its motion from
         // the parent, while the wall is solid and still, so the contact depends on looking up the
         // hierarchy.
         Object* body = w.CreateObject("Body");
         body->AddComponent<Rigidbody>();
         Ball(w, "Hand", {}, true, body);
         Ball(w, "Wall", {0.5f, 0, 0}, false);
       },
       1},
      {"two colliders of one body", [](World& w) { Ball(w, "Hand", {0.3f, 0, 0}, true, Body(w, "A", {})); }, 0},
      {"a volume and a disabled body",
       [](World& w) {
         Volume(w, "V", {}, {2, 2, 2});
         // The collider stays enabled and inside the volume; switching off the Rigidbody alone is
         // enough to stop it counting as a mover.
         Body(w, "A", {})->GetComponent<Rigidbody>()->SetEnabled(false);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // The step counter is not reset here because the check below looks for the word "enter" and
    // ignores the numbers.
    g_events.clear();
    c.build(w);
    Step(w);
    EXPECT_EQ(w.Physics().Stats().contacts, c.contacts);
    // A contact tells both sides and the colliders in these cases sit on objects with a Recorder,
    // so there are two enter lines per contact. This ties the statistic to what the callbacks
    // really delivered.
    EXPECT_EQ(std::count_if(g_events.begin(), g_events.end(),
                            [](const std::string& e) { return e.find(" enter ") != std::string::npos; }),
              static_cast<long>(2 * c.contacts));
  }
}

// Disabling a collider sends the exit to both sides inside the call. Deactivating an object also
// acts at once, but its own Recorder is silent by then. Destroying only marks the object, so the
// exit comes with the next step and goes to the survivor alone.
TEST(PhysicsContacts, LeavingWhileInsideEndsTheContactAtOnce) {
  struct Case {
    const char* name;
    std::function<void(World&, Object* gate, Object* walker)> act;
    std::vector<std::string> atOnce;     // before the next frame
    std::vector<std::string> nextFrame;  // in the next two
  };
  const std::vector<Case> cases = {
      {"its collider is disabled",
       [](World&, Object*, Object* w) { w->GetComponent<SphereCollider>()->SetEnabled(false); },
       {"1 Gate exit Walker", "1 Walker exit Gate"}, {}},
      {"its object is deactivated", [](World&, Object*, Object* w) { w->SetActive(false); },
       {"1 Gate exit Walker"}, {}},
      {"its object is destroyed", [](World& wd, Object*, Object* w) { wd.Destroy(w); }, {}, {"2 Gate exit Walker"}},
      {"the volume's collider is disabled",
       [](World&, Object* g, Object*) { g->GetComponent<BoxCollider>()->SetEnabled(false); },
       {"1 Gate exit Walker", "1 Walker exit Gate"}, {}},
      {"the volume is destroyed", [](World& wd, Object* g, Object*) { wd.Destroy(g); }, {}, {"2 Walker exit Gate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    g_step = 0;
    g_events.clear();
    Object* gate = Volume(w, "Gate", {}, {2, 2, 2});
    gate->tag = "Station";
    Object* walker = Body(w, "Walker", {}, {}, "Worker");
    std::vector<std::string> exitTags;
    // Both sides note the tag of the object that left or was left, which shows that a destroyed
    // object can still be read while its exit is delivered.
    for (Object* o : {gate, walker})
      o->GetComponent<Recorder>()->hook = [&](const std::string& kind, Collider* other) {
        if (kind == "exit") exitTags.push_back(other->GetObject().tag);  // the leaver is still whole
      };
    Step(w);
    ASSERT_EQ(g_events.size(), 2u);
    // Drops the two enter lines, so that what follows comes from the change alone.
    g_events.clear();
    c.act(w, gate, walker);
    EXPECT_EQ(g_events, c.atOnce);
    std::vector<std::string> heard = g_events;
    g_events.clear();
    // Two steps rather than one, so that an exit sent a second time, or a stay after the exit,
    // would show up as an extra line.
    Step(w, 2);
    EXPECT_EQ(g_events, c.nextFrame);
    Append(heard, g_events);
    std::vector<std::string> wantTags;
    // Works out the expected tag from who heard the exit. If Gate heard it, the other side is the
    // walker, tagged Worker; otherwise the walker heard it and the other side is the gate, tagged
    // Station.
    for (const std::string& line : heard) wantTags.push_back(line.find(" Gate exit ") != std::string::npos ? "Worker" : "Station");
    EXPECT_EQ(exitTags, wantTags);
    EXPECT_EQ(w.Physics().Stats().contacts, 0u);
  }
}

TEST_F(PhysicsTest, AReenabledColliderEntersAgainAtTheNextStep) {
  Volume("Gate", {}, {2, 2, 2});
  Object* walker = Body("Walker", {});
  Step();
  auto* ball = walker->GetComponent<SphereCollider>();
  ball->SetEnabled(false);
  Step();
  ball->SetEnabled(true);
  // Compared after the collider is enabled again but before another step. The exit came from
  // SetEnabled(false) and is labelled 1, step 2 was silent, and enabling has produced no event
  // yet.
  EXPECT_EQ(g_events, Lines(1, {"Gate enter Walker", "Walker enter Gate", "Gate exit Walker", "Walker exit Gate"}));
  g_events.clear();
  Step();
  EXPECT_EQ(g_events, Lines(3, {"Gate enter Walker", "Walker enter Gate"}));
}

TEST_F(PhysicsTest, AMoverLeavesWhenItUnregisters) {
  // The agent has no Recorder, so the log holds just the gate's side of the contact.
  Volume("Gate", {}, {2, 2, 2});
  Object* agent = world.CreateObject("Agent");
  agent->AddComponent<CapsuleCollider>();
  physics().RegisterMover(agent);
  physics().RegisterMover(agent);  // counted: two registrations need two removals
  Step();
  physics().UnregisterMover(agent);
  Step();
  // One of two registrations is gone and the agent still counts as a mover, so step 2 gives a
  // stay. After the second removal IsMover changes at once, but the exit waits for step 3, because
  // unregistering sends no events itself.
  EXPECT_TRUE(physics().IsMover(agent));
  physics().UnregisterMover(agent);
  EXPECT_FALSE(physics().IsMover(agent));
  Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"1 Gate enter Agent", "2 Gate stay Agent", "3 Gate exit Agent"}));
}

TEST_F(PhysicsTest, CallbacksMayChangeTheSceneWhileEventsAreDelivered) {
  Object* gate = Volume("Gate", {}, {4, 2, 4});
  Object* a = Body("A", {-1, 0, 0});
  Object* b = Body("B", {0, 0, 0});
  Object* c = Body("C", {1, 0, 0});
  // The hook changes the scene in the middle of the delivery of step 1, when the enters of A, B
  // and C are already due. What is delivered after that has to respect the change: B, disabled
  // before its turn, gets neither an enter nor an exit.
  gate->GetComponent<Recorder>()->hook = [&](const std::string& kind, Collider* other) {
    if (kind != "enter") return;
    if (&other->GetObject() == a) {
      b->GetComponent<SphereCollider>()->SetEnabled(false);  // before B's enter came out
      Volume("Late", {-1, 0, 0}, {1, 1, 1});                 // joins at the next step
    }
    // Gate has heard of C, but C is marked before its own turn, so "C enter Gate" is missing. The
    // removal at the end of the same frame gives "Gate exit C", still under number 1.
    if (&other->GetObject() == c) world.Destroy(c);
  };
  Step();
  // C, marked for destruction, hears nothing more; its exit comes when it is removed.
  EXPECT_EQ(g_events, Lines(1, {"Gate enter A", "A enter Gate", "Gate enter C", "Gate exit C"}));
  g_events.clear();
  Step();
  // The new contact with Late comes before the stay with Gate although Gate is the older object:
  // enters are delivered ahead of stays. B is still disabled and does not appear.
  EXPECT_EQ(g_events, Lines(2, {"A enter Late", "Late enter A", "Gate stay A", "A stay Gate"}));
}

TEST_F(PhysicsTest, AnObjectDestroyedDuringAStepLeavesAtTheNextStepOnce) {
  Object* gate = Volume("Gate", {}, {2, 2, 2});
  Body("Walker", {});
  std::vector<bool> exitInPhysics;
  gate->GetComponent<Recorder>()->hook = [&](const std::string& kind, Collider* other) {
    if (kind == "stay") world.Destroy(&other->GetObject());
    if (kind == "exit") exitInPhysics.push_back(world.InPhysicsStep());
  };
  Step();
  // Tick is called directly below, so the number is raised by hand. Both physics steps of that
  // frame are logged under 2.
  ++g_step;
  world.Tick(2 * World::kPhysicsStep);  // two steps in one frame: the walker is marked in the first
  // The first step of the frame delivers the stay, whose hook marks the walker; the walker then
  // misses its own stay. The second step finds it marked and sends the exit. The removal at the
  // end of the frame must not send another one.
  EXPECT_EQ(g_events, (std::vector<std::string>{"1 Gate enter Walker", "1 Walker enter Gate", "2 Gate stay Walker",
                                                "2 Gate exit Walker"}));
  EXPECT_EQ(exitInPhysics, std::vector<bool>{true});  // from the second step, not from the removal
  EXPECT_EQ(world.Find("Walker"), nullptr);
}

TEST_F(PhysicsTest, WhatCarriesAColliderCountsAtTheNextStepThoughNoColliderJoinsOrLeaves) {
  // The same crate stays in the same place inside the gate throughout. Only what it hangs from
  // changes, so a step that trusted an earlier answer to "does this move?" until a collider joined
  // or left would miss these changes.
  Volume("Gate", {}, {2, 2, 2});
  Object* shelf = world.CreateObject("Shelf");
  Object* cart = world.CreateObject("Cart");  // where the shelf stands
  Object* crate = Ball(world, "Crate", {}, false, shelf);
  Step();  // 1: the crate stands still
  // Registers a parent that has no collider of its own; the crate is affected once it hangs below
  // the cart.
  physics().RegisterMover(cart);
  crate->SetParent(cart, false);  // the same local transform, under a parent at the same place
  Step();                         // 2: a mover carries it
  crate->SetParent(shelf, false);
  Step();  // 3: standing still again
  // The body is added to the parent, not the crate, and has no speed. Having an enabled body is
  // what counts, not actual motion.
  shelf->AddComponent<Rigidbody>();
  Step();  // 4: its parent has a body
  shelf->GetComponent<Rigidbody>()->SetEnabled(false);
  Step();  // 5
  EXPECT_EQ(g_events, (std::vector<std::string>{"2 Gate enter Crate", "2 Crate enter Gate", "3 Gate exit Crate",
                                                "3 Crate exit Gate", "4 Gate enter Crate", "4 Crate enter Gate",
                                                "5 Gate exit Crate", "5 Crate exit Gate"}));
}

TEST(PhysicsContacts, AColliderStandingStillIsSeenWhereCodeLastPutIt) {
  // A volume on a rack, 10 units from a body that never moves; each change brings the volume onto
  // the body between two steps, with no collider joining or leaving.
  enum class Kind { Box, Sphere, Capsule };
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(Object* rack, Object* zone, Collider* shape)> act;
  };
  // The zone starts at 5 + 5 = 10 on x. Moving the zone or the rack to -5 leaves 5 - 5 = 0;
  // turning or mirroring the rack flips the zone's offset, again 5 - 5 = 0; a centre of -10 also
  // lands on 0. The growing shapes stay at 10 and have to reach back to the body.
  const std::vector<Case> cases = {
      {"the volume moves", Kind::Box, [](Object*, Object* z, Collider*) { z->SetLocalPosition({-5, 0, 0}); }},
      {"its parent moves", Kind::Box, [](Object* r, Object*, Collider*) { r->SetLocalPosition({-5, 0, 0}); }},
      {"its parent turns", Kind::Box,
       [](Object* r, Object*, Collider*) { r->SetLocalRotation(Quaternion::Euler(0, 180, 0)); }},
      {"its parent is mirrored", Kind::Box, [](Object* r, Object*, Collider*) { r->SetLocalScale({-1, 1, 1}); }},
      {"it gets another parent", Kind::Box,
       [](Object* r, Object* z, Collider*) {
         Object* other = r->GetWorld().CreateObject("Other");
         other->SetLocalPosition({-5, 0, 0});
         z->SetParent(other, false);
       }},
      {"its centre shifts", Kind::Box, [](Object*, Object*, Collider* c) { c->SetCenter({-10, 0, 0}); }},
      {"a box grows", Kind::Box,
       [](Object*, Object*, Collider* c) {
         auto* box = static_cast<BoxCollider*>(c);
         // Half of 21 is 10.5, so the box reaches from 10 back to -0.5, past the body's centre.
         // SetSize replaces the three sides together, hence the two that are read back.
         box->SetSize({21, box->Size().y, box->Size().z});
       }},
      {"a ball grows", Kind::Sphere,
       [](Object*, Object*, Collider* c) { static_cast<SphereCollider*>(c)->SetRadius(10); }},
      {"a capsule grows", Kind::Capsule,
       [](Object*, Object*, Collider* c) { static_cast<CapsuleCollider*>(c)->SetHeight(21); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    g_step = 0;
    g_events.clear();
    Object* rack = w.CreateObject("Rack");
    rack->SetLocalPosition({5, 0, 0});
    Object* zone = w.CreateObject("Zone", rack);
    zone->SetLocalPosition({5, 0, 0});
    zone->AddComponent<Recorder>();
    Collider* shape = nullptr;
    switch (c.kind) {
      case Kind::Box: shape = zone->AddComponent<BoxCollider>(); break;
      case Kind::Sphere: shape = zone->AddComponent<SphereCollider>(); break;
      case Kind::Capsule:
        zone->SetLocalRotation(Quaternion::Euler(0, 0, 90));  // lying along x
        shape = zone->AddComponent<CapsuleCollider>();
        break;
    }
    shape->SetTrigger(true);
    Object* body = Body(w, "Walker", {});
    Step(w);
    // Guards the premise: the zone must be out of reach before the change, or the enter at step 2
    // would prove nothing.
    ASSERT_TRUE(g_events.empty());
    c.act(rack, zone, shape);
    Step(w);
    EXPECT_EQ(g_events, Lines(2, {"Zone enter Walker", "Walker enter Zone"}));
    // Queries must agree with contacts about where the zone is now. The result is in creation
    // order, so the zone comes before the walker.
    std::vector<Collider*> seen = w.Physics().OverlapSphere({}, 0.1f);
    EXPECT_EQ(seen, (std::vector<Collider*>{shape, body->GetComponent<SphereCollider>()}));
  }
}

// ---- shapes ------------------------------------------------------------------------------------

WorldShape Cube(Vector3 c, float half = 1, float yawDeg = 0) {
  return WorldShape::Box(c, Quaternion::Euler(0, yawDeg, 0), {half, half, half});
}

TEST(PhysicsShapes, OverlapTestsAreExact) {
  // A thin bar along (1,-1,0) whose cross-section is turned so that only an edge-against-edge axis
  // (the cube's z edge crossed with the bar) can keep it off the cube's corner.
  auto bar = [](Vector3 c) {
    // Made with identity axes that are then overwritten. The three new axes must stay unit length
    // and at right angles, as the overlap test reads them directly: 0.25 + 0.25 + 0.5 = 1 for the
    // second and third.
    WorldShape s = WorldShape::Box(c, Quaternion::Identity(), {3, 0.1f, 0.1f});
    float r = std::sqrt(0.5f);
    s.axes[0] = {r, -r, 0};
    s.axes[1] = {0.5f, 0.5f, r};
    s.axes[2] = {-0.5f, -0.5f, r};
    return s;
  };
  struct Case {
    const char* name;
    WorldShape a, b;
    bool overlap;
  };
  // Most cases come in pairs a little either side of touching. The turned cube meets the other at
  // 1 + 1.41 = 2.41, so 2.5 misses and 2.3 hits. For the bar, the deciding axis is (1,1,0): the
  // cube reaches 1.41 along it and the bar 0.14, together 1.56. A bar centred at (1.2, 1.2) is
  // 1.70 out and clear; at (0.9, 0.9) it is 1.27 out and overlaps.
  const std::vector<Case> cases = {
      {"balls apart", WorldShape::Sphere({}, 0.4f), WorldShape::Sphere({1, 0, 0}, 0.5f), false},
      {"balls meeting", WorldShape::Sphere({}, 0.6f), WorldShape::Sphere({1, 0, 0}, 0.5f), true},
      {"ball off a turned box's side", Cube({}, 1, 45), WorldShape::Sphere({1, 0, 1}, 0.3f), false},
      {"ball on a turned box's side", Cube({}, 1, 45), WorldShape::Sphere({1, 0, 1}, 0.5f), true},
      {"ball beside a capsule", WorldShape::Sphere({1, 1, 0}, 0.4f), WorldShape::Capsule({}, {0, 2, 0}, 0.5f), false},
      {"ball against a capsule", WorldShape::Sphere({1, 1, 0}, 0.6f), WorldShape::Capsule({}, {0, 2, 0}, 0.5f), true},
      {"ball over a capsule's cap", WorldShape::Sphere({0, 3, 0}, 0.4f), WorldShape::Capsule({}, {0, 2, 0}, 0.5f), false},
      {"ball on a capsule's cap", WorldShape::Sphere({0, 3, 0}, 0.6f), WorldShape::Capsule({}, {0, 2, 0}, 0.5f), true},
      {"crossed capsules apart", WorldShape::Capsule({-1, 0, 0}, {1, 0, 0}, 0.2f),
       WorldShape::Capsule({0, 0.5f, -1}, {0, 0.5f, 1}, 0.2f), false},
      {"crossed capsules meeting", WorldShape::Capsule({-1, 0, 0}, {1, 0, 0}, 0.3f),
       WorldShape::Capsule({0, 0.5f, -1}, {0, 0.5f, 1}, 0.3f), true},
      {"side by side capsules apart", WorldShape::Capsule({}, {0, 2, 0}, 0.4f),
       WorldShape::Capsule({0.9f, 1, 0}, {0.9f, 3, 0}, 0.4f), false},
      {"side by side capsules meeting", WorldShape::Capsule({}, {0, 2, 0}, 0.5f),
       WorldShape::Capsule({0.9f, 1, 0}, {0.9f, 3, 0}, 0.5f), true},
      // 0.3 off both faces, so 0.42 off the edge: a box merely grown by the radius would say yes.
      {"capsule past a box's edge", Cube({}), WorldShape::Capsule({1.3f, 1.3f, -3}, {1.3f, 1.3f, 3}, 0.4f), false},
      {"capsule on a box's edge", Cube({}), WorldShape::Capsule({1.3f, 1.3f, -3}, {1.3f, 1.3f, 3}, 0.45f), true},
      {"capsule through a box", Cube({}), WorldShape::Capsule({-3, 0.2f, 0}, {3, 0.2f, 0}, 0.1f), true},
      {"capsule ending short of a box", Cube({}), WorldShape::Capsule({0, 0, 3}, {0, 0, 5}, 0.5f), false},
      {"capsule ending at a box", Cube({}), WorldShape::Capsule({0, 0, 3}, {0, 0, 5}, 2.1f), true},
      {"cubes apart", Cube({}), Cube({2.1f, 0, 0}), false},
      {"cubes meeting", Cube({}), Cube({1.9f, 0, 0}), true},
      {"turned cube's corner short", Cube({}), Cube({2.5f, 0, 0}, 1, 45), false},
      {"turned cube's corner in", Cube({}), Cube({2.3f, 0, 0}, 1, 45), true},
      {"bar kept off only by an edge axis", Cube({}), bar({1.2f, 1.2f, 0}), false},
      {"bar over the edge", Cube({}), bar({0.9f, 0.9f, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShapesOverlap(c.a, c.b), c.overlap);
    // Asked both ways round, since the answer for two shapes of different kinds must not depend on
    // which one comes first.
    EXPECT_EQ(ShapesOverlap(c.b, c.a), c.overlap);
  }
}

TEST_F(PhysicsTest, ShapesFollowTheObjectsTransformAndScale) {
  Object* parent = world.CreateObject("Parent");
  parent->SetLocalPosition({1, 2, 3});
  parent->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  // Uneven and partly negative, so that mixed-up axes, a lost sign or scale applied after rotation
  // would each change the results below.
  parent->SetLocalScale({2, 1, -3});
  Object* o = world.CreateObject("Child", parent);
  auto* box = o->AddComponent<BoxCollider>();
  box->SetCenter({1, 0, 0});
  auto* ball = o->AddComponent<SphereCollider>();
  auto* low = o->AddComponent<CapsuleCollider>();
  Object* tall = world.CreateObject("Tall");
  tall->SetLocalScale({1, 3, 1});
  auto* pole = tall->AddComponent<CapsuleCollider>();

  Quaternion q = Quaternion::Euler(0, 90, 0);
  WorldShape b = box->GetWorldShape();
  // The local centre is scaled first, (1,0,0) to (2,0,0), then turned by the parent's rotation and
  // last moved by its position.
  Vector3 wantCenter = Vector3{1, 2, 3} + q * Vector3{2, 0, 0};
  EXPECT_NEAR(Distance(b.center, wantCenter), 0, 1e-5f);
  // Half of a unit box times the size of each scale axis: 0.5 * (2, 1, 3). The mirrored z must not
  // give a negative extent.
  EXPECT_NEAR(Distance(b.halfExtents, {1, 0.5f, 1.5f}), 0, 1e-6f);
  EXPECT_NEAR(Distance(b.axes[0], q * Vector3::Right()), 0, 1e-5f);
  EXPECT_FLOAT_EQ(ball->GetWorldShape().radius, 1.5f);  // the largest scale axis, sign dropped
  WorldShape l = low->GetWorldShape();
  // Scaled by 3 across, the radius is 1.5 and the width 3, while the height is still 2. No
  // straight part is left, so both end points fall together instead of crossing over.
  EXPECT_FLOAT_EQ(l.radius, 1.5f);  // wider than it is tall: a ball
  EXPECT_NEAR(Distance(l.a, l.b), 0, 1e-6f);
  WorldShape p = pole->GetWorldShape();
  EXPECT_FLOAT_EQ(p.radius, 0.5f);
  EXPECT_NEAR(Distance(p.a, {0, -2.5f, 0}), 0, 1e-5f);  // height 6: caps 2.5 either side
  EXPECT_NEAR(Distance(p.b, {0, 2.5f, 0}), 0, 1e-5f);
}

// ---- queries -----------------------------------------------------------------------------------

class PhysicsQueryTest : public PhysicsTest {
 protected:
  // Lays out a row along z at x = 0, y = 1: Zone from 2.5 to 3.5, Crate from 4.5 to 5.5, Ball from
  // 9.5 to 10.5. Pole stands aside with its near side at x = 4.5 and its top at y = 2, and the
  // floor's top is y = 0. Crate, Ball and Pole have layers 1, 2 and 3. The distances in the query
  // tests follow from these numbers.
  void SetUp() override {
    PhysicsTest::SetUp();
    Solid("Floor", {0, -0.5f, 0}, {40, 1, 40});  // big enough to be kept aside from the grid
    Solid("Crate", {0, 1, 5}, {1, 1, 1}, 1);
    Object* ball = world.CreateObject("Ball");
    ball->SetLocalPosition({0, 1, 10});
    ball->SetLayer(2);
    ball->AddComponent<SphereCollider>();
    Object* zone = Solid("Zone", {0, 1, 3}, {1, 1, 1});
    // Solid makes a blocking box; this turns it into a trigger, so rays pass through it unless
    // they ask for triggers.
    zone->GetComponent<BoxCollider>()->SetTrigger(true);
    Object* pole = world.CreateObject("Pole");
    pole->SetLocalPosition({5, 1, 0});
    pole->SetLayer(3);
    pole->AddComponent<CapsuleCollider>();
  }
};

TEST_F(PhysicsQueryTest, RaycastFindsTheNearestHitThatTheMaskAndTriggerFlagAllow) {
  struct Case {
    const char* name;
    Vector3 origin, dir;
    float maxDist;
    uint32_t mask;
    bool triggers;
    const char* hit;  // nullptr: no hit
    float distance;
    Vector3 normal;
  };
  const uint32_t all = ~0u;
  // Bit n of the mask stands for layer n. A shape that holds the ray's origin is not hit: starting
  // at z = 5 inside the crate, the ray goes on to the ball, 9.5 - 5 = 4.5 away. Distances are in
  // world units whatever the length of the direction, so {0, -2, 0} from y = 5 gives 5 and not
  // 2.5. A zero direction counts as a miss.
  const std::vector<Case> cases = {
      {"nearest solid", {0, 1, 0}, {0, 0, 1}, 100, all, false, "Crate", 4.5f, {0, 0, -1}},
      {"triggers asked for", {0, 1, 0}, {0, 0, 1}, 100, all, true, "Zone", 2.5f, {0, 0, -1}},
      {"crate's layer masked out", {0, 1, 0}, {0, 0, 1}, 100, all & ~(1u << 1), false, "Ball", 9.5f, {0, 0, -1}},
      {"only the pole's layer", {0, 1, 0}, {0, 0, 1}, 100, 1u << 3, false, nullptr, 0, {}},
      {"too short", {0, 1, 0}, {0, 0, 1}, 4, all, false, nullptr, 0, {}},
      {"from inside the crate", {0, 1, 5}, {0, 0, 1}, 100, all, false, "Ball", 4.5f, {0, 0, -1}},
      {"straight down, not unit length", {0, 5, 0}, {0, -2, 0}, 500, all, false, "Floor", 5, {0, 1, 0}},
      {"capsule side", {0, 1, 0}, {1, 0, 0}, 100, all, false, "Pole", 4.5f, {-1, 0, 0}},
      {"capsule top", {5, 5, 0}, {0, -1, 0}, 100, all, false, "Pole", 3, {0, 1, 0}},
      {"along the floor's top", {0, 1, 0}, {0, 0, -1}, 100, all, true, nullptr, 0, {}},
      {"no direction", {0, 1, 0}, {0, 0, 0}, 100, all, true, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit h;
    // No step has run in this test, so colliders just added must be visible to a query without
    // one.
    bool got = physics().Raycast(c.origin, c.dir, c.maxDist, &h, c.mask, c.triggers);
    ASSERT_EQ(got, c.hit != nullptr);
    // After a miss there is no collider to read, and h.collider must not be followed.
    if (!got) continue;
    EXPECT_EQ(h.collider->GetObject().name, c.hit);
    EXPECT_NEAR(h.distance, c.distance, 1e-4f);
    EXPECT_NEAR(Distance(h.normal, c.normal), 0, 1e-4f);
    EXPECT_NEAR(Distance(h.point, c.origin + c.dir.Normalized() * c.distance), 0, 1e-4f);
  }
}

TEST_F(PhysicsQueryTest, RaycastAllListsEveryHitNearestFirst) {
  std::vector<std::string> names;
  std::vector<float> dists;
  // The ray starts at z = -20, so the zone's face at 2.5 is 22.5 away and the ball's at 9.5 is
  // 29.5. Zone was created after Crate and Ball and still comes first: the order is by distance,
  // unlike OverlapSphere's.
  for (const RaycastHit& h : physics().RaycastAll({0, 1, -20}, {0, 0, 1}, 1000, ~0u, true)) {
    names.push_back(h.collider->GetObject().name);
    dists.push_back(h.distance);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zone", "Crate", "Ball"}));
  ASSERT_EQ(dists.size(), 3u);
  EXPECT_NEAR(dists[0], 22.5f, 1e-4f);
  EXPECT_NEAR(dists[2], 29.5f, 1e-4f);
}

TEST_F(PhysicsQueryTest, QueriesSeeMovesAfterASyncOrAStepAndNeverDisabledColliders) {
  Object* crate = world.FindPath("Crate");
  RaycastHit h;
  // The length of 7 stops short of the ball at 9.5, so a miss later on can only mean that the
  // crate is gone. The default arguments leave triggers out, otherwise the zone at 2.5 would
  // answer instead.
  ASSERT_TRUE(physics().Raycast({0, 1, 0}, {0, 0, 1}, 7, &h));
  crate->SetPosition({30, 1, 5});
  // Carries the new position over to the queries without running a physics step; the move back
  // below is picked up by Step instead.
  physics().SyncTransforms();
  EXPECT_FALSE(physics().Raycast({0, 1, 0}, {0, 0, 1}, 7, &h));
  crate->SetPosition({0, 1, 5});
  Step();
  EXPECT_TRUE(physics().Raycast({0, 1, 0}, {0, 0, 1}, 7, &h));
  crate->GetComponent<BoxCollider>()->SetEnabled(false);
  // Asked without a sync or a step in between: a disabled collider has to drop out of queries at
  // once.
  EXPECT_FALSE(physics().Raycast({0, 1, 0}, {0, 0, 1}, 7, &h));
}

TEST_F(PhysicsQueryTest, ChangesToStandingCollidersAreSeenWithoutLookingAtEveryCollider) {
  // Each change is reported by the object or collider it happens to, so the build after it looks
  // at that one alone; the next query sees it all the same.
  Object* crate = world.FindPath("Crate");
  BoxCollider* zone = world.FindPath("Zone")->GetComponent<BoxCollider>();
  // Returns the name of the nearest solid within 20, or "-" for a miss, so that a miss can be
  // compared like any other result.
  auto hit = [&](Vector3 from, Vector3 dir, uint32_t mask) {
    RaycastHit h;
    return physics().Raycast(from, dir, 20, &h, mask) ? h.collider->GetObject().name : std::string("-");
  };
  ASSERT_EQ(hit({0, 1, 0}, {0, 0, 1}, ~0u), "Crate");
  // Read after the first query, so the build that took in the whole scene is already counted and
  // any rise from here on comes from the changes below.
  size_t full = physics().Stats().fullBuilds;
  struct Case {
    const char* name;
    std::function<void()> act;
    Vector3 from, dir;
    uint32_t mask;
    const char* want;
  };
  // The cases run in order on one scene and build on each other. The crate keeps layer 5 from the
  // first case to the last, and the zone stays solid from the third on, so the cases cannot be
  // reordered or run alone.
  const std::vector<Case> cases = {
      {"a layer changes", [&] { crate->SetLayer(5); }, {0, 1, 0}, {0, 0, 1}, 1u << 5, "Crate"},
      {"the old layer no longer matches", [] {}, {0, 1, 0}, {0, 0, 1}, 1u << 1, "-"},
      {"a trigger turns solid", [&] { zone->SetTrigger(false); }, {0, 1, 0}, {0, 0, 1}, ~0u, "Zone"},
      {"a box grows", [&] { zone->SetSize({1, 1, 9}); }, {0, 1, -3}, {0, 0, 1}, ~0u, "Zone"},
      {"its centre moves", [&] { zone->SetCenter({0, 0, 8}); }, {0, 1, 0}, {0, 0, 1}, ~0u, "Crate"},
      {"an object moves", [&] { crate->SetPosition({0, 1, 1}); }, {0, 5, 1}, {0, -1, 0}, 1u << 5, "Crate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    Step();
    EXPECT_EQ(hit(c.from, c.dir, c.mask), c.want);
  }
  // The results above could also be right after rebuilding everything at each change; the
  // unchanged count shows that this did not happen.
  EXPECT_EQ(physics().Stats().fullBuilds, full);
}

TEST_F(PhysicsTest, OverlapSphereListsWhatItTouchesInCreationOrder) {
  Solid("A", {0, 0, 0}, {1, 1, 1});
  Object* b = world.CreateObject("B");
  b->SetLocalPosition({1.5f, 0, 0});
  b->AddComponent<SphereCollider>()->SetTrigger(true);
  Object* c = world.CreateObject("C");
  c->SetLocalPosition({0, 0, 1.5f});
  c->SetLayer(4);
  c->AddComponent<CapsuleCollider>();
  Object* d = Solid("D", {3, 0, 0}, {2, 2, 2});
  d->SetLocalRotation(Quaternion::Euler(0, 45, 0));  // a diamond seen from above, corners 1.41 out
  // Overlaps the query sphere but is inactive, so it must be missing from each list below.
  Solid("Hidden", {0, 0, 0.5f}, {1, 1, 1})->SetActive(false);

  auto names = [&](Vector3 p, float r, uint32_t mask = ~0u, bool triggers = true) {
    std::vector<std::string> out;
    for (Collider* col : physics().OverlapSphere(p, r, mask, triggers)) out.push_back(col->GetObject().name);
    return out;
  };
  using V = std::vector<std::string>;
  // The nearest points of B and C are 1.5 - 0.5 = 1 away, within 1.2. D's corner is 3 - 1.41 =
  // 1.59 away and stays out.
  EXPECT_EQ(names({0, 0, 0}, 1.2f), (V{"A", "B", "C"}));
  EXPECT_EQ(names({0, 0, 0}, 1.2f, ~0u, false), (V{"A", "C"}));
  EXPECT_EQ(names({0, 0, 0}, 1.2f, ~(1u << 4)), (V{"A", "B"}));
  EXPECT_EQ(names({4, 0, 1}, 0.2f), V{});  // inside the diamond's bounding box, outside the diamond
  // Shows that D can be found at all, so the empty result above is due to its shape and not to a
  // missing collider.
  EXPECT_EQ(names({4, 0, 0}, 0.2f), (V{"D"}));
  b->GetComponent<SphereCollider>()->SetEnabled(false);
  EXPECT_EQ(names({0, 0, 0}, 1.2f), (V{"A", "C"}));
}

// ---- bodies ------------------------------------------------------------------------------------

TEST_F(PhysicsTest, BodiesMoveByVelocityUnlessKinematic) {
  Object* free = Body("Free", {}, {1, 0, 2});
  Object* kin = Body("Kinematic", {0, 0, 10}, {1, 0, 0});
  // Has a velocity and must ignore it: a kinematic body is left where code puts it.
  kin->GetComponent<Rigidbody>()->isKinematic = true;
  Object* falling = Body("Falling", {0, 0, 20});
  falling->GetComponent<Rigidbody>()->useGravity = true;
  Step(50);
  EXPECT_NEAR(Distance(free->Position(), {1, 0, 2}), 0, 1e-4f);
  EXPECT_NEAR(Distance(kin->Position(), {0, 0, 10}), 0, 1e-6f);
  // Velocity first, then position, per step: y = -g dt^2 n(n+1)/2.
  EXPECT_NEAR(falling->Position().y, -Rigidbody::kGravity * 0.02f * 0.02f * 50 * 51 / 2, 1e-3f);
}

TEST(PhysicsBodies, APlayerBodyIsPushedOutOfWallsButNotOutOfFloors) {
  struct Case {
    const char* name;
    Vector3 start, velocity;
    float wallYaw;
    bool wallIsTrigger, kinematic, floorOnly;
    int steps;
    std::optional<Vector3> end;  // where the body ends up, if simple to say
  };
  // The wall's faces are at x = -0.5 and 0.5 and the capsule's radius is 0.5, so a blocked body
  // rests at -1. The slanted walk lasts 40 steps, 0.8 s, and slides 0.8 * 3 = 2.4 along z, still
  // beside a wall that ends at z = 3. Started at 0.2, the way out to 1 is 0.8 long and the way to
  // -1 is 1.2, so it leaves on the right. Unblocked, 60 steps of 0.1 lead from -3 to 3.
  const std::vector<Case> cases = {
      {"walking straight in", {-3, 0, 0}, {5, 0, 0}, 0, false, false, false, 60, Vector3{-1, 0, 0}},
      {"walking in at a slant slides along", {-3, 0, 0}, {5, 0, 3}, 0, false, false, false, 40, Vector3{-1, 0, 2.4f}},
      {"a turned wall slides it along", {-3, 0, 0}, {5, 0, 0}, 30, false, false, false, 40, std::nullopt},
      {"a trigger is no wall", {-3, 0, 0}, {5, 0, 0}, 0, true, false, false, 60, Vector3{3, 0, 0}},
      {"a kinematic body is left alone", {0, 0, 0}, {0, 0, 0}, 0, false, true, false, 5, Vector3{0, 0, 0}},
      {"started inside: out by the nearer side", {0.2f, 0, 0}, {0, 0, 0}, 0, false, false, false, 1,
       Vector3{1, 0, 0}},
      {"a floor underfoot", {-3, 0, 0}, {5, 0, 0}, 0, false, false, true, 60, Vector3{3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Object* wall = world.CreateObject("Wall");
    auto* box = wall->AddComponent<BoxCollider>();
    if (c.floorOnly) {
      wall->SetLocalPosition({0, -0.5f, 0});  // top face at the body's feet
      box->SetSize({20, 1, 20});
    } else {
      wall->SetLocalPosition({0, 1, 0});
      box->SetSize({1, 2, 6});
    }
    wall->SetLocalRotation(Quaternion::Euler(0, c.wallYaw, 0));
    box->SetTrigger(c.wallIsTrigger);
    Object* player = world.CreateObject("Player");
    player->SetLocalPosition(c.start);
    auto* rb = player->AddComponent<Rigidbody>();
    rb->velocity = c.velocity;
    rb->isKinematic = c.kinematic;
    auto* cap = player->AddComponent<CapsuleCollider>();
    // Lifts the capsule so that its lowest point is at the object's own position: the object
    // stands at its feet, level with the floor's top.
    cap->SetCenter({0, 1, 0});
    for (int s = 0; s < c.steps; ++s) {
      ::Step(world);
      // In these cases the body may pass through, overlap or touch the box, so being apart is not
      // required.
      if (c.wallIsTrigger || c.kinematic || c.floorOnly) continue;
      WorldShape body = cap->GetWorldShape();
      // A body at rest touches the wall exactly. Shaving off a thousandth lets that pass, while
      // deeper overlap still fails. Checking at each step also catches a body that sinks in and is
      // pushed out again later.
      body.radius -= 1e-3f;
      ASSERT_FALSE(ShapesOverlap(body, box->GetWorldShape())) << "inside the wall at step " << s + 1;
    }
    if (c.end) {
      EXPECT_NEAR(Distance(player->Position(), *c.end), 0, 2e-3f);
    } else {
      // Resting against the wall's near face, half a wall and a radius off its middle plane.
      float side = Dot(player->Position() - wall->Position(), wall->Rotation() * Vector3::Right());
      EXPECT_NEAR(side, -1.0f, 2e-3f);
      EXPECT_GT(player->Position().z, 0.5f);  // and slid along it
    }
    // Selects the walks against the unturned wall. With the turned wall part of the speed along x
    // survives, as sliding along its face moves the body in x too.
    if (!c.wallIsTrigger && !c.floorOnly && c.velocity.x > 0 && c.wallYaw == 0) {
      EXPECT_NEAR(rb->velocity.x, 0, 1e-4f);  // the push took the speed into the wall away
    }
  }
}

TEST_F(PhysicsTest, ABodyPushedIntoACornerStaysOutOfBothWalls) {
  Solid("North", {0, 1, 1}, {4, 2, 1});
  Solid("East", {1.5f, 1, -1}, {1, 2, 5});
  Object* player = world.CreateObject("Player");
  player->SetLocalPosition({-1, 0, -2});
  // Without walls this would reach (2.6, 1.6) after 60 steps. The body is pressed against both
  // walls at once, so being pushed out of one must not leave it inside the other.
  player->AddComponent<Rigidbody>()->velocity = {3, 0, 3};
  player->AddComponent<CapsuleCollider>()->SetCenter({0, 1, 0});
  Step(60);
  // The corner's inside faces are x = 1 and z = 0.5; the capsule's radius keeps it 0.5 off both.
  EXPECT_NEAR(player->Position().x, 0.5f, 2e-3f);
  EXPECT_NEAR(player->Position().z, 0.0f, 2e-3f);
}

// ---- the grid ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, FarApartThingsAreNeverLookedAtTogether) {
  // 144 spots 10 apart, each with a volume and a body at the same point, so the right answer is
  // one contact per spot.
  const int side = 12, n = side * side;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      Vector3 p{i * 10.0f, 0, j * 10.0f};
      Volume("V", p, {1, 1, 1});
      Body("B", p);
    }
  Step();
  EXPECT_EQ(physics().Stats().contacts, static_cast<size_t>(n));
  EXPECT_EQ(g_events.size(), static_cast<size_t>(2 * n));  // each body met its own volume only
  // Limits the pairs looked at, not just those found: at most 288, where comparing each body with
  // each volume would take 144 * 144 = 20736.
  EXPECT_LE(physics().Stats().candidates, static_cast<size_t>(2 * n));

  // One column for everything: the same contacts, found the slow way.
  physics().SetCellSize(1e4f);
  // Clears the enters of the first step; the next one should give a stay for both sides of the
  // same 144 pairs.
  g_events.clear();
  Step();
  EXPECT_EQ(physics().Stats().contacts, static_cast<size_t>(n));
  EXPECT_EQ(g_events.size(), static_cast<size_t>(2 * n));  // stays, one pair each
  // Confirms that the large cell really put everything together. Without this check the equal
  // contact count would say nothing about the grid.
  EXPECT_GE(physics().Stats().candidates, static_cast<size_t>(n * n));
}

TEST_F(PhysicsTest, TheGridFindsPairsAcrossColumnsAndInHugeVolumes) {
  // The box covers x from 2.0 to 2.6 and the ball from 1.1 to 2.1, so they overlap by 0.1 although
  // their centres lie in different columns.
  Volume("Edge", {2.3f, 0, 0}, {0.6f, 1, 1});  // the column boundary at x = 2 lies between them
  Body("Near", {1.6f, 0, 0});
  Volume("Hall", {0, 0, 0}, {400, 2, 400});  // spans far more than 64 columns
  // Inside the hall, which reaches 200 each way, but far from its centre, so a large volume must
  // be found from anywhere within it. Edge and Hall also overlap, but both are triggers standing
  // still and give no contact.
  Body("Away", {150, 0, -150});
  Step();
  EXPECT_EQ(g_events, Lines(1, {"Edge enter Near", "Near enter Edge", "Near enter Hall", "Hall enter Near",
                                "Hall enter Away", "Away enter Hall"}));
}

TEST_F(PhysicsTest, ThingsOnTheMoveAreFoundInTheColumnsTheyHaveReached) {
  // Two bodies cross many columns, on both sides of the origin, past volumes that stand still.
  const float xs[] = {-10, -6, 6, 10};
  for (int i = 0; i < 4; ++i) Volume("V" + std::to_string(i), {xs[i], 0, 0}, {1, 1, 1});
  Object* north = Body("North", {0, 0, -12}, {0, 0, 10});  // 0.2 a step; they meet at the origin
  Object* west = Body("West", {12, 0, 0}, {-10, 0, 0});
  // Two solid bodies would have no contact, so one of them has to be a trigger for their meeting
  // at the origin to be heard.
  west->GetComponent<SphereCollider>()->SetTrigger(true);
  for (int s = 0; s < 120; ++s) {
    Step();
    for (Object* o : {north, west}) {
      // A tiny query at the body's own position looks in the column it should be in now. A body
      // still filed under the column it came from would be missed here, even if its contacts
      // happened to be right.
      std::vector<Collider*> here = physics().OverlapSphere(o->Position(), 0.01f);
      EXPECT_NE(std::find(here.begin(), here.end(), o->GetComponent<SphereCollider>()), here.end())
          << o->name << " at step " << g_step;
    }
  }
  std::vector<std::string> heard;  // what the moving ones hear, stays left out
  for (const std::string& e : g_events) {
    // Cuts off the step number: this test compares the order of the meetings, not their times.
    std::string rest = e.substr(e.find(' ') + 1);
    if ((rest.starts_with("North ") || rest.starts_with("West ")) && rest.find(" stay ") == std::string::npos)
      heard.push_back(rest);
  }
  // West moves from x = 12 to -12, so it meets V3 and V2, then North at the origin around step 60,
  // then V1 and V0. North stays on x = 0 and touches none of the volumes.
  EXPECT_EQ(heard, (std::vector<std::string>{"West enter V3", "West exit V3", "West enter V2", "West exit V2",
                                             "North enter West", "West enter North", "North exit West",
                                             "West exit North", "West enter V1", "West exit V1", "West enter V0",
                                             "West exit V0"}));
}

// ---- level data --------------------------------------------------------------------------------

TEST(PhysicsLevelData, CollidersAndBodiesReadTheirFields) {
  // Has to come before the lookups below, which find component types by name in the registry.
  RegisterPhysicsComponents();
  for (const char* type : {"BoxCollider", "SphereCollider", "CapsuleCollider", "Rigidbody"}) {
    auto made = ComponentRegistry::Create(type);
    ASSERT_NE(made, nullptr) << type;
    EXPECT_STREQ(made->TypeName(), type);
  }
  // Reads through the same FieldReader that level files use. Unread() lists the keys nobody asked
  // for, so a field whose name in the component differs from the data fails here instead of being
  // ignored.
  auto read = [](Component& c, const nlohmann::json& j) {
    FieldReader r(j, "level.json", "/components", [](std::function<void(Object*)>) {}, nullptr);
    c.Read(r);
    EXPECT_TRUE(r.Unread().empty()) << j.dump();
  };
  BoxCollider box;
  read(box, {{"isTrigger", true}, {"center", {0, 1, 0}}, {"size", {2, 3, 4}}});
  EXPECT_TRUE(box.IsTrigger());
  EXPECT_EQ(box.Center(), (Vector3{0, 1, 0}));
  EXPECT_EQ(box.Size(), (Vector3{2, 3, 4}));
  SphereCollider ball;
  read(ball, {{"radius", 1.5}});
  EXPECT_FLOAT_EQ(ball.Radius(), 1.5f);
  // The data did not mention isTrigger, so the default must still hold: a collider is solid unless
  // told otherwise.
  EXPECT_FALSE(ball.IsTrigger());
  CapsuleCollider cap;
  read(cap, {{"radius", 0.4}, {"height", 1.8}, {"isTrigger", true}});
  EXPECT_FLOAT_EQ(cap.Radius(), 0.4f);
  EXPECT_FLOAT_EQ(cap.Height(), 1.8f);
  Rigidbody rb;
  EXPECT_FALSE(rb.useGravity);
  read(rb, {{"isKinematic", true}, {"useGravity", true}, {"velocity", {1, 0, 0}}});
  EXPECT_TRUE(rb.isKinematic && rb.useGravity);
  EXPECT_EQ(rb.velocity, (Vector3{1, 0, 0}));
  const nlohmann::json wrong = {{"radius", "big"}};
  FieldReader bad(wrong, "level.json", "/components/SphereCollider", [](std::function<void(Object*)>) {}, nullptr);
  // A value of the wrong type must raise an error and not be skipped or turned into a number.
  EXPECT_THROW(ball.Read(bad), LevelError);
}

}  // namespace
