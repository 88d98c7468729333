#pragma once
// The developer test-mode flag, and a developer's callback test bench. Test mode exists only in
// development builds: a release build reads the flag from the level data and keeps it off.
#include "platform/Event.h"
#include "platform/Object.h"

class GodMode : public ComponentOf<GodMode> {
 public:
  static constexpr const char* kTypeName = "GodMode";
#ifdef NDEBUG
  static constexpr bool kAvailable = false;
#else
  static constexpr bool kAvailable = true;
#endif
  static GodMode* instance();
  bool isGodModeActive = false;
  void SetPlayerSpeed() {}
  void OnCreate() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;
};

class Test : public ComponentOf<Test> {
 public:
  static constexpr const char* kTypeName = "Test";
  Event<> myCallback;
  // 0: Left alone; 2: Right, then Left; anything else: Right alone.
  void ChangeWork(int n);
  void Work() { myCallback.Raise(); }
  static void Left();
  static void Right();
};
