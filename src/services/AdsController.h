#pragma once
// The game's door to advertising: one per playable level. Callers never wait on it: an
// interstitial request has no result, and a rewarded request only grants its bonus when the
// reward action runs, once, after the ad was watched to its reward.
//
// A placement whose rewarded request is under way is locked until that request ends, so a
// button pressed twice asks once; and a reward whose asking object is gone by then (the player
// travelled, the pickup expired) is dropped rather than run on nothing.
#include <functional>
#include <string>

#include "platform/Object.h"
#include "platform/Sequence.h"

class AdsController : public ComponentOf<AdsController> {
 public:
  static constexpr const char* kTypeName = "AdsController";

  static AdsController* instance();
  // Shows the banner at the bottom centre.
  void Init();
  // True when the ad is being shown.
  static bool ShowRewardedAd(const std::string& placement, std::function<void()> rewardAction, Object* objectRef);
  static void ShowInterstitial(const std::string& placement);
  static void AdCheck(bool success, const std::function<void()>& action) {
    if (success && action) action();
  }
  // Whether a rewarded request of this placement is under way.
  static bool Pending(const std::string& placement);
  // The placement asked for last in this run, for tests and the dump.
  static const std::string& LastPlacement();
  // Program start: no request is under way.
  static void Reset();

  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  Sequence WaitForAds();
};
