#pragma once
// The developer test-mode flag.
#include "platform/Object.h"

class GodMode : public ComponentOf<GodMode> {
 public:
  static constexpr const char* kTypeName = "GodMode";
  static GodMode* instance();
  bool isGodModeActive = false;
  void SetPlayerSpeed() {}
  void OnCreate() override;
  void Read(FieldReader& r) override;
};
