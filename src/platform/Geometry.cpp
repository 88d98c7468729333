/*
 * Tests boxes, spheres and capsules against one another and against rays. The factories at the end
 * fill a WorldShape with unit axes and non-negative sizes, and the tests rely on that.
 * ShapesOverlap and RaycastShape are the way in: they pick a helper by kind, and the helpers bring
 * points into a box's frame or reduce a capsule to the segment between its caps. Overlap by
 * distance compares squared values, so it takes no square root.
 */
#include "platform/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- closest points ----------------------------------------------------------------------------

Vector3 ClosestOnSegment(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 ab = b - a;
  float len2 = Dot(ab, ab);
  // A segment this short has no direction to project on; returning a keeps the division below from
  // dividing by zero. Otherwise t is clamped, so a point past an end gives that end.
  if (len2 <= 1e-12f) return a;
  float t = std::clamp(Dot(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

// Squared distance between segments p1q1 and p2q2.
float SegmentSegmentSq(Vector3 p1, Vector3 q1, Vector3 p2, Vector3 q2) {
  Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  float a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  constexpr float eps = 1e-12f;
  float s = 0, t = 0;
  if (a <= eps && e <= eps) {
    s = t = 0;
  } else if (a <= eps) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    float c = Dot(d1, r);
    if (e <= eps) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      float b = Dot(d1, d2);
      float denom = a * e - b * b;
      // Best s for the two unbounded lines, cut to the first segment. denom shrinks to zero as the
      // segments become parallel; any s then does as well to begin with, so 0 is taken and t
      // follows from it.
      s = denom > 1e-9f * a * e ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      // When t falls off the second segment it is pinned to that end and s is worked out again for
      // it, or the pair would not be the closest.
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  return ((p1 + d1 * s) - (p2 + d2 * t)).SqrLength();
}

Vector3 ToBoxLocal(const WorldShape& box, Vector3 p) {
  Vector3 d = p - box.center;
  // The axes are unit and at right angles, so three dot products undo the rotation and keep
  // lengths.
  return {Dot(d, box.axes[0]), Dot(d, box.axes[1]), Dot(d, box.axes[2])};
}

Vector3 DirToBoxLocal(const WorldShape& box, Vector3 d) {
  return {Dot(d, box.axes[0]), Dot(d, box.axes[1]), Dot(d, box.axes[2])};
}

// Squared distance from a point in the box's own frame to the box.
float PointBoxSq(Vector3 local, Vector3 half) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    float v = AxisOf(local, i), h = AxisOf(half, i);
    if (v > h) sum += (v - h) * (v - h);
    else if (v < -h) sum += (v + h) * (v + h);
  }
  return sum;
}

// Squared distance between a segment and an oriented box, exactly: along the segment the squared
// distance is a piecewise quadratic whose pieces change where a coordinate crosses a face plane,
// so each piece is minimised in closed form.
float SegmentBoxSq(const WorldShape& box, Vector3 p, Vector3 q) {
  Vector3 lp = ToBoxLocal(box, p), lq = ToBoxLocal(box, q);
  float A[3] = {lp.x, lp.y, lp.z};
  float D[3] = {lq.x - lp.x, lq.y - lp.y, lq.z - lp.z};
  float H[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
  std::array<float, 8> ts{};
  int n = 0;
  ts[n++] = 0;
  ts[n++] = 1;
  for (int i = 0; i < 3; ++i) {
    // A coordinate that hardly changes crosses no face plane, and dividing by it would blow up.
    // The other axes add at most two crossings apiece, so with the two ends ts needs no more than
    // 8 places.
    if (std::fabs(D[i]) < 1e-12f) continue;
    for (float s : {-1.0f, 1.0f}) {
      float t = (s * H[i] - A[i]) / D[i];
      if (t > 0 && t < 1) ts[n++] = t;
    }
  }
  std::sort(ts.begin(), ts.begin() + n);
  auto at = [&](float t) { return PointBoxSq(lp + (lq - lp) * t, box.halfExtents); };
  float best = std::min(at(0), at(1));
  for (int k = 0; k + 1 < n; ++k) {
    float t0 = ts[k], t1 = ts[k + 1];
    if (t1 <= t0) continue;
    // No coordinate crosses a face inside a piece, so its midpoint tells for the whole piece which
    // faces the segment lies beyond.
    float tm = 0.5f * (t0 + t1);
    float qa = 0, qb = 0;
    for (int i = 0; i < 3; ++i) {
      float x = A[i] + tm * D[i];
      float bound;
      if (x > H[i]) bound = H[i];
      else if (x < -H[i]) bound = -H[i];
      else continue;
      qa += D[i] * D[i];
      qb += D[i] * (A[i] - bound);
    }
    // The sum is qa*t^2 + 2*qb*t plus a constant, lowest at -qb/qa; with qa zero it is flat and t0
    // will do. For half extents 1 and a segment from (-3,2,0) to (3,4,0), the first piece runs to
    // t = 1/3 with qa = 40 and qb = -10, so t = 0.25 and the squared distance is 2.5.
    float t = qa > 0 ? std::clamp(-qb / qa, t0, t1) : t0;
    best = std::min(best, at(t));
  }
  return best;
}

// Separating axis test of two oriented boxes.
bool BoxBox(const WorldShape& A, const WorldShape& B) {
  constexpr float eps = 1e-6f;
  float R[3][3], AR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = Dot(A.axes[i], B.axes[j]);
      // The cross product of two nearly parallel edges is almost zero, and rounding could then
      // pass for a gap. The small addition widens the projected extents so that such an axis does
      // not separate the boxes.
      AR[i][j] = std::fabs(R[i][j]) + eps;
    }
  Vector3 tw = B.center - A.center;
  float t[3] = {Dot(tw, A.axes[0]), Dot(tw, A.axes[1]), Dot(tw, A.axes[2])};
  float a[3] = {A.halfExtents.x, A.halfExtents.y, A.halfExtents.z};
  float b[3] = {B.halfExtents.x, B.halfExtents.y, B.halfExtents.z};
  for (int i = 0; i < 3; ++i) {
    float rb = b[0] * AR[i][0] + b[1] * AR[i][1] + b[2] * AR[i][2];
    if (std::fabs(t[i]) > a[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    float ra = a[0] * AR[0][j] + a[1] * AR[1][j] + a[2] * AR[2][j];
    if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) > ra + b[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      float ra = a[i1] * AR[i2][j] + a[i2] * AR[i1][j];
      float rb = b[j1] * AR[i][j2] + b[j2] * AR[i][j1];
      float d = t[i2] * R[i1][j] - t[i1] * R[i2][j];
      if (std::fabs(d) > ra + rb) return false;
    }
  }
  return true;
}

// ---- rays --------------------------------------------------------------------------------------

bool RaySphere(Vector3 c, float r, Vector3 o, Vector3 d, float maxDist, float* t) {
  Vector3 m = o - c;
  float b = Dot(m, d);
  float cc = Dot(m, m) - r * r;
  if (cc < 0) return false;  // starts inside
  if (b > 0) return false;   // outside and heading away
  float disc = b * b - cc;
  if (disc < 0) return false;
  // With d of unit length the hit solves t^2 + 2bt + cc = 0, and the smaller root is the entry: b
  // = -3 and cc = 8 give disc = 1 and a distance of 2.
  float tt = std::max(0.0f, -b - std::sqrt(disc));
  if (tt > maxDist) return false;
  *t = tt;
  return true;
}

bool RayBox(const WorldShape& box, Vector3 o, Vector3 d, float maxDist, float* t, Vector3* normal) {
  Vector3 lo = ToBoxLocal(box, o), ld = DirToBoxLocal(box, d);
  float tmin = -kInf, tmax = kInf;
  int axis = -1;
  float sign = 1;
  for (int i = 0; i < 3; ++i) {
    float oi = AxisOf(lo, i), di = AxisOf(ld, i), h = AxisOf(box.halfExtents, i);
    if (std::fabs(di) < 1e-12f) {
      if (oi < -h || oi > h) return false;
      continue;
    }
    float t1 = (-h - oi) / di, t2 = (h - oi) / di;
    if (t1 > t2) std::swap(t1, t2);
    // The entry is the latest of the slab entries and the exit the earliest of the exits; the ray
    // misses once the entry passes the exit. The axis that set tmin names the face hit, and the
    // sign turns its normal against the ray.
    if (t1 > tmin) {
      tmin = t1;
      axis = i;
      sign = di > 0 ? -1.0f : 1.0f;
    }
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  if (axis < 0 || tmin < 0 || tmin > maxDist) return false;  // inside, behind or too far
  *t = tmin;
  *normal = box.axes[axis] * sign;
  return true;
}

bool RayCapsule(const WorldShape& cap, Vector3 o, Vector3 d, float maxDist, float* t, Vector3* normal) {
  float r = cap.radius;
  // Tested against the whole capsule first: a start within the cylinder but outside both caps'
  // balls could otherwise meet a cap from within.
  if ((o - ClosestOnSegment(o, cap.a, cap.b)).SqrLength() < r * r) return false;  // starts inside
  float best = kInf;
  Vector3 bestNormal;
  Vector3 ab = cap.b - cap.a;
  float len = ab.Length();
  if (len > 1e-6f) {
    // The side of the cylinder between the caps. Entering through the cylinder's flat ends is
    // never first: the caps' balls contain them.
    Vector3 u = ab / len;
    Vector3 m = o - cap.a;
    // Dropping the part along the axis leaves a ray against a circle of radius r. A near zero
    // means the ray runs along the axis, where the caps alone can be hit.
    Vector3 mp = m - u * Dot(m, u), dp = d - u * Dot(d, u);
    float A = Dot(dp, dp), B = Dot(mp, dp), C = Dot(mp, mp) - r * r;
    if (A > 1e-12f) {
      float disc = B * B - A * C;
      if (disc >= 0) {
        float tt = (-B - std::sqrt(disc)) / A;
        if (tt >= 0 && tt <= maxDist) {
          float s = Dot(m + d * tt, u);
          if (s >= 0 && s <= len) {
            best = tt;
            Vector3 p = o + d * tt;
            bestNormal = (p - (cap.a + u * s)) / r;
          }
        }
      }
    }
  }
  for (Vector3 end : {cap.a, cap.b}) {
    float tt;
    if (RaySphere(end, r, o, d, std::min(best, maxDist), &tt) && tt < best) {
      best = tt;
      bestNormal = ((o + d * tt) - end) / r;
    }
  }
  if (best == kInf) return false;
  *t = best;
  *normal = bestNormal.Normalized();
  return true;
}

}  // namespace

// ---- shapes ------------------------------------------------------------------------------------

WorldShape WorldShape::Box(Vector3 center, Quaternion rotation, Vector3 halfExtents) {
  WorldShape s;
  s.kind = Kind::Box;
  s.center = center;
  Quaternion q = rotation.Normalized();
  s.axes[0] = (q * Vector3::Right()).Normalized();
  s.axes[1] = (q * Vector3::Up()).Normalized();
  s.axes[2] = (q * Vector3::Forward()).Normalized();
  s.halfExtents = Abs(halfExtents);
  return s;
}

WorldShape WorldShape::Sphere(Vector3 center, float radius) {
  WorldShape s;
  s.kind = Kind::Sphere;
  s.center = center;
  s.radius = std::fabs(radius);
  s.a = s.b = center;
  return s;
}

WorldShape WorldShape::Capsule(Vector3 a, Vector3 b, float radius) {
  WorldShape s;
  s.kind = Kind::Capsule;
  s.a = a;
  s.b = b;
  s.center = (a + b) * 0.5f;
  s.radius = std::fabs(radius);
  return s;
}

Bounds WorldShape::GetBounds() const {
  switch (kind) {
    case Kind::Sphere: {
      Vector3 r{radius, radius, radius};
      return {center - r, center + r};
    }
    case Kind::Capsule: {
      Vector3 r{radius, radius, radius};
      return {Min(a, b) - r, Max(a, b) + r};
    }
    case Kind::Box: {
      Vector3 e;
      for (int i = 0; i < 3; ++i) {
        float h = AxisOf(halfExtents, i);
        // A half edge reaches |axis| * h along the world axes, and the sum is the box's reach.
        // Half extents of 1 turned 45 degrees about the up axis give 0.707 + 0.707 = 1.414 in x.
        e += Abs(axes[i]) * h;
      }
      return {center - e, center + e};
    }
  }
  return {center, center};
}

void WorldShape::Translate(Vector3 d) {
  center += d;
  a += d;
  b += d;
}

bool ShapesOverlap(const WorldShape& s, const WorldShape& t) {
  using K = WorldShape::Kind;
  // The kinds are put in enum order, so the cases below need no mirrored pairs: a capsule against
  // a box comes back as a box against a capsule.
  if (static_cast<int>(s.kind) > static_cast<int>(t.kind)) return ShapesOverlap(t, s);
  float rr = s.radius + t.radius;
  switch (s.kind) {
    case K::Box:
      switch (t.kind) {
        case K::Box: return BoxBox(s, t);
        case K::Sphere: return PointBoxSq(ToBoxLocal(s, t.center), s.halfExtents) <= t.radius * t.radius;
        case K::Capsule: return SegmentBoxSq(s, t.a, t.b) <= t.radius * t.radius;
      }
      break;
    case K::Sphere:
      if (t.kind == K::Sphere) return (s.center - t.center).SqrLength() <= rr * rr;
      return (s.center - ClosestOnSegment(s.center, t.a, t.b)).SqrLength() <= rr * rr;
    case K::Capsule:
      return SegmentSegmentSq(s.a, s.b, t.a, t.b) <= rr * rr;
  }
  return false;
}

bool RaycastShape(const WorldShape& s, Vector3 origin, Vector3 dir, float maxDist, float* distance,
                  Vector3* normal) {
  float t = 0;
  Vector3 n;
  bool hit = false;
  switch (s.kind) {
    case WorldShape::Kind::Box: hit = RayBox(s, origin, dir, maxDist, &t, &n); break;
    case WorldShape::Kind::Sphere:
      hit = RaySphere(s.center, s.radius, origin, dir, maxDist, &t);
      if (hit) n = ((origin + dir * t) - s.center).Normalized();
      break;
    case WorldShape::Kind::Capsule: hit = RayCapsule(s, origin, dir, maxDist, &t, &n); break;
  }
  if (!hit) return false;
  // The outputs are written on a hit alone, and either pointer may be null.
  if (distance) *distance = t;
  if (normal) *normal = n;
  return true;
}
