#pragma once
// The base of every hired worker: a character that walks on its own with a stack of its own,
// heading for level points. The staff speed factor and the delivery workers' capacity are shared
// by every worker of every level and stored under "S_Speed" and "S_inventoryCap".
#include "characters/Character.h"
#include "staff/WorkerJob.h"

class Workers : public ComponentOf<Workers, Character> {
 public:
  static constexpr const char* kTypeName = "Workers";
  static constexpr float kArrive = 0.4f;      // close enough to a work spot
  static constexpr float kArriveWait = 1.2f;  // close enough to the waiting point

  WorkerJob job = WorkerJob::Deliver;
  // Raised by the staff speed upgrade; every worker walks at speed * extraSpeed.
  static inline float extraSpeed = 1;
  Ref<Object> target;
  bool inWork = false;
  float delay = 4;
  bool work = false;
  Ref<Packs> inventory;

  void Load();
  void Save();
  void ChangeCapacity(int count);
  void SetTarget(Object* targ);
  void GoToWait();
  // Straight-line distance on the ground to `target` (a large number without one).
  float DistanceToTarget() const;
  int Carried() const;

  float WalkSpeed() const override { return speed * extraSpeed; }
  Packs* PickupStack(LootType kind) override;

  void OnCreate() override;
  void OnStart() override;
  void Read(FieldReader& r) override;

 protected:
  void ReadWorker(FieldReader& r);
};
