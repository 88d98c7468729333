#pragma once
// A door leaf: once swung open by its doorway it swings shut again a second later.
#include "platform/Object.h"

class Door : public ComponentOf<Door> {
 public:
  static constexpr const char* kTypeName = "Door";

  bool opened = false;
  float check = 0;

  void OnFrame() override;
};
