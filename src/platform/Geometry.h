#pragma once
// The shapes colliders have in the world, and the exact tests between them.
//
// Shapes. A collider's shape sits on its object's world transform: `center` is an offset in the
// object's local space; a box's `size` is scaled per axis by the object's lossy scale, a sphere's
// radius by the largest absolute scale axis; a capsule stands along its local y, takes its radius
// from the larger of the x and z scales and its height (end to end, caps included) from the y scale.
#include "platform/Math.h"

// An axis-aligned box in world space.
struct Bounds {
  Vector3 min, max;
  bool Overlaps(const Bounds& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y &&
           min.z <= o.max.z && o.min.z <= max.z;
  }
};

// A collider's shape placed in the world.
struct WorldShape {
  enum class Kind { Box, Sphere, Capsule };
  Kind kind = Kind::Sphere;
  Vector3 center;
  Vector3 axes[3] = {Vector3::Right(), Vector3::Up(), Vector3::Forward()};  // box: its local x, y, z
  Vector3 halfExtents;  // box
  float radius = 0;     // sphere, capsule
  Vector3 a, b;         // capsule: the centres of its two caps (the same point for a ball)

  static WorldShape Box(Vector3 center, Quaternion rotation, Vector3 halfExtents);
  static WorldShape Sphere(Vector3 center, float radius);
  static WorldShape Capsule(Vector3 a, Vector3 b, float radius);
  Bounds GetBounds() const;
  void Translate(Vector3 d);
};

// Whether two shapes overlap; touching counts. Exact for every pair of kinds (oriented boxes by
// separating axes).
bool ShapesOverlap(const WorldShape& s, const WorldShape& t);
// Where a ray from `origin` along the unit vector `dir` first enters the shape within `maxDist`:
// the distance along the ray and the surface normal there. A ray starting inside misses.
bool RaycastShape(const WorldShape& s, Vector3 origin, Vector3 dir, float maxDist, float* distance,
                  Vector3* normal);
