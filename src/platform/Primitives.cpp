#include "platform/Primitives.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

uint32_t Add(PrimitiveMesh& m, Vector3 p, Vector3 n) {
  m.vertices.push_back({p, n.Normalized()});
  return static_cast<uint32_t>(m.vertices.size() - 1);
}

void Tri(PrimitiveMesh& m, uint32_t a, uint32_t b, uint32_t c) {
  m.indices.insert(m.indices.end(), {a, b, c});
}

void Quad(PrimitiveMesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Tri(m, a, b, c);
  Tri(m, a, c, d);
}

// Rows of `cols + 1` vertices each (the seam is doubled so every row closes); joins row r to r+1.
void StitchRows(PrimitiveMesh& m, uint32_t first, int rows, int cols) {
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      uint32_t a = first + static_cast<uint32_t>(r * (cols + 1) + c);
      uint32_t b = a + 1;
      uint32_t d = a + static_cast<uint32_t>(cols + 1);
      uint32_t e = d + 1;
      // Triangles that collapse (at a pole) are left out.
      auto distinct = [&](uint32_t i, uint32_t j, uint32_t k) {
        const Vector3 &p = m.vertices[i].position, &q = m.vertices[j].position, &r = m.vertices[k].position;
        return p != q && q != r && r != p;
      };
      if (distinct(a, b, e)) Tri(m, a, b, e);
      if (distinct(a, e, d)) Tri(m, a, e, d);
    }
}

}  // namespace

PrimitiveMesh Primitives::Box() {
  PrimitiveMesh m;
  const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      Vector3 n = axes[axis] * side;
      Vector3 u = axes[(axis + 1) % 3] * 0.5f, v = axes[(axis + 2) % 3] * 0.5f;
      Vector3 c = n * 0.5f;
      uint32_t a = Add(m, c - u - v, n), b = Add(m, c + u - v, n), d = Add(m, c + u + v, n),
               e = Add(m, c - u + v, n);
      Quad(m, a, b, d, e);
    }
  OrientFaces(m);
  return m;
}

PrimitiveMesh Primitives::CornerBox() {
  PrimitiveMesh m;
  for (int i = 0; i < 8; ++i) {
    Vector3 p{i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f};
    Add(m, p, p);
  }
  // Each face by its corners, going round: the bit that is fixed names the axis.
  const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& f : faces) Quad(m, f[0], f[1], f[2], f[3]);
  // Corner normals do not say which way a face looks; its centre does.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3& a = m.vertices[m.indices[t]].position;
    const Vector3& b = m.vertices[m.indices[t + 1]].position;
    const Vector3& c = m.vertices[m.indices[t + 2]].position;
    Vector3 centre = a + b + c;  // points out of the face it lies on
    if (Dot(Cross(b - a, c - a), centre) > 0) std::swap(m.indices[t + 1], m.indices[t + 2]);
  }
  return m;
}

PrimitiveMesh Primitives::Cylinder(int segments) {
  segments = std::max(segments, 3);
  PrimitiveMesh m;
  uint32_t side = static_cast<uint32_t>(m.vertices.size());
  for (float y : {0.5f, -0.5f})
    for (int i = 0; i <= segments; ++i) {
      float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      Vector3 dir{std::cos(t), 0, std::sin(t)};
      Add(m, {dir.x * 0.5f, y, dir.z * 0.5f}, dir);
    }
  StitchRows(m, side, 2, segments);
  for (float y : {0.5f, -0.5f}) {
    Vector3 n{0, y * 2, 0};
    uint32_t centre = Add(m, {0, y, 0}, n);
    uint32_t ring = static_cast<uint32_t>(m.vertices.size());
    for (int i = 0; i < segments; ++i) {
      float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      Add(m, {std::cos(t) * 0.5f, y, std::sin(t) * 0.5f}, n);
    }
    for (int i = 0; i < segments; ++i)
      Tri(m, centre, ring + static_cast<uint32_t>(i), ring + static_cast<uint32_t>((i + 1) % segments));
  }
  OrientFaces(m);
  return m;
}

PrimitiveMesh Primitives::Sphere(int rings, int segments) {
  rings = std::max(rings, 2);
  segments = std::max(segments, 3);
  PrimitiveMesh m;
  for (int r = 0; r <= rings; ++r) {
    float lat = kPi * 0.5f - kPi * static_cast<float>(r) / static_cast<float>(rings);
    for (int i = 0; i <= segments; ++i) {
      float lon = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      Vector3 dir{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
      if (r == 0 || r == rings) dir = {0, r == 0 ? 1.0f : -1.0f, 0};
      Add(m, dir * 0.5f, dir);
    }
  }
  StitchRows(m, 0, rings + 1, segments);
  OrientFaces(m);
  return m;
}

PrimitiveMesh Primitives::Capsule(float heightOverDiameter, int ringsPerCap, int segments) {
  float ratio = std::max(heightOverDiameter, 1.0f);
  ringsPerCap = std::max(ringsPerCap, 1);
  segments = std::max(segments, 3);
  // No straight middle: the two ends make a ball.
  if (ratio < 1 + 1e-4f) return Sphere(ringsPerCap * 2, segments);
  // In the unit box the round ends are ellipsoids that the size's scale makes round again.
  float capHeight = 0.5f / ratio;
  float centre = 0.5f - capHeight;
  PrimitiveMesh m;
  int rows = 0;
  for (int cap = 0; cap < 2; ++cap) {
    float cy = cap == 0 ? centre : -centre;
    for (int r = 0; r <= ringsPerCap; ++r) {
      float f = static_cast<float>(r) / static_cast<float>(ringsPerCap);
      // Top cap: pole down to the equator; bottom cap: equator down to the pole.
      float lat = cap == 0 ? kPi * 0.5f * (1 - f) : -kPi * 0.5f * f;
      for (int i = 0; i <= segments; ++i) {
        float lon = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        Vector3 dir{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
        bool pole = (cap == 0 && r == 0) || (cap == 1 && r == ringsPerCap);
        if (pole) dir = {0, cap == 0 ? 1.0f : -1.0f, 0};
        Add(m, {dir.x * 0.5f, cy + dir.y * capHeight, dir.z * 0.5f}, {dir.x, dir.y * ratio, dir.z});
      }
      ++rows;
    }
  }
  // The two equators are separate rows, so the band between them is the straight middle.
  StitchRows(m, 0, rows, segments);
  OrientFaces(m);
  return m;
}

PrimitiveMesh Primitives::Plane() {
  PrimitiveMesh m;
  Vector3 up{0, 1, 0};
  uint32_t a = Add(m, {-0.5f, 0, -0.5f}, up), b = Add(m, {0.5f, 0, -0.5f}, up), c = Add(m, {0.5f, 0, 0.5f}, up),
           d = Add(m, {-0.5f, 0, 0.5f}, up);
  Quad(m, a, b, c, d);
  OrientFaces(m);
  return m;
}

void Primitives::OrientFaces(PrimitiveMesh& m) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3& a = m.vertices[m.indices[t]].position;
    const Vector3& b = m.vertices[m.indices[t + 1]].position;
    const Vector3& c = m.vertices[m.indices[t + 2]].position;
    Vector3 n = m.vertices[m.indices[t]].normal + m.vertices[m.indices[t + 1]].normal +
                m.vertices[m.indices[t + 2]].normal;
    if (Dot(Cross(b - a, c - a), n) > 0) std::swap(m.indices[t + 1], m.indices[t + 2]);
  }
}

std::vector<Vector3> Primitives::SmoothNormals(const std::vector<Vector3>& p, const std::vector<uint32_t>& idx) {
  std::vector<Vector3> n(p.size());
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
    if (a >= p.size() || b >= p.size() || c >= p.size()) continue;
    // The cross product's length is twice the area, which gives the weighting for free.
    Vector3 f = Cross(p[b] - p[a], p[c] - p[a]);
    n[a] += f;
    n[b] += f;
    n[c] += f;
  }
  for (Vector3& v : n) {
    v = v.Normalized();
    if (v.SqrLength() == 0) v = {0, 1, 0};
  }
  return n;
}
