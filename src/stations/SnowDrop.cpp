/*
 * For each reported landing on an object with a DefMesh, casts a ray from the landing point along
 * the effect's down axis and puts the surface back at rest around the hit.
 */
#include "stations/SnowDrop.h"

#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "stations/DefMesh.h"

void SnowDrop::Read(FieldReader& r) { r.Get("part", part); }

void SnowDrop::OnCreate() {
  // Without a configured effect, this object gives the direction.
  if (!part) part.Set(&GetObject());
  collisionEvents.clear();
}

void SnowDrop::OnParticleCollision(Object* other, const std::vector<ParticleCollisionEvent>& events) {
  collisionEvents = events;
  DefMesh* surface = other ? other->GetComponent<DefMesh>() : nullptr;
  if (!surface) return;
  Object* effect = part ? part.Get() : &GetObject();
  Vector3 down = -effect->Up();
  for (const ParticleCollisionEvent& e : collisionEvents) {
    RaycastHit hit;
    if (GetWorld().Physics().Raycast(e.intersection, down, kRayLength, &hit)) surface->ReturnMeshPlane(hit.point);
  }
}
