#pragma once
// The tool's sweeper: ring markers left on the ground where the surface was pressed by the
// pointer go away as soon as the tool passes over them.
#include "platform/Object.h"

class RingScript : public ComponentOf<RingScript> {
 public:
  static constexpr const char* kTypeName = "RingScript";

  void OnTriggerStay(Collider* other) override;
};
