#pragma once
// The triangle meshes behind Shape kinds. Each fills the unit box [-0.5, 0.5]^3 (the plane lies
// flat at y = 0), so the renderer scales it by the shape's size and the object's transform.
//
// Front faces wind counter-clockwise as the camera sees them. In this left-handed world that
// means cross(b - a, c - a) points INTO the shape, which OrientFaces takes care of.
//
// Normals are given for the unit mesh the way the renderer's vertex shader undoes the scale:
// the world normal is R * (n / s) for a model matrix R * diag(s). A primitive that must keep its
// shape under a non-uniform size (the capsule's round ends) is built for that size's proportions.
#include <cstdint>
#include <vector>

#include "platform/Math.h"

struct MeshVertex {
  Vector3 position;
  Vector3 normal;
};

struct PrimitiveMesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // triangles
};

namespace Primitives {

PrimitiveMesh Box();
// The same box on its 8 corners, the normals pointing out through them: for a renderer that
// shades boxes flat from the slope of the surface, which needs a third of Box()'s vertices.
PrimitiveMesh CornerBox();
// Axis along y, diameter 1 across x and z.
PrimitiveMesh Cylinder(int segments = 24);
PrimitiveMesh Sphere(int rings = 12, int segments = 24);
// A capsule for a size whose height is `heightOverDiameter` times its diameter (below 1 it is a
// sphere), so that scaled by (d, h, d) its ends stay round.
PrimitiveMesh Capsule(float heightOverDiameter, int ringsPerCap = 6, int segments = 24);
// Facing up, both sides drawn.
PrimitiveMesh Plane();

// Puts every triangle's vertices in front-face order, judged by the vertices' normals.
void OrientFaces(PrimitiveMesh& mesh);
// Vertex normals of an arbitrary triangle mesh (the deformable ground): each vertex gets the
// area-weighted average of its triangles' normals.
std::vector<Vector3> SmoothNormals(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices);

}  // namespace Primitives
