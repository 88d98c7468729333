// The meshes behind Shape kinds: they fill the unit box, are closed, face outwards the way the
// renderer culls, and a capsule keeps round ends under its size's proportions.
#include "platform/Primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace {

struct Named {
  const char* name;
  std::function<PrimitiveMesh()> make;
};

const Named kClosed[] = {
    {"box", [] { return Primitives::Box(); }},
    {"corner box", [] { return Primitives::CornerBox(); }},
    {"cylinder", [] { return Primitives::Cylinder(); }},
    {"coarse cylinder", [] { return Primitives::Cylinder(3); }},
    {"sphere", [] { return Primitives::Sphere(); }},
    {"capsule 1:1", [] { return Primitives::Capsule(1); }},
    {"capsule 2.5:1", [] { return Primitives::Capsule(2.5f); }},
    {"capsule shorter than wide", [] { return Primitives::Capsule(0.4f); }},
};

// Positions rounded to a grid, so vertices repeated along a seam count as one point.
using Key = std::tuple<long, long, long>;
Key KeyOf(Vector3 p) { return {std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)}; }

TEST(PrimitivesTest, ClosedShapesFillTheUnitBox) {
  for (const Named& n : kClosed) {
    SCOPED_TRACE(n.name);
    PrimitiveMesh m = n.make();
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    Vector3 lo{1, 1, 1}, hi{-1, -1, -1};
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    for (const MeshVertex& v : m.vertices) {
      lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
      hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
      EXPECT_NEAR(v.normal.Length(), 1, 1e-4f);
    }
    // A coarse cylinder's flat sides stop short of the box in x or z; its height still fills it.
    float slack = std::string(n.name) == "coarse cylinder" ? 0.3f : 1e-4f;
    for (float v : {lo.x, lo.z}) EXPECT_NEAR(v, -0.5f, slack);
    for (float v : {hi.x, hi.z}) EXPECT_NEAR(v, 0.5f, slack);
    EXPECT_NEAR(lo.y, -0.5f, 1e-4f);
    EXPECT_NEAR(hi.y, 0.5f, 1e-4f);
    for (float v : {lo.x, lo.y, lo.z}) EXPECT_GE(v, -0.5f - 1e-4f);
    for (float v : {hi.x, hi.y, hi.z}) EXPECT_LE(v, 0.5f + 1e-4f);
  }
}

TEST(PrimitivesTest, ClosedShapesAreWatertightAndWoundOneWay) {
  // Every edge a->b of a triangle meets exactly one b->a of another: no hole, and no triangle
  // wound against its neighbours (it would vanish when the renderer culls back faces).
  for (const Named& n : kClosed) {
    SCOPED_TRACE(n.name);
    PrimitiveMesh m = n.make();
    std::map<std::pair<Key, Key>, int> edges;
    for (size_t t = 0; t < m.indices.size(); t += 3)
      for (int e = 0; e < 3; ++e) {
        Key a = KeyOf(m.vertices[m.indices[t + e]].position);
        Key b = KeyOf(m.vertices[m.indices[t + (e + 1) % 3]].position);
        ASSERT_NE(a, b) << "degenerate triangle " << t / 3;
        ++edges[{a, b}];
      }
    for (const auto& [edge, count] : edges) {
      EXPECT_EQ(count, 1);
      auto back = edges.find({edge.second, edge.first});
      EXPECT_TRUE(back != edges.end() && back->second == 1);
    }
  }
}

TEST(PrimitivesTest, FrontFacesWindCounterClockwiseFromOutside) {
  // Seen from outside through the left-handed view, counter-clockwise means the plain cross
  // product of two edges points into the shape. These shapes are convex about the origin, so the
  // centre of any triangle points out.
  for (const Named& n : kClosed) {
    SCOPED_TRACE(n.name);
    PrimitiveMesh m = n.make();
    for (size_t t = 0; t < m.indices.size(); t += 3) {
      Vector3 a = m.vertices[m.indices[t]].position, b = m.vertices[m.indices[t + 1]].position,
              c = m.vertices[m.indices[t + 2]].position;
      ASSERT_LT(Dot(Cross(b - a, c - a), a + b + c), 0) << "triangle " << t / 3;
    }
  }
}

TEST(PrimitivesTest, SphereNormalsPointStraightOut) {
  PrimitiveMesh m = Primitives::Sphere(8, 12);
  for (const MeshVertex& v : m.vertices) {
    EXPECT_NEAR(v.position.Length(), 0.5f, 1e-5f);
    EXPECT_NEAR(Distance(v.normal, v.position * 2), 0, 1e-4f);
  }
}

TEST(PrimitivesTest, CapsuleStaysRoundWhenScaledToItsSize) {
  struct Case {
    float diameter, height;
  };
  const Case cases[] = {{0.8f, 2}, {1, 1}, {0.5f, 3}, {2, 2.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.diameter) + " x " + std::to_string(c.height));
    PrimitiveMesh m = Primitives::Capsule(c.height / c.diameter);
    Vector3 size{c.diameter, c.height, c.diameter};
    float r = c.diameter / 2, axis = c.height / 2 - r;
    for (const MeshVertex& v : m.vertices) {
      Vector3 p = Scale(v.position, size);
      // Every point lies one radius from the capsule's core segment...
      Vector3 core{0, std::clamp(p.y, -axis, axis), 0};
      ASSERT_NEAR(Distance(p, core), r, 1e-4f);
      // ...and its normal, once the size's scale is undone the way the renderer does
      // (n / size), points away from that segment.
      Vector3 n = Vector3{v.normal.x / size.x, v.normal.y / size.y, v.normal.z / size.z}.Normalized();
      EXPECT_NEAR(Distance(n, (p - core) / r), 0, 1e-3f);
    }
  }
}

TEST(PrimitivesTest, PlaneLiesFlatFacingUp) {
  PrimitiveMesh m = Primitives::Plane();
  ASSERT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.indices.size(), 6u);
  for (const MeshVertex& v : m.vertices) {
    EXPECT_EQ(v.position.y, 0);
    EXPECT_EQ(std::fabs(v.position.x), 0.5f);
    EXPECT_EQ(std::fabs(v.position.z), 0.5f);
    EXPECT_EQ(v.normal, (Vector3{0, 1, 0}));
  }
}

TEST(PrimitivesTest, SmoothNormalsAverageTheTrianglesAroundAVertex) {
  // A ridge along x = 0 between two 45-degree slopes, two equal triangles a slope, and one
  // vertex that no triangle uses.
  std::vector<Vector3> p = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {5, 5, 5}};
  std::vector<uint32_t> idx = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
  std::vector<Vector3> n = Primitives::SmoothNormals(p, idx);
  ASSERT_EQ(n.size(), p.size());
  Vector3 leftSlope = Vector3{-1, 1, 0}.Normalized(), rightSlope = Vector3{1, 1, 0}.Normalized();
  // The feet belong to one slope each.
  for (int i : {0, 3}) EXPECT_NEAR(Distance(n[static_cast<size_t>(i)], leftSlope), 0, 1e-5f) << i;
  for (int i : {2, 5}) EXPECT_NEAR(Distance(n[static_cast<size_t>(i)], rightSlope), 0, 1e-5f) << i;
  // Each ridge vertex has two triangles on one side and one on the other.
  EXPECT_NEAR(Distance(n[1], Vector3{-1, 3, 0}.Normalized()), 0, 1e-5f);
  EXPECT_NEAR(Distance(n[4], Vector3{1, 3, 0}.Normalized()), 0, 1e-5f);
  EXPECT_EQ(n[6], (Vector3{0, 1, 0}));
}

TEST(PrimitivesTest, SmoothNormalsSkipTrianglesOutsideTheVertexList) {
  std::vector<Vector3> p = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  std::vector<uint32_t> idx = {0, 2, 1, 0, 1, 99, 7};  // a bad triangle and a stray index
  std::vector<Vector3> n = Primitives::SmoothNormals(p, idx);
  ASSERT_EQ(n.size(), 3u);
  for (const Vector3& v : n) EXPECT_NEAR(std::fabs(v.y), 1, 1e-6f);
}

}  // namespace
