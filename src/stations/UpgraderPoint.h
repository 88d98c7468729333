#pragma once
// A floor zone that opens the upgrade window while the player stands in it.
#include "stations/Building.h"

class Collider;

class UpgraderPoint : public ComponentOf<UpgraderPoint, Building> {
 public:
  static constexpr const char* kTypeName = "UpgraderPoint";

  bool forPlayer = true;
  Ref<Object> spawnWorkers;

  void Initialize() override {}
  void OnTriggerEnter(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;
};
