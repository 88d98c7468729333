#pragma once
// The deformable surface of a harvest field. The peeling tool presses it: vertices near the press
// point that are at rest sink by `power` and are counted, so a stretch of surface is harvested
// once until it has come back. When the carrier leaves, every vertex that is not at rest drops one
// unit below its rest height and rises back to it over two seconds.
//
// `verts` is changed through the methods below only: they keep track of which vertices are away
// from rest and write just those to the mesh holder, so that the rise costs nothing once the
// surface is back at rest, and a press looks only at the vertices of the grid cells under it.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

class DeformMesh;
struct MeshData;

class DefMesh : public ComponentOf<DefMesh> {
 public:
  static constexpr const char* kTypeName = "DefMesh";
  // Squared distance within which a vertex counts as back at its rest position.
  static constexpr float kRestEpsilon = 1e-10f;
  static constexpr float kRiseSpeed = 0.5f;  // of the rise per second

  Ref<DeformMesh> meshFilter;
  std::shared_ptr<MeshData> mesh;
  std::vector<Vector3> verts;          // now, in the surface's own coordinates
  std::vector<Vector3> startedPoints;  // at rest
  float radius = 0.5f;  // compared with squared distances; the tool rewrites it
  float power = 0.3f;
  float snowdropRadius = 0.025f;
  bool start = false;
  float perc = 0;

  // Presses at a world point; the number of vertices newly pressed.
  int DeformMeshPlane(Vector3 PositionToDeform);
  // Puts the vertices around a world point back at rest.
  void ReturnMeshPlane(Vector3 PositionToDeform);
  // One step of rising back: every vertex not at rest goes to rest height - 1 + n.
  void ClearPlane(float n);
  bool AtRest(size_t i) const;
  int PressedCount() const;

  void OnStart() override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  // Makes the bookkeeping fit the vertex lists (again, when they were replaced); false when the
  // two lists do not pair up, and the plain walks over every vertex are used instead.
  bool Ready();
  void Index();
  // The grid cells (inclusive) whose vertices may lie within sqrt(sqrReach) of p on the surface
  // plane; false when the vertices do not lie on the holder's grid or the reach is not a number.
  bool Window(Vector3 p, float sqrReach, int* c0, int* c1, int* r0, int* r1) const;
  // Lists a vertex that is away from rest.
  void Moved(uint32_t i);
  void DropRested();
  // Hands the changed vertices (all of them when `all`) to the mesh holder.
  void WriteBack(bool all);
  void WriteBack(bool all, std::span<const uint32_t> changed);
  // The holder's vertices, for writing the changed ones in place, when the holder still holds
  // what the last write left, so it needs nothing else; the write is counted. Empty otherwise.
  std::span<Vector3> WriteInPlace();

  // Below this step of the rise, a vertex with a finite rest point whose height is within
  // kSmallRest of 0 is more than a rounding away from rest, far outside kRestEpsilon.
  static constexpr float kSureBelowTop = 0.999f;
  static constexpr float kSmallRest = 1000;

  size_t indexedVerts_ = SIZE_MAX, indexedRest_ = SIZE_MAX;
  bool indexed_ = false;
  // Exactly the vertices away from rest, each once (listed_ marks them).
  std::vector<uint32_t> moved_;
  std::vector<uint8_t> listed_;
  std::vector<uint32_t> written_;
  // The holder's grid, when the vertices lie on it.
  bool grid_ = false;
  int gridColumns_ = 0, gridRows_ = 0;
  float x0_ = 0, z0_ = 0, dx_ = 1, dz_ = 1;
  bool plainRest_ = true;  // every rest point finite, its height within kSmallRest of 0
  // Every vertex has its rest point's x and z, bit for bit. The methods change heights or put
  // whole rest points, so this holds until the lists are replaced, and a step of the rise need
  // only write heights.
  bool restSides_ = false;
  bool oneRestHeight_ = false;  // every rest point at the same height, bit for bit
  // What the holder held after the last write, so a write can pass on only what changed since.
  Ref<DeformMesh> writtenTo_;
  const MeshData* writtenMesh_ = nullptr;
  uint64_t writtenVersion_ = 0;
};
