#pragma once
// The stations a level opens with before any construction site exists: the loader starts them
// at the point of level start-up where the sites start theirs.
#include <vector>

#include "platform/Object.h"

class Building;
class World;

class OpenOnStart : public ComponentOf<OpenOnStart> {
 public:
  static constexpr const char* kTypeName = "OpenOnStart";

  std::vector<Ref<Building>> buildings;

  void Initialize();
  // Starts the buildings of every OpenOnStart in the level, in tree order.
  static void OpenAll(World& world);

  void Read(FieldReader& r) override;
};
