#pragma once
// The hired cashier: placed on the counter's work area, it keeps the counter serving while the
// player is elsewhere, and every sale it serves pays `multiplyer` more.
#include "staff/Workers.h"

class WorkerCounter : public ComponentOf<WorkerCounter, Workers> {
 public:
  static constexpr const char* kTypeName = "WorkerCounter";

  Ref<Object> counterWorkPoint;
  int multiplyer = 0;

  // Standing in the level now (bought and shown), so its bonus counts.
  bool Present() const { return IsActiveAndEnabled() && !GetObject().IsDestroying(); }

  // It stands where the level puts it: no waiting point to head for.
  void OnCreate() override { Initialize(); }
  void Read(FieldReader& r) override;
};
