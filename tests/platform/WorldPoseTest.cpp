// An object's world pose in one walk up the parents against the per-quantity accessors.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/World.h"

namespace {

struct Level {
  Vector3 position;
  Vector3 euler;
  Vector3 scale;
};

::testing::AssertionResult SameBits(Vector3 a, Vector3 b) {
  if (std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
      std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
      std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

::testing::AssertionResult SameBits(Quaternion a, Quaternion b) {
  if (SameBits(Vector3{a.x, a.y, a.z}, Vector3{b.x, b.y, b.z}) &&
      std::bit_cast<uint32_t>(a.w) == std::bit_cast<uint32_t>(b.w))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                       << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

TEST(WorldPose, MatchesPositionRotationScaleAndTransformPointBitForBit) {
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
      o = w.CreateObject("L", o);
      o->localPosition = l.position;
      o->localRotation = Quaternion::Euler(l.euler);
      o->localScale = l.scale;
    }
    Vector3 pos, scale, point;
    Quaternion rot, rot2;
    o->WorldPose(&pos, &rot, &scale);
    EXPECT_TRUE(SameBits(pos, o->Position()));
    EXPECT_TRUE(SameBits(rot, o->Rotation()));
    EXPECT_TRUE(SameBits(scale, o->LossyScale()));
    const Vector3 local{0.3f, -1.7f, 2.2f};
    o->WorldPose(local, &point, &rot2, &scale);
    EXPECT_TRUE(SameBits(point, o->TransformPoint(local)));
    EXPECT_TRUE(SameBits(rot2, o->Rotation()));
    EXPECT_TRUE(SameBits(scale, o->LossyScale()));
  }
}

}  // namespace
