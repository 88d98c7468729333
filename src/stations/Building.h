#pragma once
// The base of every station that a construction site reveals (conveyor, shelf, counter, harvest
// field, upgrade point). A station does nothing until it has been initialised. A site may
// initialise its building more than once (a bought place completes again at start-up), so every
// station starts itself only on the first call.
#include "platform/Object.h"

class Building : public ComponentOf<Building> {
 public:
  static constexpr const char* kTypeName = "Building";

  virtual void Initialize();
};
