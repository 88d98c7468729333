#pragma once
// A flat grid of vertices that game code presses and restores at run time: the mesh holder of a
// deformable surface. It builds the grid once, when its object is made, into the object's Shape
// (adding a mesh Shape when the object has none), and hands every write on to the renderer by
// bumping the mesh's version.
//
// The grid lies in the object's local x-z plane at y = 0, centred on the object's origin:
// `columns` cells along x over `size.x`, `rows` cells along z over `size.y`, so there are
// (columns + 1) * (rows + 1) vertices, row by row (index = row * (columns + 1) + column).
// Vertices are in the object's own coordinates; the object's transform places them in the level.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

struct MeshData;
class Shape;

class DeformMesh : public ComponentOf<DeformMesh> {
 public:
  static constexpr const char* kTypeName = "DeformMesh";
  static constexpr int kMaxCells = 512;  // per side: 263 169 vertices at most

  Vector2 size{10, 10};  // extent along local x and local z
  int columns = 20;
  int rows = 20;

  // The vertices as they are now (empty before the object is made).
  const std::vector<Vector3>& Vertices() const;
  // Writes every vertex back and tells the renderer. False (and nothing written) when the count
  // differs from the grid's.
  bool SetVertices(const std::vector<Vector3>& vertices);
  // Writes only the listed vertices of a full-size vertex list (the rest are taken to be equal to
  // what the mesh holds already) and tells the renderer once. False (and nothing written) when the
  // count differs from the grid's or an index lies outside it.
  bool SetVertices(const std::vector<Vector3>& vertices, std::span<const uint32_t> changed);
  // The vertices for writing in place, right after the call: the write is counted (the version
  // bumped) already. Empty before the object is made.
  std::span<Vector3> EditVertices();
  int VertexCount() const { return static_cast<int>(Vertices().size()); }
  int VertexIndex(int column, int row) const { return row * (columns + 1) + column; }
  // Bumped on every write.
  uint64_t Version() const;
  const std::shared_ptr<MeshData>& Mesh() const { return mesh_; }

  void OnCreate() override;
  void Read(FieldReader& r) override;

 private:
  void Build();
  std::shared_ptr<MeshData> mesh_;
};
