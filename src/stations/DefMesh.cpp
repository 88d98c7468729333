#include "stations/DefMesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/DeformMesh.h"
#include "platform/Level.h"
#include "platform/World.h"

void DefMesh::Read(FieldReader& r) {
  r.Get("meshFilter", meshFilter);
  r.Get("radius", radius);
  r.Get("power", power);
  r.Get("snowdropRadius", snowdropRadius);
}

void DefMesh::OnStart() {
  if (!meshFilter) meshFilter.Set(GetObject().GetComponent<DeformMesh>());
  DeformMesh* holder = meshFilter.Get();
  if (!holder) return;
  mesh = holder->Mesh();
  verts = holder->Vertices();
  startedPoints = verts;
  Index();
}

bool DefMesh::AtRest(size_t i) const {
  return i < verts.size() && i < startedPoints.size() && (verts[i] - startedPoints[i]).SqrLength() < kRestEpsilon;
}

int DefMesh::PressedCount() const {
  int n = 0;
  for (size_t i = 0; i < verts.size(); ++i) n += AtRest(i) ? 0 : 1;
  return n;
}

bool DefMesh::Ready() {
  if (verts.size() != indexedVerts_ || startedPoints.size() != indexedRest_) Index();
  return indexed_;
}

void DefMesh::Index() {
  indexedVerts_ = verts.size();
  indexedRest_ = startedPoints.size();
  indexed_ = verts.size() == startedPoints.size() && verts.size() <= UINT32_MAX;
  moved_.clear();
  listed_.assign(indexed_ ? verts.size() : 0, 0);
  // New lists owe the holder all of their vertices, not just those changed from now on.
  writtenTo_.Set(nullptr);
  grid_ = false;
  restSides_ = false;
  oneRestHeight_ = false;
  if (!indexed_) return;
  plainRest_ = true;
  restSides_ = true;
  oneRestHeight_ = true;
  for (size_t i = 0; i < verts.size(); ++i) {
    Moved(static_cast<uint32_t>(i));
    const Vector3& rest = startedPoints[i];
    plainRest_ = plainRest_ && std::isfinite(rest.x) && std::isfinite(rest.z) && std::fabs(rest.y) <= kSmallRest;
    restSides_ = restSides_ && SameBits(verts[i].x, rest.x) && SameBits(verts[i].z, rest.z);
    oneRestHeight_ = oneRestHeight_ && SameBits(rest.y, startedPoints[0].y);
  }

  // The fast press needs every vertex near its place on the holder's grid (a quarter cell will
  // do: the window below is a cell wider on each side).
  DeformMesh* holder = meshFilter.Get();
  if (!holder || holder->columns < 1 || holder->rows < 1 || !(holder->size.x > 0) || !(holder->size.y > 0)) return;
  size_t stride = static_cast<size_t>(holder->columns) + 1;
  if (stride * (static_cast<size_t>(holder->rows) + 1) != verts.size()) return;
  float x0 = -holder->size.x / 2, z0 = -holder->size.y / 2;
  float dx = holder->size.x / static_cast<float>(holder->columns), dz = holder->size.y / static_cast<float>(holder->rows);
  for (size_t i = 0; i < verts.size(); ++i) {
    float gx = x0 + dx * static_cast<float>(i % stride), gz = z0 + dz * static_cast<float>(i / stride);
    for (const Vector3* v : {&verts[i], &startedPoints[i]})
      if (!(std::fabs(v->x - gx) <= dx / 4) || !(std::fabs(v->z - gz) <= dz / 4)) return;
  }
  grid_ = true;
  gridColumns_ = holder->columns;
  gridRows_ = holder->rows;
  x0_ = x0;
  z0_ = z0;
  dx_ = dx;
  dz_ = dz;
}

bool DefMesh::Window(Vector3 p, float sqrReach, int* c0, int* c1, int* r0, int* r1) const {
  if (!grid_ || !(sqrReach > 0) || !std::isfinite(sqrReach) || !std::isfinite(p.x) || !std::isfinite(p.z)) return false;
  // A vertex counts when its squared distance is below the reach, so none lies further than
  // sqrt(reach) along x or z; a vertex sits within a quarter cell of its grid point.
  double reach = std::sqrt(static_cast<double>(sqrReach));
  auto span = [reach](double at, double origin, double step, int last, int* lo, int* hi) {
    double a = std::floor((at - reach - origin) / step) - 1, b = std::ceil((at + reach - origin) / step) + 1;
    if (b < 0 || a > last) return false;
    *lo = static_cast<int>(std::max(a, 0.0));
    *hi = static_cast<int>(std::min(b, static_cast<double>(last)));
    return true;
  };
  if (!span(p.x, x0_, dx_, gridColumns_, c0, c1) || !span(p.z, z0_, dz_, gridRows_, r0, r1)) {
    *c0 = 0, *c1 = -1, *r0 = 0, *r1 = -1;  // nothing within reach
  }
  return true;
}

void DefMesh::Moved(uint32_t i) {
  if (listed_[i] || AtRest(i)) return;
  listed_[i] = 1;
  moved_.push_back(i);
}

void DefMesh::DropRested() {
  size_t kept = 0;
  for (uint32_t i : moved_) {
    if (AtRest(i))
      listed_[i] = 0;
    else
      moved_[kept++] = i;
  }
  moved_.resize(kept);
}

void DefMesh::WriteBack(bool all) { WriteBack(all, written_); }

void DefMesh::WriteBack(bool all, std::span<const uint32_t> changed) {
  DeformMesh* holder = meshFilter.Get();
  if (!holder) return;
  // Since the last write nothing but the listed vertices has changed, so the holder, which held
  // all the others then, needs only those.
  bool upToDate = !all && writtenTo_.Get() == holder && holder->Mesh().get() == writtenMesh_ &&
                  holder->Version() == writtenVersion_;
  // A copy of the whole list is cheaper than picking out a large share of it.
  bool few = changed.size() < verts.size() / 4;
  bool ok = upToDate && few ? holder->SetVertices(verts, changed) : holder->SetVertices(verts);
  writtenTo_.Set(ok ? holder : nullptr);
  writtenMesh_ = holder->Mesh().get();
  writtenVersion_ = holder->Version();
}

std::span<Vector3> DefMesh::WriteInPlace() {
  DeformMesh* holder = meshFilter.Get();
  if (!holder || writtenTo_.Get() != holder || holder->Mesh().get() != writtenMesh_ ||
      holder->Version() != writtenVersion_ || holder->Vertices().size() != verts.size())
    return {};
  std::span<Vector3> drawn = holder->EditVertices();
  writtenVersion_ = holder->Version();
  return drawn;
}

int DefMesh::DeformMeshPlane(Vector3 PositionToDeform) {
  Vector3 p = GetObject().InverseTransformPoint(PositionToDeform);
  int count = 0;
  if (!Ready()) {
    for (size_t i = 0; i < verts.size(); ++i) {
      if ((verts[i] - p).SqrLength() >= radius || !AtRest(i)) continue;
      verts[i].y -= power;
      ++count;
    }
    if (count > 0) WriteBack(true);
    return count;
  }
  written_.clear();
  auto press = [&](size_t i) {
    // The listed vertices are exactly those away from rest; under a tool standing on pressed
    // ground they are most of those within reach, so they are ruled out first.
    assert(listed_[i] == !AtRest(i));
    if (listed_[i] || (verts[i] - p).SqrLength() >= radius) return;
    verts[i].y -= power;
    ++count;
    // Not listed, so it is listed now unless a press this small left it at rest.
    if (!((verts[i] - startedPoints[i]).SqrLength() < kRestEpsilon)) {
      listed_[i] = 1;
      moved_.push_back(static_cast<uint32_t>(i));
    }
    written_.push_back(static_cast<uint32_t>(i));
  };
  int c0, c1, r0, r1;
  if (Window(p, radius, &c0, &c1, &r0, &r1)) {
    size_t stride = static_cast<size_t>(gridColumns_) + 1;
    // Each row is walked over its chord through the circle of reach only. A vertex lies within a
    // quarter cell of its grid point, and a quarter cell more covers the rounding of the grid;
    // the reach is taken a little longer for the rounding of the squared distance.
    const double reach2 = static_cast<double>(radius) * (1 + 1e-5);
    const double slackX = dx_ / 2.0, slackZ = dz_ / 2.0;
    auto column = [&](double x, bool up) {
      double at = std::clamp((x - x0_) / dx_, c0 - 1.0, c1 + 1.0);
      int col = static_cast<int>(at);  // truncated, then rounded the asked way
      return up ? col + (col < at ? 1 : 0) : col - (col > at ? 1 : 0);
    };
    for (int row = r0; row <= r1; ++row) {
      double across = std::fabs(z0_ + static_cast<double>(dz_) * row - p.z) - slackZ;
      double room = reach2 - (across > 0 ? across * across : 0);
      if (!(room >= 0)) continue;
      double half = std::sqrt(room) + slackX;
      int lo = std::max(c0, column(p.x - half, true)), hi = std::min(c1, column(p.x + half, false));
      size_t start = static_cast<size_t>(row) * stride;
      const uint8_t* listed = listed_.data() + start;
      for (int col = lo; col <= hi; ++col) {
        if (listed[col]) {
          // Mostly the stretch pressed a moment ago: skip to its end.
          const void* fresh = std::memchr(listed + col, 0, static_cast<size_t>(hi - col + 1));
          if (!fresh) break;
          col = static_cast<int>(static_cast<const uint8_t*>(fresh) - listed);
        }
        press(start + static_cast<size_t>(col));
      }
    }
  } else {
    for (size_t i = 0; i < verts.size(); ++i) press(i);
  }
  // Nothing moved, nothing for the renderer to upload again.
  if (count > 0) WriteBack(false);
  return count;
}

void DefMesh::ReturnMeshPlane(Vector3 PositionToDeform) {
  Vector3 p = GetObject().InverseTransformPoint(PositionToDeform);
  bool ready = Ready();
  written_.clear();
  auto mend = [&](size_t i) {
    if ((verts[i] - p).SqrLength() < snowdropRadius && !AtRest(i)) {
      verts[i] = startedPoints[i];
      written_.push_back(static_cast<uint32_t>(i));
    }
  };
  int c0, c1, r0, r1;
  if (ready && Window(p, snowdropRadius, &c0, &c1, &r0, &r1)) {
    size_t stride = static_cast<size_t>(gridColumns_) + 1;
    for (int row = r0; row <= r1; ++row)
      for (int col = c0; col <= c1; ++col) mend(static_cast<size_t>(row) * stride + static_cast<size_t>(col));
  } else {
    for (size_t i = 0; i < verts.size() && i < startedPoints.size(); ++i) mend(i);
  }
  if (written_.empty()) return;
  if (ready) DropRested();
  WriteBack(!ready);
}

void DefMesh::ClearPlane(float n) {
  auto rise = [n](const Vector3& rest) {
    // At the top of the rise a vertex lands exactly on its rest point, not a rounding away.
    return n >= 1 ? rest : Vector3{rest.x, rest.y - 1 + n, rest.z};
  };
  if (!Ready()) {
    bool changed = false;
    for (size_t i = 0; i < verts.size() && i < startedPoints.size(); ++i) {
      if (AtRest(i)) continue;
      verts[i] = rise(startedPoints[i]);
      changed = true;
    }
    if (changed) WriteBack(true);
    return;
  }
  // Exactly the listed vertices are away from rest, so each of them takes the step.
  if (moved_.empty()) return;
  if (std::span<Vector3> drawn = WriteInPlace(); !drawn.empty()) {
    // The holder takes each step along with the surface, so no copy of the whole list is needed;
    // the listed vertices all lie inside both lists, which are of one size.
    if (restSides_ && oneRestHeight_) {
      // Both lists hold the rest x and z already, and every vertex rises to the same height.
      const float y = rise(startedPoints[0]).y;
#pragma GCC unroll 4
      for (uint32_t i : moved_) drawn[i].y = verts[i].y = y;
    } else if (restSides_) {
      // Both lists hold the rest x and z already: the step is a change of height.
      for (uint32_t i : moved_) drawn[i].y = verts[i].y = rise(startedPoints[i]).y;
    } else {
      for (uint32_t i : moved_) drawn[i] = verts[i] = rise(startedPoints[i]);
    }
    assert(std::memcmp(drawn.data(), verts.data(), verts.size() * sizeof(Vector3)) == 0);
  } else {
    for (uint32_t i : moved_) verts[i] = rise(startedPoints[i]);
    WriteBack(false, moved_);
  }
  if (!plainRest_ || !(n < kSureBelowTop)) {
    // Close to the top a step lands on rest, or within the rest distance of it.
    DropRested();
  }
}

void DefMesh::OnFrame() {
  if (!start) return;
  if (perc > 1) start = false;  // this is the last step: it brings everything to rest
  float old = perc;
  perc += GetWorld().DeltaTime() * kRiseSpeed;
  ClearPlane(std::clamp(old, 0.0f, 1.0f));
}
