/*
 * Runs the boot sequence and, independently of it, the start-up of the social platform. InitAn
 * waits for the ad service, starts analytics if nothing has yet, and only then has the
 * LevelManager open the level. SocialInit keeps its first instance across level loads and reports
 * the activation once the platform is initialized.
 */
#include "core/IniAnal.h"

#include "core/LevelManager.h"
#include "platform/Attribution.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/World.h"
#include "services/AdsManager.h"
#include "services/AnalyticsManager.h"

void IniAnal::Read(FieldReader& r) {
  r.Get("timeout", timeout);
  // The negated range also refuses NaN, for which both comparisons are false.
  if (!(timeout >= 0 && timeout <= 30)) r.Fail("timeout", "expected seconds from 0 to 30");
}

void IniAnal::OnStart() { StartSequence(InitAn()); }

Sequence IniAnal::InitAn() {
  World& w = GetWorld();
  const double until = w.UnscaledTime() + timeout;
  co_await WaitUntil([&w, until] {
    // Without an ad manager the wait ends at once instead of running to the time-out.
    return AdsManager::Ready() || !AdsManager::Instance() || w.UnscaledTime() >= until;
  });
  if (AdsManager::Instance() && !AdsManager::Ready())
    Log::Info("[Quillmoth] the ad service is not ready yet; the game opens without it");
  // The game's own events must not wait for the ad platform.
  if (AnalyticsManager* a = AnalyticsManager::Instance(); a && !a->bInitialized) a->Init();
  if (LevelManager* lm = LevelManager::Instance()) lm->StartGame();
}

namespace {
Ref<SocialInit> g_social;
}

SocialInit* SocialInit::instance() { return g_social.Get(); }

void SocialInit::OnCreate() {
  if (SocialInit* other = instance(); other && other != this) {
    GetWorld().Destroy(&GetObject());
    return;
  }
  g_social.Set(this);
  GetWorld().DontDestroyOnLoad(&GetObject());
  if (Social::IsInitialized()) {
    Social::ActivateApp();
    return;
  }
  Social::Init([this] { InitCallback(); });
}

void SocialInit::OnDestroy() {
  // A duplicate that OnCreate destroyed must not clear the handle of the instance that stays.
  if (g_social.Get() == this) g_social = nullptr;
}

void SocialInit::InitCallback() {
  if (Social::IsInitialized()) Social::ActivateApp();
  else Log::Warning("Failed to Initialize the social platform");
}
