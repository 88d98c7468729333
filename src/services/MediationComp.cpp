/*
 * Drives the ad platform and turns its queued notices into events for AdsManager and analytics.
 * Init stores the settings and starts the platform; the Initialized notice then creates the
 * banner, requests the first ads and sets initialized_, and until that point shows are refused and
 * other notices dropped. OnFrame polls the queue and Handle reacts to each notice, asking for a
 * new full-screen ad after a close, a failed display or, with a delay, a failed load. A rewarded
 * show settles through FinishRewarded, by a reward, a timeout after the close, or a cancel.
 */
#include "services/MediationComp.h"

#include <algorithm>

#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/World.h"
#include "services/AnalyticsManager.h"

void AdsCustomSettings::Read(FieldReader& r) {
  r.Get("bShowMediationDebugger", bShowMediationDebugger);
  r.Get("SDKKey", SDKKey);
  r.Get("BannerID", BannerID);
  r.Get("InterstitialID", InterstitialID);
  r.Get("RewardedID", RewardedID);
  r.Get("BannerBackground", BannerBackground);
}

void MediationComp::Read(FieldReader& r) { r.Get("bShowDebug", bShowDebug); }

void MediationComp::Init(const AdsCustomSettings* CustomSettings) {
  // Only the pointer is kept, so the caller's settings must outlive this component's use of them.
  // Without a key started_ stays false, and an Initialized notice is then ignored.
  Settings = CustomSettings;
  if (!Settings || Settings->SDKKey.empty()) {
    Log::Error("[Quillmoth] Cant init SDK with a null SDK key!");
    return;
  }
  started_ = true;
  AdPlatform& p = Ads();
  p.SetSdkKey(Settings->SDKKey);
  p.Initialize();
  p.SetVerboseLogging(bShowDebug);
  // Neither start-up keyword is pushed alone; the PushKeywords at the end sends both in one list.
  TryAddKeyword("tier", DeviceTier(DeviceInfo::Current()), false);
  std::string version = AppVersion();
  // Drops the dots: "1.4.2" becomes "142".
  version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
  TryAddKeyword("app_version", version, false);
  PushKeywords();
}

// Returns true when the keyword is new or its value changed, and false for a repeat of a non-empty
// value, which also skips the push. Keywords stay in the order they were first added.
bool MediationComp::TryAddKeyword(const std::string& keyword, const std::string& newValue, bool push) {
  auto it = std::find_if(Keywords.begin(), Keywords.end(), [&](const auto& kv) { return kv.first == keyword; });
  if (it == Keywords.end()) Keywords.emplace_back(keyword, newValue);
  else if (it->second.empty() || it->second != newValue) it->second = newValue;
  else return false;
  if (push) PushKeywords();
  return true;
}

void MediationComp::PushKeywords() {
  std::vector<std::string> list;
  for (const auto& [k, v] : Keywords) {
    // Each entry is sent as name and value in one string, such as "media_source:Organic", and the
    // whole list is sent every time.
    list.push_back(k + ":" + v);
    if (bShowDebug) Log::Info("Keyword recorded: " + list.back());
  }
  Ads().SetKeywords({});
  Ads().SetKeywords(list);
}

bool MediationComp::IsReady(bool bIsRewarded) const {
  if (!initialized_) return false;
  return bIsRewarded ? Ads().IsRewardedReady(RewardedID) : Ads().IsInterstitialReady(InterstitialID);
}

void MediationComp::ShowRewarded() {
  if (!IsReady(true)) return;
  // Opens a new settlement: after an earlier show was settled rewardedReported_ is still true, and
  // leaving it so would drop this show's reward.
  rewardedShowing_ = true;
  rewardedReported_ = false;
  closedWaitUntil_ = -1;
  Ads().ShowRewarded(RewardedID);
}

bool MediationComp::ShowInterstitial() {
  if (!IsReady(false)) return false;
  Ads().ShowInterstitial(InterstitialID);
  return true;
}

void MediationComp::ShowBanner(bool bShow, BannerPosition NewPosition) {
  if (!initialized_) return;
  if (bShow) {
    Ads().UpdateBannerPosition(BannerID, NewPosition);
    Ads().ShowBanner(BannerID);
  } else {
    Ads().HideBanner(BannerID);
  }
}

// Reward, timeout and cancel all end here. The state is settled before the event, because its
// handler runs the caller's callback, which may start another show that sets these fields afresh.
void MediationComp::FinishRewarded(bool earned) {
  rewardedShowing_ = false;
  rewardedReported_ = true;
  closedWaitUntil_ = -1;
  ShowedInfo.reset();
  onFinishAdsEvent.Raise(earned);
}

// Cancelling raises the same events as a normal end, so AdsManager needs no separate path to
// release its request.
void MediationComp::CancelRewardedAd() { FinishRewarded(false); }
void MediationComp::CancelInterAd() { onInterDismissedEvent.Raise(); }

void MediationComp::LoadRewarded() {
  // The ID is read from the settings on the first load only. An empty one is logged that once, and
  // RewardedID keeps the value it had.
  if (isFirstLoad_rew && Settings) {
    if (Settings->RewardedID.empty()) Log::Error("[Quillmoth] Rewarded ID in Settings is Empty!");
    else RewardedID = Settings->RewardedID;
    isFirstLoad_rew = false;
  }
  Ads().LoadRewarded(RewardedID);
}

void MediationComp::LoadInterstitial() {
  if (isFirstLoad_inter && Settings) {
    if (Settings->InterstitialID.empty()) Log::Error("[Quillmoth] Interstitial ID in Settings is Empty!");
    else InterstitialID = Settings->InterstitialID;
    isFirstLoad_inter = false;
  }
  Ads().LoadInterstitial(InterstitialID);
}

Sequence MediationComp::RetryLoad(AdKind kind) {
  // A retry that fails posts LoadFailed again and so queues another, without a limit; this pause
  // is what spaces them out.
  co_await Wait(kLoadRetry);
  if (kind == AdKind::Rewarded) LoadRewarded();
  else LoadInterstitial();
}

void MediationComp::OnPlatformInitialized() {
  if (initialized_ || !Settings) return;
  if (Settings->bShowMediationDebugger) Ads().ShowMediationDebugger();
  if (Settings->bUseBanners) {
    if (Settings->BannerID.empty()) Log::Error("[Quillmoth] Banner ID in Settings is Empty!");
    else BannerID = Settings->BannerID;
    Ads().CreateBanner(BannerID, BannerPosition::BottomCenter);
    Ads().SetBannerBackgroundColor(BannerID, Settings->BannerBackground);
    OnBannerInitialized.Raise();
  }
  if (Settings->bUseRewardeds) LoadRewarded();
  if (Settings->bUseInters) LoadInterstitial();
  Log::Info("[Quillmoth] Mediation platform initialized");
  AnalyticsManager* analytics = AnalyticsManager::Instance();
  if (!analytics) Log::Error("[Quillmoth] Error in initializing Analytics! It doesn't exist on Scene!");
  else if (analytics->bUseAutoInit && !analytics->bInitialized) analytics->Init();
  // Set last, so when analytics starts above, its revenue subscription is in place before Handle
  // lets the first revenue notice through.
  initialized_ = true;
}

void MediationComp::OnFrame() {
  AdPlatform& p = Ads();
  p.Update(GetWorld().UnscaledTime());
  AdNotice n;
  // Only what is queued now: a reaction that makes the platform post more waits a frame.
  for (size_t left = p.Pending(); left > 0 && p.Poll(&n); --left) Handle(n);
  // Checked after the queue, so a reward handled in this frame still wins over the deadline. A
  // negative closedWaitUntil_ means no close is being waited on. Unscaled time keeps the wait
  // running when game time is slowed or stopped.
  if (closedWaitUntil_ >= 0 && GetWorld().UnscaledTime() >= closedWaitUntil_ && !rewardedReported_) FinishRewarded(false);
}

void MediationComp::Handle(const AdNotice& n) {
  using T = AdNotice::Type;
  if (n.type == T::Initialized) {
    if (started_) OnPlatformInitialized();
    return;
  }
  if (!initialized_) return;
  if (n.type == T::RevenuePaid) {
    onRevenuePaid.Raise(n.kind, n.ad);
    if (n.kind == AdKind::Banner) {
      if (bShowDebug) Log::Info("OnBannerAdRevenuePaidEvent invoked. " + BannerID + ", " + n.ad.networkName);
      onBannerRevenueEvent.Raise(BannerID, n.ad);
    }
    return;
  }
  if (n.type == T::Loaded || n.type == T::LoadFailed) onLoadResult.Raise(n.kind, n.type == T::Loaded, n.ad, n.error);
  switch (n.kind) {
    case AdKind::Banner:
      if (n.type == T::Loaded) {
        if (bShowDebug) Log::Info("OnBannerAdLoadedEvent invoked. " + BannerID + ", " + n.ad.networkName);
        onBannerLoadedEvent.Raise(BannerID, &n.ad, nullptr);
      } else if (n.type == T::LoadFailed) {
        if (bShowDebug) Log::Info("OnBannerAdLoadFailedEvent invoked. " + BannerID + ", " + n.error.message);
        onBannerLoadedEvent.Raise(BannerID, nullptr, &n.error);
      }
      break;
    case AdKind::Rewarded:
      switch (n.type) {
        case T::Loaded:
          if (bShowDebug) Log::Info("OnRewardedAdLoadedEvent invoked");
          ShowedInfo = n.ad;
          onAdLoadedEvent.Raise(true);
          break;
        case T::LoadFailed:
          if (bShowDebug) Log::Info("OnRewardedAdLoadFailedEvent invoked");
          StartSequence(RetryLoad(AdKind::Rewarded));
          break;
        case T::Displayed:
          if (bShowDebug) Log::Info("OnRewardedAdDisplayedEvent invoked");
          ShowedInfo = n.ad;
          break;
        // When the reward comes first and the close after it, the request ends here and Hidden
        // only loads the next ad.
        case T::RewardReceived:
          if (bShowDebug) Log::Info("OnRewardedAdReceivedRewardEvent invoked");
          // Paid once per show: a second reward, or one for a show already settled, is dropped.
          if (!rewardedReported_) FinishRewarded(true);
          else Log::Warning("[Quillmoth] a reward came for a rewarded ad that was already settled; not paid again");
          break;
        case T::Hidden:
          if (bShowDebug) Log::Info("OnRewardedAdDismissedEvent invoked");
          // Some networks report the reward just after the close: a close without reward waits a
          // moment for it before it counts as closed early.
          if (!rewardedReported_ && closedWaitUntil_ < 0) closedWaitUntil_ = GetWorld().UnscaledTime() + kLateRewardWait;
          rewardedShowing_ = false;
          // Watched or not, the next rewarded ad is asked for.
          LoadRewarded();
          break;
        case T::DisplayFailed:
          if (bShowDebug) Log::Info("OnRewardedAdFailedToDisplayEvent invoked");
          // Cleared before the error is raised: AdsManager may show again from inside that event,
          // and clearing afterwards would wipe the state of the new show.
          rewardedShowing_ = false;
          ShowedInfo.reset();
          onErrorEvent.Raise(&n.ad, &n.error, EAdType::REWARDED);
          LoadRewarded();
          break;
        default: break;
      }
      break;
    case AdKind::Interstitial:
      switch (n.type) {
        case T::Loaded: onAdLoadedEvent.Raise(false); break;
        case T::LoadFailed:
          Log::Warning("OnInterstitialFailedEvent");
          StartSequence(RetryLoad(AdKind::Interstitial));
          break;
        case T::Hidden:
          if (bShowDebug) Log::Info("OnInterstitialDismissedEvent invoked");
          LoadInterstitial();
          onInterDismissedEvent.Raise();
          break;
        case T::DisplayFailed:
          if (bShowDebug) Log::Info("OnInterstitialFailedToDisplayEvent invoked");
          LoadInterstitial();
          onErrorEvent.Raise(&n.ad, &n.error, EAdType::INTER);
          Log::Warning("InterstitialFailedToDisplayEvent");
          break;
        default: break;
      }
      break;
  }
}
