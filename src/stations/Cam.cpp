/*
 * Casts a ray from the camera on its own object in each physics step with the pointer down, and
 * presses the DefMesh it strikes. `hit` keeps the last strike, even on an object without a
 * DefMesh.
 */
#include "stations/Cam.h"

#include "core/GameManager.h"
#include "platform/Input.h"
#include "platform/Level.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "stations/DefMesh.h"

void Cam::Read(FieldReader& r) { r.Get("ring", ring); }

void Cam::OnCreate() { cam.Set(GetObject().GetComponent<Camera>()); }

void Cam::OnPhysicsStep() {
  World& w = GetWorld();
  const InputState& in = w.Input();
  Camera* c = cam.Get();
  if (!in.pointerDown || !c) return;
  // Turns canvas units into a fraction of the reference size: halfway across gives x = 0.5.
  Vector2 viewport{in.thumbPoint.x / kCanvasReferenceSize.x, in.thumbPoint.y / kCanvasReferenceSize.y};
  ray = c->ScreenPointToRay(viewport);
  RaycastHit h;
  if (!w.Physics().Raycast(ray.origin, ray.direction, kRayLength, &h)) return;
  // Kept for a look afterwards without the collider: that pointer is only good for this step.
  hit = h;
  hit.collider = nullptr;
  DefMesh* surface = h.collider ? h.collider->GetObject().GetComponent<DefMesh>() : nullptr;
  if (!surface) return;
  surface->DeformMeshPlane(h.point);
  if (ring) w.Instantiate(*ring, GameManager::Instance()->SpawnParent(), hit.point, Quaternion::Identity());
}
