/*
 * Keeps the attribution and social state in process-wide statics and turns calls into analytics
 * records. Attribution depends on order: a source may be set before or after Init, and once Init
 * has run, TakeConversion hands the source over a single time. Revenue reported before Init is
 * dropped without a record.
 */
#include "platform/Attribution.h"

#include "platform/Analytics.h"
#include "platform/Log.h"

namespace {
struct AttributionState {
  bool initialized = false;
  bool delivered = false;
  bool debug = false;
  std::string source;
};
AttributionState& A() {
  static AttributionState s;
  return s;
}
bool g_social = false;
}  // namespace

void Attribution::Init(const std::string& devKey, const std::string& appId, bool debug) {
  AttributionState& a = A();
  if (a.initialized) return;
  a.initialized = true;
  a.delivered = false;
  a.debug = debug;
  // The keys stay here: only whether they were given is recorded.
  AnalyticsSink::Record("attribution_start", {{"keys_set", !devKey.empty() && !appId.empty()}});
  if (debug) Log::Info("attribution: started (local recorder)");
}

bool Attribution::Initialized() { return A().initialized; }

void Attribution::SetInstallSource(const std::string& source) { A().source = source; }

bool Attribution::TakeConversion(std::optional<std::string>* mediaSource) {
  AttributionState& a = A();
  // On false the output is left untouched. A source set after the delivery is not handed out:
  // another delivery takes Reset, which clears the source, and a new Init.
  if (!a.initialized || a.delivered) return false;
  a.delivered = true;
  if (a.source.empty()) mediaSource->reset();
  else *mediaSource = a.source;
  return true;
}

void Attribution::ReportAdRevenue(double amount, const std::string& currency, const std::string& adType) {
  if (!A().initialized) return;
  AnalyticsSink::Record("attribution_ad_revenue", {{"amount", amount}, {"currency", currency}, {"ad_type", adType}});
}

void Attribution::Reset() { A() = AttributionState{}; }

bool Social::IsInitialized() { return g_social; }

void Social::Init(const std::function<void()>& done) {
  // Set before the callback runs, so `done` already sees IsInitialized() return true.
  g_social = true;
  AnalyticsSink::Record("social_init", nullptr);
  if (done) done();
}

void Social::ActivateApp() { AnalyticsSink::Record("social_activate_app", nullptr); }

void Social::Reset() { g_social = false; }
