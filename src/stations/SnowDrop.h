#pragma once
// Falling flakes that mend a harvest field: where a particle of the effect lands on a surface, the
// surface there is put back at rest.
//
// The engine has no particle system yet; whatever emits the flakes reports each landing through
// OnParticleCollision with the object hit and where the particles met it.
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

struct ParticleCollisionEvent {
  Vector3 intersection;  // where the particle met the object, in world space
  Vector3 normal;
};

class SnowDrop : public ComponentOf<SnowDrop> {
 public:
  static constexpr const char* kTypeName = "SnowDrop";
  static constexpr float kRayLength = 500;

  Ref<Object> part;  // the particle effect; its own down axis is the direction of the fall
  std::vector<ParticleCollisionEvent> collisionEvents;

  void OnParticleCollision(Object* other, const std::vector<ParticleCollisionEvent>& events);

  void OnCreate() override;
  void Read(FieldReader& r) override;
};
