#pragma once
// The waste bin: takes finished goods off the player, one per physics step, and destroys them.
#include "platform/Object.h"

class ColliderTrigger;
class Collider;

class Trasher : public ComponentOf<Trasher> {
 public:
  static constexpr const char* kTypeName = "Trasher";
  Ref<ColliderTrigger> trash;

  void LoadArea(Collider* other);
  void OnCreate() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  uint64_t subscription_ = 0;
};
