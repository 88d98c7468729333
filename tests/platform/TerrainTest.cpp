// The deformable vertex grid, the carved terrain layer and the circle clipper that carves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "platform/CarvedTerrain.h"
#include "platform/DeformMesh.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/World.h"

namespace {

// Whether any triangle covers a point of the local x-z plane (its edges count).
bool Covered(const MeshData& m, float x, float z) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    Vector3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]], c = m.vertices[m.indices[t + 2]];
    auto side = [](Vector3 p, Vector3 q, float px, float pz) { return (q.x - p.x) * (pz - p.z) - (q.z - p.z) * (px - p.x); };
    float d1 = side(a, b, x, z), d2 = side(b, c, x, z), d3 = side(c, a, x, z);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    if (!(neg && pos)) return true;
  }
  return false;
}

float Area(const MeshData& m) {
  float area = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    Vector3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]], c = m.vertices[m.indices[t + 2]];
    area += std::fabs(Cross(b - a, c - a).y) / 2;
  }
  return area;
}

void ExpectUpFacing(const MeshData& m) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    ASSERT_LT(m.indices[t + 2], m.vertices.size());
    Vector3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]], c = m.vertices[m.indices[t + 2]];
    ASSERT_GT(Cross(b - a, c - a).y, 0) << "triangle " << t / 3;
  }
}

CarvedTerrain* MakeTerrain(World& w, Vector3 at, Vector2 size = {4, 2}, float cell = 0.5f) {
  Object* o = w.CreateObject("Terrain");
  o->SetLocalPosition(at);
  auto t = std::make_unique<CarvedTerrain>();
  t->size = size;
  t->cellSize = cell;
  return static_cast<CarvedTerrain*>(o->AddComponentRaw(std::move(t)));
}

TEST(DeformMeshTest, BuildsACentredGridIntoItsShape) {
  World w;
  Object* o = w.CreateObject("Surface");
  auto made = std::make_unique<DeformMesh>();
  made->size = {6, 4};
  made->columns = 3;
  made->rows = 2;
  auto* d = static_cast<DeformMesh*>(o->AddComponentRaw(std::move(made)));
  Shape* shape = o->GetComponent<Shape>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->kind, Shape::Kind::Mesh);
  ASSERT_EQ(shape->mesh, d->Mesh());
  ASSERT_EQ(d->VertexCount(), 12);
  EXPECT_EQ(d->Vertices()[0], Vector3(-3, 0, -2));
  EXPECT_EQ(d->Vertices()[static_cast<size_t>(d->VertexIndex(3, 2))], Vector3(3, 0, 2));
  EXPECT_EQ(d->Vertices()[static_cast<size_t>(d->VertexIndex(1, 1))], Vector3(-1, 0, 0));
  EXPECT_EQ(d->Mesh()->indices.size(), 3u * 2u * 6u);
  ExpectUpFacing(*d->Mesh());
  EXPECT_FLOAT_EQ(Area(*d->Mesh()), 24);

  // Every write reaches the renderer through the version; a write of the wrong size is refused.
  uint64_t v = d->Version();
  std::vector<Vector3> verts = d->Vertices();
  verts[4].y = -0.3f;
  EXPECT_TRUE(d->SetVertices(verts));
  EXPECT_GT(d->Version(), v);
  EXPECT_FLOAT_EQ(shape->mesh->vertices[4].y, -0.3f);
  v = d->Version();
  verts.pop_back();
  EXPECT_FALSE(d->SetVertices(verts));
  EXPECT_EQ(d->Version(), v);
  EXPECT_EQ(d->VertexCount(), 12);
  // A write in place counts at once and is what the renderer sees.
  std::span<Vector3> edit = d->EditVertices();
  ASSERT_EQ(edit.size(), 12u);
  EXPECT_EQ(d->Version(), v + 1);
  edit[7].y = 0.5f;
  EXPECT_FLOAT_EQ(shape->mesh->vertices[7].y, 0.5f);
}

TEST(CarvedTerrainTest, CirclesAndCapsulesCarveCellCentresOnce) {
  World w;
  CarvedTerrain* t = MakeTerrain(w, {}, {4, 2}, 0.5f);  // 8 x 4 cells, centres at +-0.25, +-0.75, ...
  ASSERT_EQ(t->Columns(), 8);
  ASSERT_EQ(t->Rows(), 4);
  uint64_t v = t->Version();
  // Radius 0.4 round the centre (0.25, 0.25): the neighbouring centres, 0.5 away, stay solid.
  EXPECT_EQ(t->CarveCircle({0.25f, 0.25f}, 0.8f), 1);
  EXPECT_TRUE(t->IsCarved({0.1f, 0.4f}));
  EXPECT_FALSE(t->IsCarved({-0.1f, 0.4f}));
  EXPECT_GT(t->Version(), v);
  v = t->Version();
  EXPECT_EQ(t->CarveCircle({0.25f, 0.25f}, 0.8f), 0);  // nothing new, nothing to redraw
  EXPECT_EQ(t->Version(), v);
  // Radius 0.75 round a cell corner: the four centres at 0.354 and none of the next ring (0.79).
  EXPECT_EQ(t->CarveCircle({-1, -0.5f}, 1.5f), 4);
  // A capsule along plane x from -1.75 to 1.75 at y = 0.75, thin: the whole top row and nothing else.
  EXPECT_EQ(t->CarveCapsule({-1.75f, 0.75f}, {1.75f, 0.75f}, 0.2f), 8);
  for (int c = 0; c < 8; ++c) EXPECT_TRUE(t->CellCarved(c, 3)) << c;
  EXPECT_EQ(t->CarvedCount(), 13);
  EXPECT_EQ(t->SolidCount(), 32 - 13);
  // Outside the layer: nothing, and no fault.
  EXPECT_EQ(t->CarveCircle({50, 50}, 3), 0);
  EXPECT_FALSE(t->IsCarved({50, 50}));
  t->Reset();
  EXPECT_EQ(t->CarvedCount(), 0);
}

TEST(CarvedTerrainTest, TheDrawnLayerIsTheSolidCellsAndFollowsTheMaskAfterTheFrame) {
  World w;
  CarvedTerrain* t = MakeTerrain(w, {}, {4, 2}, 0.5f);
  Shape* shape = t->GetObject().GetComponent<Shape>();
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->mesh, t->Mesh());
  const MeshData& m = *t->Mesh();
  EXPECT_FLOAT_EQ(Area(m), 8);
  EXPECT_EQ(m.indices.size(), 4u * 6u);  // one quad per row while the rows are whole
  ExpectUpFacing(m);
  // One vertex per cell corner, row by row: corner (col, row) of the plane at local (py, 0, -px).
  ASSERT_EQ(m.vertices.size(), 9u * 5u);
  for (int row = 0; row <= 4; ++row)
    for (int col = 0; col <= 8; ++col) {
      float px = -4 / 2.0f + 0.5f * static_cast<float>(col), py = -2 / 2.0f + 0.5f * static_cast<float>(row);
      EXPECT_EQ(m.vertices[static_cast<size_t>(row * 9 + col)], Vector3(py, 0, -px)) << col << "," << row;
    }

  // Plane (px, py) is drawn at local (py, 0, -px).
  t->CarveCircle({1.25f, -0.25f}, 0.4f);
  uint64_t drawn = m.version;
  EXPECT_TRUE(Covered(m, -0.25f, -1.25f));  // the mesh waits for the end of the frame
  w.Tick(0.02f);
  EXPECT_GT(m.version, drawn);
  EXPECT_FALSE(Covered(m, -0.25f, -1.25f));
  EXPECT_TRUE(Covered(m, -0.25f, 1.25f));
  EXPECT_TRUE(Covered(m, 0.25f, -1.25f));
  EXPECT_FLOAT_EQ(Area(m), 8 - 0.25f);
  EXPECT_EQ(m.indices.size(), 5u * 6u);  // the carved row splits into two runs
  ExpectUpFacing(m);
  drawn = m.version;
  w.Tick(0.02f);
  EXPECT_EQ(m.version, drawn);  // an unchanged mask is not rebuilt
}

// Distance from a plane point to the segment a..b, worked in doubles.
double SegmentDistance(Vector2 p, Vector2 a, Vector2 b) {
  double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
  double px = static_cast<double>(p.x) - a.x, py = static_cast<double>(p.y) - a.y;
  double len2 = ex * ex + ey * ey;
  double t = len2 > 0 ? std::clamp((px * ex + py * ey) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ex * t, py - ey * t);
}

Vector2 CellMiddle(const CarvedTerrain& t, int col, int row) {
  float w = t.size.x / static_cast<float>(t.Columns()), h = t.size.y / static_cast<float>(t.Rows());
  return {-t.size.x / 2 + w * (static_cast<float>(col) + 0.5f), -t.size.y / 2 + h * (static_cast<float>(row) + 0.5f)};
}

TEST(CarvedTerrainTest, ACapsuleCarvesEveryCellCentreWithinReachAndNoOther) {
  struct Case {
    Vector2 a, b;
    float diameter;
  };
  // Across, along and slanted through the layer; ends far outside; a point; thin and huge.
  std::vector<Case> cases = {{{0, 0}, {0, 0}, 1.549f},       {{-1, 0.3f}, {1.2f, 0.3f}, 1.549f},
                             {{0.37f, -2}, {0.37f, 1.5f}, 0.9f}, {{-2.2f, -2.1f}, {2.3f, 1.9f}, 0.6f},
                             {{-40, 1}, {40, -1}, 0.5f},      {{0.11f, 0.13f}, {0.16f, 0.1f}, 1.549f},
                             {{3, 3}, {2.4f, 2.6f}, 1},       {{0, 0}, {0.01f, 0}, 0.04f},
                             {{-1, -1}, {1, 1}, 40},          {{2.6f, -3}, {2.6f, 3}, 0.2f}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> at(-3, 3), width(0.05f, 2);
  for (int i = 0; i < 40; ++i) cases.push_back({{at(rng), at(rng)}, {at(rng), at(rng)}, width(rng)});
  for (const Case& c : cases) {
    World w;
    CarvedTerrain* t = MakeTerrain(w, {}, {5, 5}, 0.05f);
    int fresh = t->CarveCapsule(c.a, c.b, c.diameter);
    EXPECT_EQ(fresh, t->CarvedCount());
    double r = c.diameter / 2.0;
    float rf = c.diameter / 2;
    Vector2 ab = c.b - c.a;
    float len2 = ab.x * ab.x + ab.y * ab.y;
    for (int row = 0; row < t->Rows(); ++row)
      for (int col = 0; col < t->Columns(); ++col) {
        Vector2 p = CellMiddle(*t, col, row);
        double d = SegmentDistance(p, c.a, c.b);
        if (d < r - 1e-4) {
          ASSERT_TRUE(t->CellCarved(col, row)) << col << "," << row << " d " << d << " r " << r;
        }
        if (d > r + 1e-4) {
          ASSERT_FALSE(t->CellCarved(col, row)) << col << "," << row << " d " << d << " r " << r;
        }
        // At the rim too, the very same cells as measuring every cell of the box in floats.
        Vector2 ap = p - c.a;
        float u = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
        Vector2 off = p - (c.a + ab * u);
        ASSERT_EQ(t->CellCarved(col, row), off.x * off.x + off.y * off.y <= rf * rf) << col << "," << row;
      }
  }
}

TEST(CarvedTerrainTest, AWalkCarvesOnlyWhatIsNewAndTheLayerDrawnFrameByFrameMatchesTheMask) {
  World w;
  CarvedTerrain* t = MakeTerrain(w, {}, {5, 5}, 0.05f);
  const MeshData& m = *t->Mesh();
  // The layer as drawn from scratch: each row's solid runs, left to right, as quads.
  auto fromMask = [&] {
    std::vector<uint32_t> out;
    auto v = [&](int col, int row) { return static_cast<uint32_t>(row * (t->Columns() + 1) + col); };
    for (int row = 0; row < t->Rows(); ++row)
      for (int col = 0; col < t->Columns();) {
        if (t->CellCarved(col, row)) {
          ++col;
          continue;
        }
        int start = col;
        while (col < t->Columns() && !t->CellCarved(col, row)) ++col;
        out.insert(out.end(), {v(col, row), v(start, row), v(col, row + 1), v(col, row + 1), v(start, row), v(start, row + 1)});
      }
    return out;
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> step(-0.15f, 0.15f);
  Vector2 at{-2, -2};
  int total = 0;
  for (int frame = 0; frame < 400; ++frame) {
    Vector2 next{std::clamp(at.x + step(rng) + 0.02f, -2.8f, 2.8f), std::clamp(at.y + step(rng) + 0.01f, -2.8f, 2.8f)};
    uint64_t v = t->Version();
    int fresh = t->CarveCapsule(at, next, 1.549f);
    total += fresh;
    EXPECT_EQ(t->Version() != v, fresh > 0);
    at = next;
    if (frame == 250) {
      t->Reset();
      total = 0;
    }
    uint64_t drawn = m.version;
    w.Tick(0.02f);
    EXPECT_EQ(m.version != drawn, t->Version() != v) << frame;  // redrawn only after a change
    if (frame % 7 == 0 || frame == 250) {
      ASSERT_EQ(m.indices, fromMask()) << frame;
    }
  }
  EXPECT_EQ(total, t->CarvedCount());
  EXPECT_GT(total, 200);
  // Going over the same stretch again carves nothing and leaves the drawing alone.
  uint64_t drawn = m.version;
  EXPECT_EQ(t->CarveCapsule(at, at, 1.549f), 0);
  w.Tick(0.02f);
  EXPECT_EQ(m.version, drawn);
  EXPECT_EQ(m.indices, fromMask());
}

struct Clipping {
  World w;
  CarvedTerrain* terrain;
  Object* carrier;
  CircleClipper* clipper;
  Clipping() {
    Object* ground = w.CreateObject("Ground");
    auto* box = ground->AddComponent<BoxCollider>();
    box->SetSize({40, 0.1f, 40});
    box->SetCenter({0, -0.05f, 0});
    terrain = MakeTerrain(w, {2, 0.02f, 3}, {6, 6}, 0.1f);
    carrier = w.CreateObject("Carrier");
    carrier->SetLocalPosition({2, 1, 3});
    clipper = carrier->AddComponent<CircleClipper>();
    clipper->diameter = 0.6f;
    clipper->minMoveDistance = 0.05f;
  }
};

TEST(CircleClipperTest, CarvesUnderItselfFromTheStartAlongItsPath) {
  Clipping c;
  c.clipper->SetTerrain(c.terrain);
  c.w.Tick(0.02f);
  EXPECT_EQ(c.terrain->CarvedCount(), 0);  // not started: nothing
  c.clipper->StartCarving();
  c.w.Tick(0.02f);
  EXPECT_TRUE(c.terrain->IsCarved({0, 0}));
  int circle = c.terrain->CarvedCount();
  EXPECT_NEAR(circle, kPi * 0.09f / 0.01f, 4);
  // A step below the minimum move carves nothing more.
  c.carrier->SetLocalPosition({2.03f, 1, 3});
  c.w.Tick(0.02f);
  EXPECT_EQ(c.terrain->CarvedCount(), circle);
  // A long stride carves the whole stretch between, not two circles.
  c.carrier->SetLocalPosition({4, 1, 3});  // plane y 0 -> 2
  c.w.Tick(0.02f);
  EXPECT_TRUE(c.terrain->IsCarved({0, 1}));
  EXPECT_TRUE(c.terrain->IsCarved({0.25f, 2}));
  EXPECT_FALSE(c.terrain->IsCarved({0.45f, 1}));
  ASSERT_TRUE(c.clipper->HasLastPoint());
  EXPECT_NEAR(c.clipper->LastPoint().y, 2, 1e-4);
  // Where the carve is drawn is where the clipper stands: world (4, *, 3) is local (2, 0, 0).
  c.w.Tick(0.02f);
  EXPECT_FALSE(Covered(*c.terrain->Mesh(), 2, 0));
  EXPECT_FALSE(Covered(*c.terrain->Mesh(), 0, 0));
  EXPECT_TRUE(Covered(*c.terrain->Mesh(), 1, 1));
}

TEST(CircleClipperTest, TheOffsetAndTheTerrainPositionMapThePlane) {
  Clipping c;
  c.clipper->offset = {0.5f, -0.5f};
  c.carrier->SetLocalPosition({2.5f, 1, 4});
  // plane x = 0.5 - (4 - 3) = -0.5, plane y = (2.5 - 2) - 0.5 = 0
  Vector2 p = c.clipper->PlanePoint({2.5f, 0, 4}, *c.terrain);
  EXPECT_FLOAT_EQ(p.x, -0.5f);
  EXPECT_FLOAT_EQ(p.y, 0);
  c.clipper->SetTerrain(c.terrain);
  c.clipper->StartCarving();
  c.w.Tick(0.02f);
  EXPECT_TRUE(c.terrain->IsCarved({-0.5f, 0}));
  EXPECT_FALSE(c.terrain->IsCarved({0, 0}));
}

TEST(CircleClipperTest, NothingBelowOrAGoneTerrainCarvesNothing) {
  Clipping c;
  c.clipper->SetTerrain(c.terrain);
  c.clipper->StartCarving();
  c.carrier->SetLocalPosition({100, 1, 100});  // past the ground: the look down hits nothing
  c.w.Tick(0.02f);
  EXPECT_FALSE(c.clipper->HasLastPoint());
  EXPECT_EQ(c.terrain->CarvedCount(), 0);
  c.carrier->SetLocalPosition({2, 1, 3});
  c.w.Tick(0.02f);
  EXPECT_GT(c.terrain->CarvedCount(), 0);
  c.w.Destroy(&c.terrain->GetObject());
  c.carrier->SetLocalPosition({3, 1, 3});
  c.w.Tick(0.02f);  // removed at the end of this frame; the clipper has let it be already
  EXPECT_FALSE(c.clipper->terrain);
  c.carrier->SetLocalPosition({4, 1, 3});
  c.w.Tick(0.02f);
  c.clipper->StartCarving();
  c.w.Tick(0.02f);
}

}  // namespace
