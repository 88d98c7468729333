#pragma once
// Relays the contacts of characters ("Player", "Worker", "Client") with one trigger volume to
// whatever subscribed, so one station can listen to several volumes; the volume's floor marker
// grows while a character stands in it.
#include <cstddef>
#include <cstring>

#include "platform/Event.h"
#include "platform/Object.h"

class Collider;

class ColliderTrigger : public ComponentOf<ColliderTrigger> {
 public:
  static constexpr const char* kTypeName = "ColliderTrigger";

  Event<Collider*> ColliderEnter;
  Event<Collider*> ColliderExit;
  Event<Collider*> ColliderStay;
  Ref<Object> areaVisual;

  static bool IsCharacter(const Object& o) {
    return o.CompareTag("Player") || o.CompareTag("Worker") || o.CompareTag("Client");
  }

  void OnTriggerEnter(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void Read(FieldReader& r) override;
};
