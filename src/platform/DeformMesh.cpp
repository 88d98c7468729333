/*
 * Builds a flat vertex grid, shares it with the object's Shape and lets game code rewrite its
 * vertices. Creation runs Build once; after that, writes go into the same MeshData and raise its
 * version, while the indices stay as built. Before Build there is no mesh, so reads come back
 * empty and writes are refused.
 */
#include "platform/DeformMesh.h"

#include "platform/Level.h"
#include "platform/Shape.h"

namespace {
const std::vector<Vector3>& NoVertices() {
  // Static, so the returned reference stays valid after the call.
  static const std::vector<Vector3> none;
  return none;
}
}  // namespace

void DeformMesh::Read(FieldReader& r) {
  r.Get("size", size);
  r.Get("columns", columns);
  r.Get("rows", rows);
  // Written as a negated comparison so that NaN is refused too.
  if (!(size.x > 0) || !(size.y > 0)) r.Fail("size", "a surface needs a size above 0 on both axes");
  if (columns < 1 || columns > kMaxCells) r.Fail("columns", "between 1 and " + std::to_string(kMaxCells));
  if (rows < 1 || rows > kMaxCells) r.Fail("rows", "between 1 and " + std::to_string(kMaxCells));
}

void DeformMesh::OnCreate() { Build(); }

void DeformMesh::Build() {
  // Fixtures built in code may set anything; a grid is at least one cell.
  columns = std::clamp(columns, 1, kMaxCells);
  rows = std::clamp(rows, 1, kMaxCells);
  auto mesh = std::make_shared<MeshData>();
  // Size 10 over 20 columns gives a step of 0.5, with 21 vertices per row running from -5 to 5.
  float dx = size.x / static_cast<float>(columns), dz = size.y / static_cast<float>(rows);
  mesh->vertices.reserve(static_cast<size_t>((columns + 1) * (rows + 1)));
  for (int row = 0; row <= rows; ++row)
    for (int col = 0; col <= columns; ++col)
      mesh->vertices.push_back({-size.x / 2 + dx * static_cast<float>(col), 0, -size.y / 2 + dz * static_cast<float>(row)});
  mesh->indices.reserve(static_cast<size_t>(columns * rows * 6));
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) {
      // With 20 columns, the first cell has a = 0, b = 21, c = 1, d = 22.
      auto a = static_cast<uint32_t>(VertexIndex(col, row));
      auto b = static_cast<uint32_t>(VertexIndex(col, row + 1));
      auto c = static_cast<uint32_t>(VertexIndex(col + 1, row));
      auto d = static_cast<uint32_t>(VertexIndex(col + 1, row + 1));
      // Both triangles wound so that cross(b - a, c - a) points up the local y axis.
      mesh->indices.insert(mesh->indices.end(), {a, b, c, c, b, d});
    }
  // Starts at 1, so Version() returning 0 means not built yet.
  mesh->version = 1;
  mesh_ = mesh;

  Shape* shape = GetObject().GetComponent<Shape>();
  if (!shape) shape = GetObject().AddComponent<Shape>();
  shape->kind = Shape::Kind::Mesh;
  // The Shape holds the same MeshData as mesh_, so later vertex writes reach it without being
  // assigned again.
  shape->mesh = mesh_;
}

const std::vector<Vector3>& DeformMesh::Vertices() const { return mesh_ ? mesh_->vertices : NoVertices(); }

uint64_t DeformMesh::Version() const { return mesh_ ? mesh_->version : 0; }

bool DeformMesh::SetVertices(const std::vector<Vector3>& vertices) {
  // The count must match because the index list still refers to the original grid.
  if (!mesh_ || vertices.size() != mesh_->vertices.size()) return false;
  mesh_->vertices = vertices;
  ++mesh_->version;
  return true;
}

bool DeformMesh::SetVertices(const std::vector<Vector3>& vertices, std::span<const uint32_t> changed) {
  if (!mesh_ || vertices.size() != mesh_->vertices.size()) return false;
  // All indices are checked before the first write, so a bad one leaves the mesh untouched.
  for (uint32_t i : changed)
    if (i >= vertices.size()) return false;
  for (uint32_t i : changed) mesh_->vertices[i] = vertices[i];
  ++mesh_->version;
  return true;
}

std::span<Vector3> DeformMesh::EditVertices() {
  if (!mesh_) return {};
  // Counted before the caller has written anything, so each later round of edits needs a fresh
  // call.
  ++mesh_->version;
  return mesh_->vertices;
}
