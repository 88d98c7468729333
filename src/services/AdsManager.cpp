/*
 * Runs one full-screen ad request at a time, from the first check to the caller's callback.
 * OnStart leads to Setup, at once or after the consent button, and Setup starts the mediation
 * component and subscribes to its events. ShowRewarded and ShowInter check that they may run,
 * store the request in CurrentAdInfo and hand the show to mediation; the answer comes back as an
 * event and EndRequest settles it. A set CurrentAdInfo is what marks the service busy. A rewarded
 * request with no ad ready starts a web check on a worker thread, whose result OnFrame picks up.
 */
#include "services/AdsManager.h"

#include <algorithm>
#include <cctype>

#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Web.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "ui/GodMode.h"

namespace {
Ref<AdsManager> g_instance;
constexpr const char* kMissing = "[Quillmoth] Ads Manager doesn't exist!";

// A missing error counts as retryable. The two codes listed rule out a second try: for them
// OnDisplayError cancels the request at once.
bool RetryAllowed(const AdError* err) {
  if (!err) return true;
  return err->code != AdErrorCode::kFullscreenAdAlreadyShowing && err->code != AdErrorCode::kDontKeepActivitiesEnabled;
}
}  // namespace

AdsManager* AdsManager::Instance() { return g_instance.Get(); }

void AdsManager::Read(FieldReader& r) {
  r.Get("bInitializeOnStart", bInitializeOnStart);
  CustomSettings.Read(r);
  r.Get("CooldownBetweenInterstitials", CooldownBetweenInterstitials);
  r.Get("bUseTermsAndATT", bUseTermsAndATT);
  r.Get("termsPanel", termsPanel);
  r.Get("connectivityUrl", connectivityUrl);
  r.Get("connectivityTimeout", connectivityTimeout);
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(connectivityTimeout >= 0.5f && connectivityTimeout <= 10.0f))
    r.Fail("connectivityTimeout", "expected seconds from 0.5 to 10");
  if (CooldownBetweenInterstitials < 0 || CooldownBetweenInterstitials > 3600)
    r.Fail("CooldownBetweenInterstitials", "expected seconds from 0 to 3600");
}

void AdsManager::OnCreate() {
  if (AdsManager* other = Instance(); other && other != this) {
    duplicate_ = true;
    Log::Error("[Quillmoth] Two AdsManagers at the same time!");
    GetWorld().Destroy(&GetObject());
    return;
  }
  g_instance.Set(this);
  GetWorld().DontDestroyOnLoad(&GetObject());
  mediation_.Set(GetObject().GetComponent<MediationComp>());
}

void AdsManager::OnStart() {
  if (duplicate_) return;
  if (!mediation_) mediation_.Set(GetObject().GetComponent<MediationComp>());
  if (bInitializeOnStart) StartSetup();
}

void AdsManager::OnDestroy() {
  // The worker writes into check_, and destroying a joinable std::thread ends the program, so the
  // join must come before the reset. It can hold this call until the web request returns.
  if (check_ && check_->thread.joinable()) check_->thread.join();
  check_.reset();
  if (g_instance.Get() == this) g_instance = nullptr;
}

void AdsManager::StartSetup() {
  if (!bUseTermsAndATT || Prefs::GetInt("UserAcceptTerms") != 0) {
    Setup();
    return;
  }
  if (!termsPanel) {
    Log::Error("[Quillmoth] no terms panel is set for the consent; ads stay off");
    return;
  }
  // The panel brings its own canvas and lives on this object, so it stays up across the level
  // that the boot opens meanwhile.
  Object* panel = GetWorld().Instantiate(*termsPanel, &GetObject());
  panel_.Set(panel);
  Object* accept = nullptr;
  for (Button* b : panel->GetComponentsInChildren<Button>(true))
    if (b->GetObject().name == "AcceptTerms") accept = &b->GetObject();
  if (!accept) {
    Log::Error("[Quillmoth] the terms panel has no button named AcceptTerms; ads stay off");
    return;
  }
  accept->GetComponent<Button>()->AddListener([this] { AcceptTerms(); });
}

void AdsManager::AcceptTerms() {
  if (bReady) return;
  Prefs::SetInt("UserAcceptTerms", 1);
  Prefs::Save();
  if (Object* p = panel_.Get()) p->SetActive(false);
  Setup();
}

void AdsManager::Setup() {
  if (bReady || !mediation_) {
    if (!mediation_) Log::Error("[Quillmoth] the ad service has no MediationComp");
    return;
  }
  GodMode* god = GetObject().GetComponent<GodMode>();
  bool cheat = god && god->isGodModeActive;
  // God mode turns off all three ad kinds, so the platform's start-up creates no banner and loads
  // no ads.
  CustomSettings.bUseRewardeds = CustomSettings.bUseInters = CustomSettings.bUseBanners = !cheat;
  // The player's answer goes to the platform at every start, not only the first: a platform
  // that was never told treats the player as not asked.
  Ads().SetHasUserConsent(Prefs::GetInt("UserAcceptTerms") != 0);
  // The component keeps the pointer to CustomSettings and reads the three flags later, when the
  // platform reports that it has started, so they must be set before this and the settings must
  // stay alive. Init itself raises none of the component's events, so subscribing after it misses
  // nothing.
  mediation_->Init(&CustomSettings);
  Subscribe();
  bReady = true;
  OnAdsManagerInitialized.Raise();
}

void AdsManager::Subscribe() {
  if (subscribed_) return;
  subscribed_ = true;
  MediationComp* m = mediation_.Get();
  m->onFinishAdsEvent.Subscribe([this](bool f) { OnRewardedFinished(f); });
  m->onAdLoadedEvent.Subscribe([this](bool rewarded) {
    if (rewarded) OnNewRewardedLoaded.Raise();
  });
  m->onInterDismissedEvent.Subscribe([this] { OnInterDismissed(); });
  m->onErrorEvent.Subscribe([this](const AdRecord* ad, const AdError* err, EAdType t) { OnDisplayError(ad, err, t); });
  m->onBannerLoadedEvent.Subscribe([this](const std::string&, const AdRecord* ad, const AdError*) {
    AdInfo info{"banner", EAdType::BANNER, bHasInternet, ad ? "available" : "not_available"};
    OnAdAvailable.Raise(info);
    if (ad) OnAdStarted.Raise(info);
  });
  // Banner revenue is revenue, not a watched ad: the analytics component reports it under the
  // banner's own kind from the platform's revenue report.
}

// bReady only says that Setup ran; the platform answers later, so the mediation component is asked
// as well.
bool AdsManager::Ready() {
  AdsManager* a = Instance();
  return a && a->bReady && a->mediation_ && a->mediation_->bInitialized();
}

void AdsManager::RestartCooldown() {
  // With a cooldown below 1 the time is left as it was. Both full-screen kinds come through here,
  // so a finished rewarded ad also delays the next interstitial.
  if (CooldownBetweenInterstitials >= 1) LastInterShown = static_cast<float>(GetWorld().Time());
}

EAdResult AdsManager::ShowRewarded(Object* ObjectRef, std::function<void(bool)> OnFinishAds, const std::string& Placement) {
  AdsManager* a = Instance();
  if (!a) {
    Log::Warning(kMissing);
    return EAdResult::Error;
  }
  if (a->CurrentAdInfo) return EAdResult::Busy;  // one full-screen ad at a time
  if (!a->mediation_ || !a->mediation_->IsReady(true)) {
    a->StartConnectivityCheck(AdInfo{Placement, EAdType::REWARDED, a->bHasInternet, "not_available"});
    return EAdResult::NotLoaded;
  }
  // The request is recorded before the show, since OnRewardedFinished ignores an event that finds
  // CurrentAdInfo empty.
  a->BeginRequest(ObjectRef, std::move(OnFinishAds), AdInfo{Placement, EAdType::REWARDED, true, "available"});
  a->mediation_->ShowRewarded();
  return EAdResult::Shown;
}

EAdResult AdsManager::ShowInter(Object* ObjectRef, std::function<void(bool)> OnAdDismissed, const std::string& Placement) {
  AdsManager* a = Instance();
  if (!a) {
    Log::Warning(kMissing);
    return EAdResult::Error;
  }
  if (a->CurrentAdInfo) return EAdResult::Busy;
  double now = a->GetWorld().Time();
  // The limit itself still counts as cooldown: with 30 seconds and a last ad at 100, a request at
  // 130 is refused and one at 131 goes on. LastInterShown starts at 0, so requests in the first 30
  // seconds of the world's clock are refused too.
  if (now - a->LastInterShown <= a->CooldownBetweenInterstitials) return EAdResult::OnCooldown;
  if (!a->mediation_ || !a->mediation_->IsReady(false)) return EAdResult::NotLoaded;
  a->BeginRequest(ObjectRef, std::move(OnAdDismissed), AdInfo{Placement, EAdType::INTER, true, "available"});
  a->mediation_->ShowInterstitial();
  return EAdResult::Shown;
}

void AdsManager::ToggleBanner(bool bShow, BannerPosition NewPosition) {
  AdsManager* a = Instance();
  if (!a) {
    Log::Warning(kMissing);
    return;
  }
  if (!a->mediation_) return;
  a->mediation_->ShowBanner(bShow, bShow ? NewPosition : BannerPosition::BottomCenter);
}

std::string AdsManager::CleanMediaSource(const std::string& source) {
  std::string out;
  for (char c : source) {
    if (out.size() >= 64) break;
    // The cast matters: std::isalnum is undefined for a negative char, which a UTF-8 byte can be.
    // For example "my ads:1" becomes "myads1".
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-') out += c;
  }
  return out.empty() ? "Organic" : out;
}

void AdsManager::SetMediaSource(const std::string& source) {
  AdsManager* a = Instance();
  if (!a || !a->mediation_) return;
  a->mediation_->TryAddKeyword("media_source", CleanMediaSource(source), true);
}

void AdsManager::BeginRequest(Object* ObjectRef, std::function<void(bool)> callback, const AdInfo& info) {
  AdsInstigatorObj.Set(ObjectRef);
  CallbackPending = std::move(callback);
  CurrentAdInfo = info;
  attempts_ = 0;
  OnAdAvailable.Raise(*CurrentAdInfo);
  OnAdStarted.Raise(*CurrentAdInfo);
}

void AdsManager::EndRequest(bool result, const std::string& availability, bool setAvailability) {
  if (!CurrentAdInfo) return;  // nothing of ours was on screen
  AdInfo info = *CurrentAdInfo;
  if (setAvailability) info.Availability = availability;
  // Moved to a local because a listener or the callback may begin a new request, which fills
  // CallbackPending again.
  std::function<void(bool)> callback = std::move(CallbackPending);
  CallbackPending = nullptr;
  AdsInstigatorObj = nullptr;
  CurrentAdInfo.reset();
  RestartCooldown();
  OnAdShown.Raise(info);
  if (callback) callback(result);
}

void AdsManager::OnRewardedFinished(bool IsFinished) {
  if (!CurrentAdInfo || CurrentAdInfo->AdType != EAdType::REWARDED) return;
  EndRequest(IsFinished, IsFinished ? "watched" : "canceled", true);
}

void AdsManager::OnInterDismissed() {
  if (!CurrentAdInfo || CurrentAdInfo->AdType != EAdType::INTER) return;
  EndRequest(true, "", false);
}

void AdsManager::OnDisplayError(const AdRecord* ad, const AdError* err, EAdType type) {
  bool ours = CurrentAdInfo && CurrentAdInfo->AdType == type;
  AdInfo info = ours ? *CurrentAdInfo : AdInfo{"unknown", type, true, "available"};
  OnAdDisplayError.Raise(ad, err, info);
  if (!ours) return;
  bool rewarded = type == EAdType::REWARDED;
  // One second attempt per request: a platform that fails every show must not loop.
  if (RetryAllowed(err) && attempts_ < 1 && mediation_->IsReady(rewarded)) {
    // attempts_ goes from 0 to 1 here and BeginRequest sets it back to 0, so a second error for
    // the same request falls through to the cancel below.
    ++attempts_;
    CurrentAdInfo->Availability = "waited";
    OnAdAvailable.Raise(*CurrentAdInfo);
    if (rewarded) mediation_->ShowRewarded();
    else mediation_->ShowInterstitial();
    return;
  }
  // Cancelling comes back as the mediation event that OnRewardedFinished or OnInterDismissed
  // handles, and that is what ends the request.
  if (rewarded) mediation_->CancelRewardedAd();
  else mediation_->CancelInterAd();
}

void AdsManager::StartConnectivityCheck(const AdInfo& refused) {
  if (check_) return;  // one check at a time
  check_ = std::make_unique<Check>();
  check_->info = refused;
  Check* c = check_.get();
  std::string url = connectivityUrl;
  double timeout = std::clamp(static_cast<double>(connectivityTimeout), 0.5, 10.0);
  // The worker gets copies of the address and timeout and a pointer to the heap-held Check, which
  // is freed only after a join. ok is written before the atomic done, so whoever sees done true
  // may read ok.
  c->thread = std::thread([c, url, timeout] {
    c->ok = Web::Get(url, timeout).ok;
    c->done.store(true);
  });
}

void AdsManager::FinishCheck() {
  check_->thread.join();
  bool ok = check_->ok;
  AdInfo info = check_->info;
  // Cleared before the event, so a listener whose rewarded request is refused again can start a
  // new check.
  check_.reset();
  if (!ok) Log::Warning("[Quillmoth] Some problem with connection.");
  info.HasInternet = ok;
  info.Availability = "not_available";
  OnAdAvailable.Raise(info);
  bHasInternet = ok;
}

void AdsManager::OnFrame() {
  if (check_ && check_->done.load()) FinishCheck();
}
