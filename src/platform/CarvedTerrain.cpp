#include "platform/CarvedTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/DeformMesh.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/World.h"

// ---- CarvedTerrain -----------------------------------------------------------------------------

void CarvedTerrain::Read(FieldReader& r) {
  r.Get("size", size);
  r.Get("cellSize", cellSize);
  r.Get("owner", owner);
  if (!(size.x > 0) || !(size.y > 0)) r.Fail("size", "a terrain needs a size above 0 on both axes");
  if (!(cellSize > 0)) r.Fail("cellSize", "a cell is larger than 0");
  double cells = std::ceil(size.x / cellSize) * std::ceil(size.y / cellSize);
  if (cells > kMaxCells) r.Fail("cellSize", "more than " + std::to_string(kMaxCells) + " cells; use larger cells");
}

void CarvedTerrain::OnCreate() {
  Allocate();
  Shape* shape = GetObject().GetComponent<Shape>();
  if (!shape) shape = GetObject().AddComponent<Shape>();
  shape->kind = Shape::Kind::Mesh;
  mesh_ = std::make_shared<MeshData>();
  shape->mesh = mesh_;
  RebuildMesh();
}

void CarvedTerrain::Allocate() {
  float cell = cellSize > 0 ? cellSize : 0.1f;
  auto count = [cell](float extent) {
    float n = std::round(std::max(extent, 0.0f) / cell);
    return static_cast<int>(std::clamp(n, 1.0f, 4096.0f));
  };
  columns_ = count(size.x);
  rows_ = count(size.y);
  // A fixture built in code may still ask for too much: keep the mask within its bound.
  while (static_cast<long long>(columns_) * rows_ > kMaxCells) {
    columns_ = std::max(1, columns_ / 2);
    rows_ = std::max(1, rows_ / 2);
  }
  cells_.assign(static_cast<size_t>(columns_ * rows_), 0);
  carved_ = 0;
  ++version_;
  MarkDirty(0, rows_ - 1);
}

void CarvedTerrain::Reset() {
  if (carved_ == 0) return;
  std::fill(cells_.begin(), cells_.end(), 0);
  carved_ = 0;
  ++version_;
  MarkDirty(0, rows_ - 1);
}

void CarvedTerrain::MarkDirty(int lo, int hi) {
  dirtyLo_ = std::min(dirtyLo_, lo);
  dirtyHi_ = std::max(dirtyHi_, hi);
}

bool CarvedTerrain::CellRange(Vector2 lo, Vector2 hi, int* c0, int* c1, int* r0, int* r1) const {
  if (columns_ == 0 || rows_ == 0) return false;
  float w = size.x / static_cast<float>(columns_), h = size.y / static_cast<float>(rows_);
  auto index = [](float v, float origin, float step) { return std::floor((v - origin) / step); };
  float fc0 = index(lo.x, -size.x / 2, w), fc1 = index(hi.x, -size.x / 2, w);
  float fr0 = index(lo.y, -size.y / 2, h), fr1 = index(hi.y, -size.y / 2, h);
  if (!std::isfinite(fc0) || !std::isfinite(fc1) || !std::isfinite(fr0) || !std::isfinite(fr1)) return false;
  if (fc1 < 0 || fr1 < 0 || fc0 >= static_cast<float>(columns_) || fr0 >= static_cast<float>(rows_)) return false;
  *c0 = static_cast<int>(std::max(fc0, 0.0f));
  *c1 = static_cast<int>(std::min(fc1, static_cast<float>(columns_ - 1)));
  *r0 = static_cast<int>(std::max(fr0, 0.0f));
  *r1 = static_cast<int>(std::min(fr1, static_cast<float>(rows_ - 1)));
  return true;
}

int CarvedTerrain::CarveCircle(Vector2 center, float diameter) {
  return CarveCapsule(center, center, diameter);
}

namespace {

// Where a line y = const crosses the capsule round a..b of radius `r`: an x interval. Worked in
// doubles; callers widen `r` so that rounding here cannot lose a cell.
class CapsuleChord {
 public:
  CapsuleChord(Vector2 a, Vector2 b, double r) : ax_(a.x), ay_(a.y), bx_(b.x), by_(b.y), r_(r) {
    double ex = bx_ - ax_, ey = by_ - ay_;
    len_ = std::sqrt(ex * ex + ey * ey);
    if (len_ > 0) {
      ux_ = ex / len_;
      uy_ = ey / len_;
    }
  }

  bool At(double y, double* lo, double* hi) const {
    double l = std::numeric_limits<double>::infinity(), h = -l;
    for (auto [cx, cy] : {std::pair{ax_, ay_}, std::pair{bx_, by_}}) {
      double dy = y - cy, q = r_ * r_ - dy * dy;
      if (q < 0) continue;
      double half = std::sqrt(q);
      l = std::min(l, cx - half);
      h = std::max(h, cx + half);
    }
    if (len_ > 0) {
      // The band between the end circles: 0 <= along <= len and |across| <= r, both linear in x.
      double from = -std::numeric_limits<double>::infinity(), to = -from;
      bool miss = false;
      auto slab = [&](double k, double m, double lo, double hi) {
        if (k == 0) {
          miss = miss || m < lo || m > hi;  // the same all along this row
          return;
        }
        double x1 = (lo - m) / k, x2 = (hi - m) / k;
        from = std::max(from, std::min(x1, x2));
        to = std::min(to, std::max(x1, x2));
      };
      slab(ux_, (y - ay_) * uy_ - ax_ * ux_, 0, len_);
      slab(-uy_, (y - ay_) * ux_ + ax_ * uy_, -r_, r_);
      if (!miss && from <= to) {
        l = std::min(l, from);
        h = std::max(h, to);
      }
    }
    if (!(l <= h)) return false;
    *lo = l;
    *hi = h;
    return true;
  }

 private:
  double ax_, ay_, bx_, by_, r_;
  double len_ = 0, ux_ = 0, uy_ = 0;
};

}  // namespace

int CarvedTerrain::CarveCapsule(Vector2 a, Vector2 b, float diameter) {
  float r = diameter / 2;
  if (!(r > 0)) return 0;
  Vector2 lo{std::min(a.x, b.x) - r, std::min(a.y, b.y) - r};
  Vector2 hi{std::max(a.x, b.x) + r, std::max(a.y, b.y) + r};
  int c0, c1, r0, r1;
  if (!CellRange(lo, hi, &c0, &c1, &r0, &r1)) return 0;
  Vector2 ab = b - a;
  float len2 = ab.x * ab.x + ab.y * ab.y;
  float w = size.x / static_cast<float>(columns_), h = size.y / static_cast<float>(rows_);
  // Each row is walked only over the cells the capsule can reach there: its chord through a
  // capsule widened by far more than the rounding of the cell test below (a few float steps of
  // the coordinates' size). A carved cell stays carved, so it is not measured again.
  double scale = 1 + std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), r});
  double wide = static_cast<double>(r) + 1e-4 * scale + 0.01 * (w + h);
  double left = -size.x / 2;
  CapsuleChord chord(a, b, wide);
  // Cell (column, row) has its centre at (x0 + w * (column + 0.5), y0 + h * (row + 0.5)).
  const float x0 = -size.x / 2, y0 = -size.y / 2;
  const size_t stride = static_cast<size_t>(columns_);
  const float rr = r * r;
  int fresh = 0;
  for (int row = r0; row <= r1; ++row) {
    const float py = y0 + h * (static_cast<float>(row) + 0.5f);
    double from, to;
    if (!chord.At(py, &from, &to)) continue;
    // Cell centres lie at left + w * (column + 0.5). Held within a column of the box first, the
    // bounds round to whole columns by truncation.
    double u = std::clamp((from - left) / w - 0.5, c0 - 1.0, c1 + 1.0);
    double v = std::clamp((to - left) / w - 0.5, c0 - 1.0, c1 + 1.0);
    int first = static_cast<int>(u), last = static_cast<int>(v);
    first += first < u ? 1 : 0;  // up
    last -= last > v ? 1 : 0;    // down
    if (last < c0 || first > c1) continue;
    int cFirst = std::max(first, c0), cLast = std::min(last, c1);
    uint8_t* cells = &cells_[static_cast<size_t>(row) * stride];
    int rowFresh = 0;
    for (int col = cFirst; col <= cLast; ++col) {
      if (cells[col]) {
        // Mostly the stretch carved a step ago: skip to its end.
        const void* solid = std::memchr(cells + col, 0, static_cast<size_t>(cLast - col + 1));
        if (!solid) break;
        col = static_cast<int>(static_cast<const uint8_t*>(solid) - cells);
      }
      Vector2 p{x0 + w * (static_cast<float>(col) + 0.5f), py};
      Vector2 ap = p - a;
      float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
      Vector2 d = p - (a + ab * t);
      if (d.x * d.x + d.y * d.y <= rr) {
        cells[col] = 1;  // solid until now, as the skip above leaves it
        ++rowFresh;
      }
    }
    if (rowFresh > 0) {
      carved_ += rowFresh;
      fresh += rowFresh;
      MarkDirty(row, row);
    }
  }
  if (fresh > 0) ++version_;
  return fresh;
}

bool CarvedTerrain::CellCarved(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return false;
  return cells_[static_cast<size_t>(row * columns_ + column)] != 0;
}

bool CarvedTerrain::IsCarved(Vector2 p) const {
  int c0, c1, r0, r1;
  if (p.x < -size.x / 2 || p.x > size.x / 2 || p.y < -size.y / 2 || p.y > size.y / 2) return false;
  if (!CellRange(p, p, &c0, &c1, &r0, &r1)) return false;
  return CellCarved(c0, r0);
}

void CarvedTerrain::OnAfterFrame() {
  if (meshVersion_ != version_) RebuildMesh();
}

void CarvedTerrain::RowQuads(int row, std::vector<uint32_t>& out) const {
  size_t stride = static_cast<size_t>(columns_ + 1);
  auto vertex = [stride](int col, int row) { return static_cast<uint32_t>(static_cast<size_t>(row) * stride + static_cast<size_t>(col)); };
  const uint8_t* cells = &cells_[static_cast<size_t>(row * columns_)];
  const uint8_t* end = cells + columns_;
  // A row is a few long runs: jump from one edge to the next.
  auto next = [end](const uint8_t* from, uint8_t value) {
    const void* at = std::memchr(from, value, static_cast<size_t>(end - from));
    return at ? static_cast<const uint8_t*>(at) : end;
  };
  for (const uint8_t* at = next(cells, 0); at < end; at = next(at, 0)) {
    int start = static_cast<int>(at - cells);
    at = next(at, 1);
    int col = static_cast<int>(at - cells);
    // The run's corners in local terms: plane x grows towards local -z, plane y towards +x.
    uint32_t xMinZMax = vertex(start, row), xMinZMin = vertex(col, row);
    uint32_t xMaxZMax = vertex(start, row + 1), xMaxZMin = vertex(col, row + 1);
    // Wound so that cross(b - a, c - a) points up the local y axis, like the surface grid.
    out.insert(out.end(), {xMinZMin, xMinZMax, xMaxZMin, xMaxZMin, xMinZMax, xMaxZMax});
  }
}

void CarvedTerrain::RebuildMesh() {
  if (!mesh_) return;
  meshVersion_ = version_;
  MeshData& m = *mesh_;
  float w = size.x / static_cast<float>(columns_), h = size.y / static_cast<float>(rows_);
  // One shared vertex per cell corner; plane (px, py) lies at local (py, 0, -px).
  size_t stride = static_cast<size_t>(columns_ + 1);
  if (m.vertices.size() != stride * static_cast<size_t>(rows_ + 1)) {
    m.vertices.resize(stride * static_cast<size_t>(rows_ + 1));
    Vector3* first = m.vertices.data();
    const float x0 = -size.x / 2, y0 = -size.y / 2;
    for (size_t col = 0; col < stride; ++col) first[col] = {y0 + h * 0.0f, 0, -(x0 + w * static_cast<float>(col))};
    // Every row has the first one's local z, column by column.
    for (int row = 1; row <= rows_; ++row) {
      float py = y0 + h * static_cast<float>(row);
      Vector3* out = first + static_cast<size_t>(row) * stride;
      for (size_t col = 0; col < stride; ++col) out[col] = {py, 0, first[col].z};
    }
  }
  if (rowQuads_.size() != static_cast<size_t>(rows_) || rowStart_.size() != static_cast<size_t>(rows_) + 1) {
    rowQuads_.assign(static_cast<size_t>(rows_), {});
    rowStart_.assign(static_cast<size_t>(rows_) + 1, 0);
    m.indices.clear();
    MarkDirty(0, rows_ - 1);
  }
  // Only rows with freshly carved cells have new runs; the rest are as drawn before, and the
  // index list before the first of them stays as it is.
  int lo = std::max(dirtyLo_, 0), hi = std::min(dirtyHi_, rows_ - 1);
  dirtyLo_ = INT_MAX;
  dirtyHi_ = -1;
  bool whole = lo > hi || m.indices.size() != rowStart_.back();
  if (whole) lo = 0, hi = std::max(hi, -1);
  size_t count = 0;
  for (int row = lo; row <= hi; ++row) {
    std::vector<uint32_t>& quads = rowQuads_[static_cast<size_t>(row)];
    quads.clear();
    RowQuads(row, quads);
    count += quads.size();
  }
  if (!whole && count == rowStart_[static_cast<size_t>(hi) + 1] - rowStart_[static_cast<size_t>(lo)]) {
    // As many indices as before: the rows after the changed ones keep their places.
    auto at = m.indices.begin() + static_cast<std::ptrdiff_t>(rowStart_[static_cast<size_t>(lo)]);
    for (int row = lo; row <= hi; ++row) {
      const std::vector<uint32_t>& quads = rowQuads_[static_cast<size_t>(row)];
      at = std::copy(quads.begin(), quads.end(), at);
      rowStart_[static_cast<size_t>(row) + 1] = static_cast<size_t>(at - m.indices.begin());
    }
    ++m.version;
    return;
  }
  m.indices.resize(rowStart_[static_cast<size_t>(lo)]);
  for (int row = lo; row < rows_; ++row) {
    const std::vector<uint32_t>& quads = rowQuads_[static_cast<size_t>(row)];
    m.indices.insert(m.indices.end(), quads.begin(), quads.end());
    rowStart_[static_cast<size_t>(row) + 1] = m.indices.size();
  }
  ++m.version;
}

// ---- CircleClipper -----------------------------------------------------------------------------

void CircleClipper::Read(FieldReader& r) {
  r.Get("diameter", diameter);
  r.Get("offset", offset);
  r.Get("minMoveDistance", minMoveDistance);
  r.Get("rayPoint", rayPoint);
  r.Get("terrain", terrain);
  if (diameter < 0) r.Fail("diameter", "0 or more");
  if (minMoveDistance < 0) r.Fail("minMoveDistance", "0 or more");
}

void CircleClipper::SetTerrain(CarvedTerrain* t) {
  terrain.Set(t);
  hasLast_ = false;
}

void CircleClipper::StartCarving() { start_ = true; }

Vector2 CircleClipper::PlanePoint(Vector3 world, const CarvedTerrain& t) const {
  Vector3 at = t.GetObject().Position();
  return {offset.x - (world.z - at.z), (world.x - at.x) + offset.y};
}

void CircleClipper::Step() {
  CarvedTerrain* t = terrain.Get();
  if (!t || t->GetObject().IsDestroying()) return;
  Object* from = rayPoint ? rayPoint.Get() : &GetObject();
  RaycastHit hit;
  Vector3 down = -from->Up();
  if (!GetWorld().Physics().Raycast(from->Position(), down, kRayLength, &hit)) return;
  Vector2 p = PlanePoint(hit.point, *t);
  if (start_) {
    start_ = false;
    t->CarveCircle(p, diameter);
    last_ = p;
    hasLast_ = true;
    return;
  }
  if (!hasLast_) return;
  if ((p - last_).Length() > minMoveDistance) {
    t->CarveCapsule(last_, p, diameter);
    last_ = p;
  }
}

void RegisterTerrainComponents() {
  ComponentRegistry::Register<DeformMesh>();
  ComponentRegistry::Register<CarvedTerrain>();
  ComponentRegistry::Register<CircleClipper>();
}
