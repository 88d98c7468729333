#pragma once
// The boot level's start-up: opens the saved level once the services are ready.
#include "platform/Object.h"

class IniAnal : public ComponentOf<IniAnal> {
 public:
  static constexpr const char* kTypeName = "IniAnal";
  void OnStart() override;
};
