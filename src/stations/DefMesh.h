#pragma once
// The deformable surface of a harvest field. The peeling tool presses it: vertices near the press
// point that are at rest sink by `power` and are counted, so a stretch of surface is harvested
// once until it has come back. When the carrier leaves, every vertex that is not at rest drops one
// unit below its rest height and rises back to it over two seconds.
#include <memory>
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
  void WriteBack();
};
