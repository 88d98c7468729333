#include "stations/DefMesh.h"

#include <algorithm>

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
}

bool DefMesh::AtRest(size_t i) const {
  return i < verts.size() && i < startedPoints.size() && (verts[i] - startedPoints[i]).SqrLength() < kRestEpsilon;
}

int DefMesh::PressedCount() const {
  int n = 0;
  for (size_t i = 0; i < verts.size(); ++i) n += AtRest(i) ? 0 : 1;
  return n;
}

void DefMesh::WriteBack() {
  if (DeformMesh* holder = meshFilter.Get()) holder->SetVertices(verts);
}

int DefMesh::DeformMeshPlane(Vector3 PositionToDeform) {
  Vector3 p = GetObject().InverseTransformPoint(PositionToDeform);
  int count = 0;
  for (size_t i = 0; i < verts.size(); ++i) {
    if ((verts[i] - p).SqrLength() >= radius || !AtRest(i)) continue;
    verts[i].y -= power;
    ++count;
  }
  // Nothing moved, nothing for the renderer to upload again.
  if (count > 0) WriteBack();
  return count;
}

void DefMesh::ReturnMeshPlane(Vector3 PositionToDeform) {
  Vector3 p = GetObject().InverseTransformPoint(PositionToDeform);
  bool changed = false;
  for (size_t i = 0; i < verts.size() && i < startedPoints.size(); ++i)
    if ((verts[i] - p).SqrLength() < snowdropRadius && !AtRest(i)) {
      verts[i] = startedPoints[i];
      changed = true;
    }
  if (changed) WriteBack();
}

void DefMesh::ClearPlane(float n) {
  bool changed = false;
  for (size_t i = 0; i < verts.size() && i < startedPoints.size(); ++i) {
    if (AtRest(i)) continue;
    const Vector3& rest = startedPoints[i];
    // At the top of the rise a vertex lands exactly on its rest point, not a rounding away.
    verts[i] = n >= 1 ? rest : Vector3{rest.x, rest.y - 1 + n, rest.z};
    changed = true;
  }
  if (changed) WriteBack();
}

void DefMesh::OnFrame() {
  if (!start) return;
  if (perc > 1) start = false;  // this is the last step: it brings everything to rest
  float old = perc;
  perc += GetWorld().DeltaTime() * kRiseSpeed;
  ClearPlane(std::clamp(old, 0.0f, 1.0f));
}
