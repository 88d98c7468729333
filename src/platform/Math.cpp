/*
 * Builds, blends and converts rotations and 4x4 matrices. Rotations are expected to be unit
 * quaternions, since the conversions and the conjugate used as inverse do not divide by the
 * length. Matrix elements sit at column * 4 + row and act on column vectors, so in a product the
 * right factor applies first.
 */
#include "platform/Math.h"

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrLength() < 1e-12f) return Identity();
  Vector3 r = Cross(up, f);
  // With up parallel to forward the cross product vanishes and another axis must give the right
  // vector. Looking straight up, f = (0, 1, 0), gives r = (-1, 0, 0) and u = (0, 0, 1).
  if (r.SqrLength() < 1e-12f) r = Cross(Vector3{1, 0, 0}, f).SqrLength() > 1e-12f ? Cross(Vector3{0, 0, 1}, f) : Vector3{1, 0, 0};
  r = r.Normalized();
  Vector3 u = Cross(f, r);
  // Rotation matrix with columns r, u, f to quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch solves first for a component that cannot be near zero, so dividing by s stays
  // accurate. A half turn about y has trace -1 and m11 = 1: s = 4, y = 1, w = 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Vector3 Quaternion::EulerAngles() const {
  // Inverse of Euler(): q = Ry * Rx * Rz.
  float sinx = 2 * (w * x - y * z);
  // Rounding can push the sine just past 1 at a pitch of 90, where asin would return NaN.
  sinx = std::clamp(sinx, -1.0f, 1.0f);
  float ex = std::asin(sinx);
  float ey = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y));
  float ez = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z));
  auto wrap = [](float d) { return d < 0 ? d + 360.0f : d; };
  return {wrap(ex * kRad2Deg), wrap(ey * kRad2Deg), wrap(ez * kRad2Deg)};
}

float Angle(Quaternion a, Quaternion b) {
  // q and -q are the same rotation, so the sign is dropped and the result stays within 0 to 180.
  float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  d = std::min(d, 1.0f);
  return 2.0f * std::acos(d) * kRad2Deg;
}

Quaternion Slerp(Quaternion a, Quaternion b, float t) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0) { b = {-b.x, -b.y, -b.z, -b.w}; d = -d; }
  // Below about 3.6 degrees apart sin(th) nears zero, so a normalized straight blend avoids
  // dividing by it.
  if (d > 0.9995f) {
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                      a.w + (b.w - a.w) * t}.Normalized();
  }
  float th = std::acos(d);
  float s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle <= maxDegrees || angle < 1e-4f) return to;
  return Slerp(from, to, maxDegrees / angle);
}

Matrix4 Matrix4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  Matrix4 r;
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r.m[0] = (1 - 2 * (yy + zz)) * s.x; r.m[1] = 2 * (xy + wz) * s.x; r.m[2] = 2 * (xz - wy) * s.x; r.m[3] = 0;
  r.m[4] = 2 * (xy - wz) * s.y; r.m[5] = (1 - 2 * (xx + zz)) * s.y; r.m[6] = 2 * (yz + wx) * s.y; r.m[7] = 0;
  r.m[8] = 2 * (xz + wy) * s.z; r.m[9] = 2 * (yz - wx) * s.z; r.m[10] = (1 - 2 * (xx + yy)) * s.z; r.m[11] = 0;
  r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z; r.m[15] = 1;
  return r;
}

Matrix4 Matrix4::Perspective(float fovYDeg, float aspect, float n, float f) {
  // Left-handed view space (+z forward) into OpenGL clip space.
  Matrix4 r;
  float t = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  for (float& v : r.m) v = 0;
  r.m[0] = t / aspect;
  r.m[5] = t;
  // Depth n maps to -1 and f to 1 after the divide by w, which m[11] sets to z. With n = 1 and f =
  // 3, m[10] = 2 and m[14] = -3, so z = 3 gives 3 / 3 = 1.
  r.m[10] = (f + n) / (f - n);
  r.m[11] = 1;
  r.m[14] = -2 * f * n / (f - n);
  return r;
}

Matrix4 Matrix4::Orthographic(float halfHeight, float aspect, float n, float f) {
  Matrix4 r;
  r.m[0] = 1.0f / (halfHeight * aspect);
  r.m[5] = 1.0f / halfHeight;
  r.m[10] = 2.0f / (f - n);
  r.m[14] = -(f + n) / (f - n);
  return r;
}

Matrix4 Matrix4::LookAt(Vector3 eye, Quaternion rotation) {
  Quaternion inv = rotation.Inverse();
  Matrix4 r = TRS(Vector3{}, inv, Vector3::One());
  // The rotation applies before the translation, so the offset must be rotated too for the eye to
  // land on the origin.
  Vector3 t = inv * (-eye);
  r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z;
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

Vector3 Matrix4::MultiplyPoint(Vector3 p) const {
  float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  // A w near zero has no finite projection, so the point is returned undivided.
  if (std::fabs(w) > 1e-9f && w != 1.0f) return {x / w, y / w, z / w};
  return {x, y, z};
}
