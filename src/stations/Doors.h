#pragma once
// A doorway's trigger volume: swings its door leaf open for whoever walks through.
#include "platform/Object.h"

class Collider;
class Door;

class Doors : public ComponentOf<Doors> {
 public:
  static constexpr const char* kTypeName = "Doors";

  Ref<Door> doors;
  bool openOut = true;

  void OnTriggerStay(Collider* other) override;
  void Read(FieldReader& r) override;
};
