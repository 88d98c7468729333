#pragma once
// The one component that talks to the analytics platform (AnalyticsSink): every custom event of
// the game ends here, the ad service's events become the ad events, and ad revenue and, when
// switched on, ad load latencies are reported.
#include <cstdint>
#include <string>

#include "platform/AdPlatform.h"
#include "platform/Analytics.h"
#include "platform/Object.h"
#include "services/AdInfo.h"

class MediationComp;

class MetricsComp : public ComponentOf<MetricsComp> {
 public:
  static constexpr const char* kTypeName = "MetricsComp";

  bool bSendAdRevenue = false;
  bool bSendLatencyEvents = false;
  bool bLogEventsOnDevice = false;

  void Init();
  bool HasReporter() const { return reporter_; }
  void SendCustomEvent(const std::string& eventName, const EventParams& parameters, bool bSendEventsBuffer);
  void VideoAdAvailable(const AdInfo& info) { SendCustomEvent("video_ads_available", GetAdAttributes(info), false); }
  void VideoAdStarted(const AdInfo& info) { SendCustomEvent("video_ads_started", GetAdAttributes(info), false); }
  void VideoAdWatched(const AdInfo& info) { SendCustomEvent("video_ads_watch", GetAdAttributes(info), false); }
  void VideoAdError(const AdRecord* ad, const AdError* err, const std::string& placement);
  void RateUs(int rateResult) { SendCustomEvent("rate_us", {{"rate_result", rateResult}}, false); }
  void SetAbTestGroup(const std::string& group);
  void OnAdRevenuePaidEvent(AdKind kind, const AdRecord& ad);
  void OnAdLoadResult(AdKind kind, bool loaded, const AdRecord& ad, const AdError& err);

  static EventParams GetAdAttributes(const AdInfo& info);
  // Every latency falls in exactly one bucket: [0, 1 s) "<1", [1, 5 s) "1-5", ... [120, 180 s)
  // "120-180", 180 s and more ">180"; a negative reading counts as "<1".
  static std::string GetLatencyRange(int64_t latencyMillis);

  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  bool reporter_ = false;
  Ref<MediationComp> mediation_;
  uint64_t revenueSub_ = 0, loadSub_ = 0;
};
