#pragma once
// Marks where idle staff stand, beside a cash pile.
#include "platform/Object.h"

class CashPoints;

class WaitPoint : public ComponentOf<WaitPoint> {
 public:
  static constexpr const char* kTypeName = "WaitPoint";
  Ref<CashPoints> cashPoint;
  void Read(FieldReader& r) override;
};
