/*
 * Gives the game one place to send events to and passes them on to the MetricsComp on the same
 * object. OnStart subscribes to four of the ad service's events; Init, which MediationComp calls
 * once the ad platform is up if bUseAutoInit is set, starts the metrics and attribution
 * components. Ad events need Init to have stored the metrics component first, while CustomEvent
 * can find it by itself. AttributionComp takes ad revenue from mediation and passes the install's
 * source to AdsManager.
 */
#include "services/AnalyticsManager.h"

#include <optional>

#include "platform/Attribution.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/World.h"
#include "services/AdsManager.h"
#include "services/MetricsComp.h"

namespace {
Ref<AnalyticsManager> g_instance;
}

AnalyticsManager* AnalyticsManager::Instance() { return g_instance.Get(); }

void AnalyticsManager::Read(FieldReader& r) {
  r.Get("bUseAutoInit", bUseAutoInit);
  r.Get("bSubscribeOnStart", bSubscribeOnStart);
}

void AnalyticsManager::OnCreate() {
  if (AnalyticsManager* other = Instance(); other && other != this) {
    duplicate_ = true;
    Log::Error("Already have Analytics on scene!");
    GetWorld().Destroy(&GetObject());
    return;
  }
  g_instance.Set(this);
  GetWorld().DontDestroyOnLoad(&GetObject());
}

void AnalyticsManager::OnDestroy() {
  if (g_instance.Get() == this) g_instance = nullptr;
}

void AnalyticsManager::OnStart() {
  if (duplicate_ || !bSubscribeOnStart) return;
  AdsManager* ads = GetWorld().FindComponent<AdsManager>();
  if (!ads) return;
  // The ad service outlives no one here: both live on objects that survive every level load.
  auto forward = [](auto send) {
    // The instance is looked up at each event instead of captured, so a handler that outlives the
    // service logs and returns. Metrics() is empty until Init has run, so an ad event before that
    // is logged as an error and dropped.
    return [send](const AdInfo& info) {
      AnalyticsManager* a = Instance();
      if (!a) return Log::Warning("[Quillmoth] Analytics Manager doesn't exist!");
      MetricsComp* m = a->Metrics();
      if (!m) return Log::Error("[Quillmoth] the analytics service has no MetricsComp");
      send(*m, info);
    };
  };
  ads->OnAdAvailable.Subscribe(forward([](MetricsComp& m, const AdInfo& i) { m.VideoAdAvailable(i); }));
  ads->OnAdStarted.Subscribe(forward([](MetricsComp& m, const AdInfo& i) { m.VideoAdStarted(i); }));
  ads->OnAdShown.Subscribe(forward([](MetricsComp& m, const AdInfo& i) { m.VideoAdWatched(i); }));
  ads->OnAdDisplayError.Subscribe([](const AdRecord* ad, const AdError* err, const AdInfo& info) {
    AnalyticsManager* a = Instance();
    if (!a) return Log::Warning("[Quillmoth] Analytics Manager doesn't exist!");
    if (MetricsComp* m = a->Metrics()) m->VideoAdError(ad, err, info.Placement);
  });
}

void AnalyticsManager::Init() {
  if (bInitialized) {
    Log::Error("[Quillmoth] Analytics is trying to initialize for the second time. Check if there is a logic error!");
    return;
  }
  metrics_.Set(GetObject().GetComponent<MetricsComp>());
  if (MetricsComp* m = metrics_.Get()) {
    m->Init();
    Log::Info("[Quillmoth] Analytics (local event log) initialized");
  } else {
    Log::Error("[Quillmoth] Analytics (local event log): no MetricsComp on the analytics service");
  }
  if (AttributionComp* at = GetObject().GetComponent<AttributionComp>()) {
    at->Init();
    Log::Info("[Quillmoth] Attribution (local recorder) initialized");
  } else {
    Log::Error("[Quillmoth] Attribution (local recorder): no AttributionComp on the analytics service");
  }
  // Set even when a component was missing: the errors are logged once, and mediation's automatic
  // start does not call again.
  bInitialized = true;
}

void AnalyticsManager::CustomEvent(const std::string& eventName, const EventParams& parameters, bool bSendEventsBuffer) {
  AnalyticsManager* a = Instance();
  if (!a) {
    Log::Warning("[Quillmoth] Analytics Manager doesn't exist! \"" + eventName + "\" is dropped");
    return;
  }
  // Before Init the stored reference is empty, so an early event finds the component on the object
  // itself.
  MetricsComp* m = a->Metrics() ? a->Metrics() : a->GetObject().GetComponent<MetricsComp>();
  if (!m) {
    Log::Error("[Quillmoth] Analytics (local event log): no MetricsComp; \"" + eventName + "\" is dropped");
    return;
  }
  m->SendCustomEvent(eventName, parameters, bSendEventsBuffer);
}

void AttributionComp::Read(FieldReader& r) {
  r.Get("debug", debug);
  r.Get("devKey", devKey);
  r.Get("appId", appId);
}

void AttributionComp::Init() {
  // A second start would subscribe again and report each payment twice.
  if (started_) return;
  started_ = true;
  Attribution::Init(devKey, appId, debug);
  if (AdsManager* ads = AdsManager::Instance())
    if (MediationComp* m = ads->Mediation())
      m->onRevenuePaid.Subscribe([](AdKind k, const AdRecord& a) {
        if (a.revenue > 0) Attribution::ReportAdRevenue(a.revenue, "USD", AdKindName(k));
      });
}

void AttributionComp::OnFrame() {
  if (!started_) return;
  std::optional<std::string> source;
  // A conversion that carries no source is counted as "Organic"; CleanMediaSource gives the same
  // word to a source with no usable character.
  if (Attribution::TakeConversion(&source)) AdsManager::SetMediaSource(source.value_or("Organic"));
}
