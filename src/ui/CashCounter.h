#pragma once
// A label that shows a cash amount.
#include "platform/Object.h"

class Text;

class CashCounter : public ComponentOf<CashCounter> {
 public:
  static constexpr const char* kTypeName = "CashCounter";
  Ref<Text> counter;
  // The label shows `cash` in plain decimal digits.
  void CounterUpdate(int cash);
  void Read(FieldReader& r) override;
};
