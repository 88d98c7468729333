#pragma once
// The one component that talks to the ad-mediation platform (Ads(), src/platform/AdPlatform.h).
// It starts the platform with its key, tags the device with targeting keywords, keeps one
// rewarded ad and one interstitial loaded (reloading after every show, retrying failed loads),
// and turns the platform's notifications, handled here on the game thread, into the few events
// the ad service listens to.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AdPlatform.h"
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/Sequence.h"
#include "services/AdInfo.h"

// The ad settings of the boot level. The key and the identifiers are settings, never logged.
struct AdsCustomSettings {
  bool bUseRewardeds = true;
  bool bUseInters = true;
  bool bUseBanners = true;
  bool bShowMediationDebugger = false;
  std::string SDKKey;
  std::string BannerID, InterstitialID, RewardedID;
  Color BannerBackground{0.13f, 0.15f, 0.2f, 1};
  void Read(FieldReader& r);
};

class MediationComp : public ComponentOf<MediationComp> {
 public:
  static constexpr const char* kTypeName = "MediationComp";
  // How long a close without reward waits for a reward the platform reports late.
  static constexpr double kLateRewardWait = 0.5;
  static constexpr float kLoadRetry = 3.0f;

  std::optional<AdRecord> ShowedInfo;
  const AdsCustomSettings* Settings = nullptr;
  std::string RewardedID = "empty", BannerID = "empty", InterstitialID = "empty";
  bool bShowDebug = false;
  // In the order they were added.
  std::vector<std::pair<std::string, std::string>> Keywords;

  Event<bool> onFinishAdsEvent;
  Event<const AdRecord*, const AdError*, EAdType> onErrorEvent;
  Event<> onInterDismissedEvent;
  Event<> OnBannerInitialized;
  Event<bool> onAdLoadedEvent;
  Event<const std::string&, const AdRecord*, const AdError*> onBannerLoadedEvent;
  Event<const std::string&, const AdRecord&> onBannerRevenueEvent;
  // The platform's revenue and load reports of every kind, for analytics and attribution.
  Event<AdKind, const AdRecord&> onRevenuePaid;
  Event<AdKind, bool, const AdRecord&, const AdError&> onLoadResult;  // loaded or failed
  bool isFirstLoad_inter = true, isFirstLoad_rew = true;

  void Init(const AdsCustomSettings* CustomSettings);
  bool IsReady(bool bIsRewarded) const;
  void ShowRewarded();
  bool ShowInterstitial();
  void ShowBanner(bool bShow, BannerPosition NewPosition);
  void CancelRewardedAd();
  void CancelInterAd();
  bool TryAddKeyword(const std::string& keyword, const std::string& newValue, bool push);
  bool bInitialized() const { return initialized_; }

  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  void Handle(const AdNotice& n);
  void OnPlatformInitialized();
  void PushKeywords();
  void LoadRewarded();
  void LoadInterstitial();
  Sequence RetryLoad(AdKind kind);
  void FinishRewarded(bool earned);

  bool initialized_ = false;
  bool started_ = false;
  // The rewarded ad on screen: its result is reported once, whatever the platform sends.
  bool rewardedShowing_ = false;
  bool rewardedReported_ = true;
  double closedWaitUntil_ = -1;
};
