#pragma once
// The boot level's start-up: opens the saved level once the ad service is ready, or after a
// short time-out whatever the ad state, so a device offline at start, or an ad platform that
// never comes up, still reaches the game; ads start working whenever the service is ready.
#include "platform/Object.h"
#include "platform/Sequence.h"

class IniAnal : public ComponentOf<IniAnal> {
 public:
  static constexpr const char* kTypeName = "IniAnal";
  // Seconds of real time the boot waits for the ad service.
  float timeout = 3;
  void OnStart() override;
  void Read(FieldReader& r) override;

 private:
  Sequence InitAn();
};

// The social platform's start-up: unique for the run, reports the app's activation.
class SocialInit : public ComponentOf<SocialInit> {
 public:
  static constexpr const char* kTypeName = "SocialInit";
  static SocialInit* instance();
  void OnCreate() override;
  void OnDestroy() override;
  void InitCallback();
};
