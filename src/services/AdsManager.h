#pragma once
// The ad service: lives in the boot level for the whole run. It decides what the player sees of
// ads: when the service is ready, whether a rewarded or interstitial request is shown, the
// cooldown between full-screen ads, which callback runs with which result, one second attempt
// after a display error, and a connectivity check after a refused rewarded request.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/AdPlatform.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "services/AdInfo.h"
#include "services/MediationComp.h"

struct Template;

enum class EAdResult { Shown, NotLoaded, OnCooldown, Busy, Error };

class AdsManager : public ComponentOf<AdsManager> {
 public:
  static constexpr const char* kTypeName = "AdsManager";

  bool bInitializeOnStart = true;
  AdsCustomSettings CustomSettings;
  int CooldownBetweenInterstitials = 30;
  bool bUseTermsAndATT = false;
  // The consent panel, with its own canvas and a button named "AcceptTerms".
  const Template* termsPanel = nullptr;
  // The page the connectivity check asks for, and how long it may take.
  std::string connectivityUrl = "https://connectivitycheck.gstatic.com/generate_204";
  float connectivityTimeout = 3;
  bool bHasInternet = true;
  std::optional<AdInfo> CurrentAdInfo;
  float LastInterShown = 0;
  Ref<Object> AdsInstigatorObj;
  std::function<void(bool)> CallbackPending;
  bool bReady = false;

  Event<> OnAdsManagerInitialized;
  Event<const AdInfo&> OnAdAvailable;
  Event<const AdInfo&> OnAdStarted;
  Event<const AdInfo&> OnAdShown;
  Event<const AdRecord*, const AdError*, const AdInfo&> OnAdDisplayError;
  Event<> OnNewRewardedLoaded;

  static AdsManager* Instance();
  static bool Ready();
  static EAdResult ShowRewarded(Object* ObjectRef, std::function<void(bool)> OnFinishAds, const std::string& Placement);
  static EAdResult ShowInter(Object* ObjectRef, std::function<void(bool)> OnAdDismissed, const std::string& Placement);
  static void ToggleBanner(bool bShow, BannerPosition NewPosition);
  // The install's source from the attribution platform, cleaned, as the keyword "media_source".
  static void SetMediaSource(const std::string& source);
  // Letters, digits and "_.-" only, at most 64 characters; "Organic" when nothing is left.
  static std::string CleanMediaSource(const std::string& source);

  MediationComp* Mediation() const { return mediation_.Get(); }
  bool CheckingConnection() const { return check_ != nullptr; }

  void OnCreate() override;
  void OnStart() override;
  void OnFrame() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  struct Check {
    std::thread thread;
    std::atomic<bool> done{false};
    bool ok = false;
    AdInfo info;
  };
  void StartSetup();
  void Setup();
  void AcceptTerms();
  void Subscribe();
  void RestartCooldown();
  void StartConnectivityCheck(const AdInfo& refused);
  void FinishCheck();
  void OnRewardedFinished(bool IsFinished);
  void OnInterDismissed();
  void OnDisplayError(const AdRecord* ad, const AdError* err, EAdType type);
  void BeginRequest(Object* ObjectRef, std::function<void(bool)> callback, const AdInfo& info);
  // Ends the request under way: its state is cleared and the cooldown restarted before the
  // caller's callback runs, so a request made inside that callback meets a free service.
  void EndRequest(bool result, const std::string& availability, bool setAvailability);

  Ref<MediationComp> mediation_;
  Ref<Object> panel_;
  bool duplicate_ = false;
  bool subscribed_ = false;
  int attempts_ = 0;
  std::unique_ptr<Check> check_;
};
