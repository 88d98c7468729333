/*
 * Forwards game events, ad revenue and ad load results to AnalyticsSink. Init opens the gate for
 * sending and, depending on the switches filled in by Read, hooks two handlers onto the mediation
 * component's events; OnDestroy unhooks them. Named events pass through SendCustomEvent, while
 * revenue and the test group are written as records of their own. Until Init has run, nothing
 * reaches the sink.
 */
#include "services/MetricsComp.h"

#include "platform/Analytics.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "services/AdsManager.h"
#include "services/MediationComp.h"

void MetricsComp::Read(FieldReader& r) {
  r.Get("bSendAdRevenue", bSendAdRevenue);
  r.Get("bSendLatencyEvents", bSendLatencyEvents);
  r.Get("bLogEventsOnDevice", bLogEventsOnDevice);
}

// Sending is enabled before the ads are looked up, so a level without an ad service still reports
// its custom events. The switches are tested once, here: changing them later neither adds nor
// drops a subscription.
void MetricsComp::Init() {
  reporter_ = true;
  AdsManager* ads = AdsManager::Instance();
  MediationComp* m = ads ? ads->Mediation() : nullptr;
  if (!m) return;
  mediation_.Set(m);
  if (bSendAdRevenue) revenueSub_ = m->onRevenuePaid.Subscribe([this](AdKind k, const AdRecord& a) { OnAdRevenuePaidEvent(k, a); });
  if (bSendLatencyEvents)
    loadSub_ = m->onLoadResult.Subscribe(
        [this](AdKind k, bool ok, const AdRecord& a, const AdError& e) { OnAdLoadResult(k, ok, a, e); });
}

// The handlers capture this, so they must be gone before the component is. An id still at 0 marks
// a subscription that Init did not make.
void MetricsComp::OnDestroy() {
  if (MediationComp* m = mediation_.Get()) {
    if (revenueSub_) m->onRevenuePaid.Unsubscribe(revenueSub_);
    if (loadSub_) m->onLoadResult.Unsubscribe(loadSub_);
  }
}

// Parameters that are not a JSON object, such as null, are replaced by an empty object, so the
// event still goes out under its name. The device log at the end does not depend on the reporter
// and also shows events that were not sent.
void MetricsComp::SendCustomEvent(const std::string& eventName, const EventParams& parameters, bool bSendEventsBuffer) {
  EventParams params = parameters.is_object() ? parameters : EventParams::object();
  if (!reporter_) {
    Log::Error("[Quillmoth] the analytics platform has no reporter; \"" + eventName + "\" is not sent");
  } else {
    AnalyticsSink::Event(eventName, params);
    if (bSendEventsBuffer) AnalyticsSink::Flush();
  }
  if (bLogEventsOnDevice) {
    std::string text;
    for (auto it = params.begin(); it != params.end(); ++it)
      text += "\n" + it.key() + ": " + (it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    Log::Info("Event: " + eventName + " and params: " + text);
  }
}

EventParams MetricsComp::GetAdAttributes(const AdInfo& info) {
  const char* type = info.AdType == EAdType::REWARDED ? "rewarded" : info.AdType == EAdType::BANNER ? "banner" : "interstitial";
  return {{"ad_type", type}, {"placement", info.Placement}, {"connection", info.HasInternet ? 1 : 0},
          {"result", info.Availability}};
}

void MetricsComp::VideoAdError(const AdRecord* ad, const AdError* err, const std::string& placement) {
  // A missing error and an empty text both become "NULL", so the event has the same fields in
  // either case.
  auto text = [](const std::string& s) { return s.empty() ? std::string("NULL") : s; };
  SendCustomEvent("ad_display_error",
                  {{"network", ad && !ad->networkName.empty() ? ad->networkName : "unknown"},
                   {"error_message", err ? text(err->message) : "NULL"},
                   {"error_code", err ? AdErrorCode::Name(err->code) : "NULL"},
                   {"ad_load_failure_info", err ? text(err->adLoadFailureInfo) : "NULL"},
                   {"placement", placement}},
                  false);
}

void MetricsComp::SetAbTestGroup(const std::string& group) {
  if (!reporter_) return;
  AnalyticsSink::Record("user_profile", {{"ab_test_group", group}});
  AnalyticsSink::Flush();
}

void MetricsComp::OnAdRevenuePaidEvent(AdKind kind, const AdRecord& ad) {
  // Written as "not greater than zero" so that NaN is dropped along with zero and negative
  // amounts.
  if (!reporter_ || !(ad.revenue > 0)) return;
  AnalyticsSink::Record("ad_revenue", {{"amount", ad.revenue}, {"currency", "USD"}, {"ad_type", AdKindName(kind)}});
}

void MetricsComp::OnAdLoadResult(AdKind kind, bool loaded, const AdRecord& ad, const AdError& err) {
  // A failed load has its timing and test name in the error, a successful one in the ad record.
  int64_t latency = loaded ? ad.latencyMillis : err.latencyMillis;
  const std::string& name = loaded ? ad.testName : err.testName;
  SendCustomEvent(loaded ? "on_ad_loaded" : "on_ad_load_fail",
                  {{"latency", GetLatencyRange(latency)}, {"waterfall_name", name}, {"ad_type", AdKindName(kind)}}, false);
}

std::string MetricsComp::GetLatencyRange(int64_t l) {
  struct Bucket {
    int64_t below;
    const char* name;
  };
  static constexpr Bucket kBuckets[] = {{1000, "<1"},      {5000, "1-5"},     {10000, "5-10"},  {15000, "10-15"},
                                        {20000, "15-20"},  {25000, "20-25"},  {30000, "25-30"}, {40000, "30-40"},
                                        {50000, "40-50"},  {60000, "50-60"},  {90000, "60-90"}, {120000, "90-120"},
                                        {180000, "120-180"}};
  // The bounds ascend and the first one above the reading wins: 12300 ms passes 1000, 5000 and
  // 10000 and stops at 15000, giving "10-15", while exactly 5000 gives "5-10".
  for (const Bucket& b : kBuckets)
    if (l < b.below) return b.name;
  return ">180";
}
