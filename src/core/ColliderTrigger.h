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

  static bool IsCharacter(const Object& o) { return HasTag(o, "Player") || HasTag(o, "Worker") || HasTag(o, "Client"); }
  // Whether the object's tag is the given word. Asked for every contact in every step: the length
  // is tested first and the letters, a known number of them, are compared in place.
  template <size_t N>
  static bool HasTag(const Object& o, const char (&tag)[N]) {
    return o.tag.size() == N - 1 && std::memcmp(o.tag.data(), tag, N - 1) == 0;
  }

  void OnTriggerEnter(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void Read(FieldReader& r) override;
};
