/*
 * Turns a placement name and a bonus into calls on AdsManager, and shows the banner once a
 * sequence started in OnStart sees the ad service ready. The locked placements and the last
 * placement live at file level, outside the component, so they outlast a level change until Reset
 * empties them. Rewarded requests do not need a live controller; interstitial ones pass its object
 * when there is one.
 */
#include "services/AdsController.h"

#include <set>

#include "platform/Log.h"
#include "platform/World.h"
#include "services/AdsManager.h"

namespace {
Ref<AdsController> g_instance;
std::string g_last;
std::set<std::string> g_pending;
}  // namespace

AdsController* AdsController::instance() { return g_instance.Get(); }

void AdsController::OnCreate() { g_instance.Set(this); }

void AdsController::OnDestroy() {
  if (g_instance.Get() == this) g_instance = nullptr;
}

void AdsController::OnStart() { StartSequence(WaitForAds()); }

Sequence AdsController::WaitForAds() {
  // Ads may come up long after the level: the banner follows whenever they do.
  co_await WaitUntil([] { return AdsManager::Ready(); });
  Init();
}

void AdsController::Init() { AdsManager::ToggleBanner(true, BannerPosition::BottomCenter); }

bool AdsController::ShowRewardedAd(const std::string& placement, std::function<void()> rewardAction, Object* objectRef) {
  g_last = placement;
  if (g_pending.count(placement)) return false;
  Ref<Object> asker(objectRef);
  // Remembers whether an asker was given: without one the reward runs regardless, while a given
  // one that has died drops it.
  bool hadAsker = objectRef != nullptr;
  auto done = [placement, reward = std::move(rewardAction), asker, hadAsker](bool watched) {
    g_pending.erase(placement);
    if (!watched) return;
    if (hadAsker && !asker) {
      Log::Info("reward of \"" + placement + "\" dropped: what asked for it is gone");
      return;
    }
    if (reward) reward();
  };
  // Locked before the call because done unlocks it: were done to run inside ShowRewarded, a later
  // insert would leave the placement locked.
  g_pending.insert(placement);
  if (AdsManager::ShowRewarded(objectRef, done, placement) == EAdResult::Shown) return true;
  g_pending.erase(placement);
  return false;
}

void AdsController::ShowInterstitial(const std::string& placement) {
  g_last = placement;
  Log::Warning("Show Inter " + placement);
  AdsController* c = instance();
  AdsManager::ShowInter(c ? &c->GetObject() : nullptr, nullptr, placement);
}

bool AdsController::Pending(const std::string& placement) { return g_pending.count(placement) > 0; }

const std::string& AdsController::LastPlacement() { return g_last; }

void AdsController::Reset() {
  g_pending.clear();
  g_last.clear();
}
