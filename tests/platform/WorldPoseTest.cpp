// An object's world pose, kept between changes, against a fresh walk up the parents.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/World.h"

namespace {

// The local values of one object in a chain of parents. The angles are in degrees, as
// Quaternion::Euler takes them.
struct Level {
  Vector3 position;
  Vector3 euler;
  Vector3 scale;
};

::testing::AssertionResult SameBits(Vector3 a, Vector3 b) {
  // Compares the bits and not the values: 0 and -0 are equal to == but differ here, and a NaN
  // matches itself. A kept pose must come from the very same arithmetic as a fresh one, so a
  // tolerance would hide a difference.
  if (std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
      std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
      std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

::testing::AssertionResult SameBits(Quaternion a, Quaternion b) {
  // Leans on the vector overload for x, y and z, which leaves w to check.
  if (SameBits(Vector3{a.x, a.y, a.z}, Vector3{b.x, b.y, b.z}) &&
      std::bit_cast<uint32_t>(a.w) == std::bit_cast<uint32_t>(b.w))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                       << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// The world pose worked out from the local transforms alone, every time.
Quaternion FreshRotation(const Object* o) {
  // Goes up to the root and multiplies on the way down, normalising after each product but leaving
  // a root's rotation as it is. Rounding depends on these steps, so changing where it normalises
  // breaks the bit comparison even if the rotation stays practically the same.
  return o->Parent() ? (FreshRotation(o->Parent()) * o->LocalRotation()).Normalized() : o->LocalRotation();
}
Vector3 FreshScale(const Object* o) {
  // Multiplies the scales axis by axis and takes no account of rotation between them, which is
  // what LossyScale() is held to.
  return o->Parent() ? Scale(FreshScale(o->Parent()), o->LocalScale()) : o->LocalScale();
}
Vector3 FreshPoint(const Object* o, Vector3 local) {
  // Scale first, then rotation, then position, which brings the point into the parent's space. The
  // parent then does the same until a root is reached.
  Vector3 p = o->LocalRotation() * Scale(o->LocalScale(), local) + o->LocalPosition();
  return o->Parent() ? FreshPoint(o->Parent(), p) : p;
}
Vector3 FreshPosition(const Object* o) {
  // An object's local position is already a point in its parent's space, so the walk starts one
  // level up.
  return o->Parent() ? FreshPoint(o->Parent(), o->LocalPosition()) : o->LocalPosition();
}

::testing::AssertionResult MatchesFreshWalk(const Object* o) {
  // Stops at the first value that differs and adds which one and whose, as the bare numbers would
  // not tell.
  if (auto r = SameBits(o->Position(), FreshPosition(o)); !r) return r << " (position of " << o->name << ")";
  if (auto r = SameBits(o->Rotation(), FreshRotation(o)); !r) return r << " (rotation of " << o->name << ")";
  if (auto r = SameBits(o->LossyScale(), FreshScale(o)); !r) return r << " (scale of " << o->name << ")";
  return ::testing::AssertionSuccess();
}

TEST(WorldPose, MatchesPositionRotationScaleAndTransformPointBitForBit) {
  // Each chain is listed from the root down. Uneven and negative scales, steep angles and a depth
  // of six make rounding differ as soon as steps are taken in another order.
  const std::vector<std::vector<Level>> chains = {
      {{{1, 2, 3}, {10, 20, 30}, {1, 1, 1}}},  // a root
      {{{5, 0, -2}, {0, 90, 0}, {2, 1, -3}}, {{1, 0.5f, 0}, {0, 0, 45}, {0.5f, 0.5f, 0.5f}}},
      {{{-3.7f, 1.1f, 9.2f}, {13, 171, -7}, {1.3f, 0.7f, 2.9f}},
       {{0.33f, -0.1f, 2.0f}, {-41, 12, 77}, {-1, 1, 1}},
       {{7, 7, 7}, {90, 0, 90}, {0.01f, 100, 3}},
       {{0, 0.25f, 0}, {0, -33, 0}, {1, 1, 1}},
       {{-0.5f, 0, 0.125f}, {5, 6, 7}, {4, 0.2f, -0.6f}},
       {{0.1f, 0.2f, 0.3f}, {179, -179, 1}, {1.5f, 1.5f, 1.5f}}},
  };
  for (size_t k = 0; k < chains.size(); ++k) {
    SCOPED_TRACE("chain " + std::to_string(k));
    World w;
    Object* o = nullptr;
    for (const Level& l : chains[k]) {
      // The object from the round before becomes the parent, and null at the start makes a root.
      // After the loop, o is the deepest one.
      o = w.CreateObject("L", o);
      o->SetLocalPosition(l.position);
      o->SetLocalRotation(Quaternion::Euler(l.euler));
      o->SetLocalScale(l.scale);
    }
    Vector3 pos, scale, point;
    Quaternion rot, rot2;
    // This form gives the object's own position, and the one further down gives where a local
    // point lands. Both must agree exactly with the separate getters.
    o->WorldPose(&pos, &rot, &scale);
    EXPECT_TRUE(SameBits(pos, o->Position()));
    EXPECT_TRUE(SameBits(rot, o->Rotation()));
    EXPECT_TRUE(SameBits(scale, o->LossyScale()));
    const Vector3 local{0.3f, -1.7f, 2.2f};
    o->WorldPose(local, &point, &rot2, &scale);
    EXPECT_TRUE(SameBits(point, o->TransformPoint(local)));
    EXPECT_TRUE(SameBits(rot2, o->Rotation()));
    EXPECT_TRUE(SameBits(scale, o->LossyScale()));
    EXPECT_TRUE(SameBits(point, FreshPoint(o, local)));
    // Checks the parents as well, since asking for the deepest pose may have filled in theirs.
    for (const Object* x = o; x; x = x->Parent()) EXPECT_TRUE(MatchesFreshWalk(x));
  }
}

TEST(WorldPose, KeptPoseFollowsEveryChangeAboveIt) {
  // a -> b -> c, and d on its own. Each step changes one thing; then every pose must match a
  // fresh walk, and the pose stamps must have moved on exactly for the objects at or below it.
  World w;
  Object* a = w.CreateObject("a");
  Object* b = w.CreateObject("b", a);
  Object* c = w.CreateObject("c", b);
  Object* d = w.CreateObject("d");
  a->SetLocalPosition({1, 2, 3});
  b->SetLocalRotation(Quaternion::Euler(0, 30, 0));
  c->SetLocalPosition({0, 0, 2});
  d->SetLocalPosition({-4, 0, 1});
  // The list holds the objects whose stamp has to change; for the others it has to stay.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<Object*> moved;
  };
  // The steps build on each other, so their order is part of the test: moving d carries b only
  // because the step before put b there. Setting an equal position must leave the stamps alone,
  // while a new parent moves them even when the world pose is kept.
  const std::vector<Step> steps = {
      {"move the root", [&] { a->SetLocalPosition({2, 0, -1}); }, {a, b, c}},
      {"turn the middle", [&] { b->SetLocalRotation(Quaternion::Euler(10, 80, 0)); }, {b, c}},
      {"scale the root", [&] { a->SetLocalScale({2, 0.5f, 1}); }, {a, b, c}},
      {"the same position again", [&] { a->SetLocalPosition({2, 0, -1}); }, {}},
      {"move the leaf in world space", [&] { c->SetPosition({5, 5, 5}); }, {c}},
      {"turn the middle in world space", [&] { b->SetRotation(Quaternion::Euler(0, -45, 0)); }, {b, c}},
      {"the middle under d, keeping its world pose", [&] { b->SetParent(d); }, {b, c}},
      {"move d, which now carries b", [&] { d->SetLocalPosition({0, 1, 0}); }, {d, b, c}},
      {"the leaf to the top, keeping its world pose", [&] { c->SetParent(nullptr); }, {c}},
      {"the leaf under a, local values kept", [&] { c->SetParent(a, false); }, {c}},
      {"move a, which now carries the leaf", [&] { a->SetLocalPosition({0, 0, 0}); }, {a, c}},
  };
  const std::vector<Object*> all = {a, b, c, d};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<uint64_t> before;
    // Read before the change, as a stamp means nothing by itself and is useful only against an
    // earlier one.
    for (Object* o : all) before.push_back(o->PoseStamp());
    step.change();
    for (size_t i = 0; i < all.size(); ++i) {
      bool moved = std::find(step.moved.begin(), step.moved.end(), all[i]) != step.moved.end();
      // Checked both ways: a missing change would leave a stale pose in use, and a needless one
      // would cause work for nothing. It asks whether the stamp differs, not by how much.
      EXPECT_EQ(all[i]->PoseStamp() != before[i], moved) << all[i]->name;
      EXPECT_TRUE(MatchesFreshWalk(all[i]));
    }
  }
}

TEST(WorldPose, AWatchSeesAMoveOfEitherObjectOrOfAParent) {
  World w;
  Object* shop = w.CreateObject("Shop");
  Object* client = w.CreateObject("Client", shop);
  Object* point = w.CreateObject("Point");
  MovedSince watch;
  // A watch that has never looked reports a move, so the first use always does its work.
  EXPECT_TRUE(watch.Moved(*client, point));  // nothing looked at yet
  watch.Look(*client, point);
  EXPECT_FALSE(watch.Moved(*client, point));
  point->SetLocalPosition({1, 0, 0});
  EXPECT_TRUE(watch.Moved(*client, point));
  watch.Look(*client, point);
  // The client's local values do not change, but its parent's turn gives it a new world pose and
  // so a new stamp.
  shop->SetLocalRotation(Quaternion::Euler({0, 90, 0}));
  EXPECT_TRUE(watch.Moved(*client, point));
  watch.Look(*client, point);
  // Keeps the world pose, yet counts as a move, since the watch goes by the stamps and not by
  // comparing positions.
  client->SetParent(nullptr);
  EXPECT_TRUE(watch.Moved(*client, point));
  watch.Look(*client, point);
  // Nothing has moved since the last look; the swapped pair alone makes this true.
  EXPECT_TRUE(watch.Moved(*point, client));  // a watch is of the objects it looked at, in order
}

}  // namespace
