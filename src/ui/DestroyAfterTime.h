#pragma once
// An effect holder that removes its own object a while after it starts.
#include "platform/Object.h"

class DestroyAfterTime : public ComponentOf<DestroyAfterTime> {
 public:
  static constexpr const char* kTypeName = "DestroyAfterTime";
  float lifetime = 1;
  void OnStart() override;
  void Read(FieldReader& r) override;
};

// A marker on looping arrows; it has no behaviour of its own.
class ArrowLoop : public ComponentOf<ArrowLoop> {
 public:
  static constexpr const char* kTypeName = "ArrowLoop";
};
