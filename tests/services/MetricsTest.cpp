// The analytics events component: latency buckets, ad attributes, display errors, revenue and
// the on-device event log; and the mediation component's keywords and device tier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AdPlatform.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/World.h"
#include "services/MediationComp.h"
#include "services/MetricsComp.h"

namespace {

using nlohmann::json;

// Each test gets its own World and component, but the sink is static and outlives them, so the
// constructor clears it to keep one test's events out of the next. Init is left to the test
// because some behaviour before it is checked too. Last() needs at least one event in the sink,
// since back() on an empty container is undefined.
struct Metrics {
  World w;
  MetricsComp* m;
  Metrics() {
    m = w.CreateObject("Analytics")->AddComponent<MetricsComp>();
    AnalyticsSink::ClearRecent();
  }
  const json& Last() { return AnalyticsSink::Recent().back(); }
};

TEST(MetricsTest, EveryLatencyFallsInExactlyOneBucket) {
  struct Case {
    int64_t ms;
    const char* bucket;
  };
  // Input is in milliseconds and labels are in seconds. A lower bound belongs to its bucket and an
  // upper bound to the next one: 999 gives "<1" and 1000 gives "1-5". Negative times join the
  // lowest bucket, and everything from 180000 up shares the open one.
  const Case cases[] = {{-5, "<1"},         {0, "<1"},          {999, "<1"},        {1000, "1-5"},
                        {4999, "1-5"},      {5000, "5-10"},     {5500, "5-10"},     {6000, "5-10"},
                        {9999, "5-10"},     {10000, "10-15"},   {29999, "25-30"},   {30000, "30-40"},
                        {59999, "50-60"},   {60000, "60-90"},   {119999, "90-120"}, {120000, "120-180"},
                        {179999, "120-180"}, {180000, ">180"}, {INT64_MAX, ">180"}};
  for (const Case& c : cases) EXPECT_EQ(MetricsComp::GetLatencyRange(c.ms), c.bucket) << c.ms;
}

TEST(MetricsTest, AdAttributesNameTheKindPlacementConnectionAndResult) {
  // The whole object is compared, so an extra key fails as well. The connection flag must be the
  // number 1, because a JSON true does not equal 1.
  EXPECT_EQ(MetricsComp::GetAdAttributes({"InstantConstruction", EAdType::REWARDED, true, "watched"}),
            (json{{"ad_type", "rewarded"}, {"placement", "InstantConstruction"}, {"connection", 1}, {"result", "watched"}}));
  EXPECT_EQ(MetricsComp::GetAdAttributes({"exit_room", EAdType::INTER, false, "not_available"})["connection"], 0);
  EXPECT_EQ(MetricsComp::GetAdAttributes({"banner", EAdType::BANNER, true, "available"})["ad_type"], "banner");
}

TEST(MetricsTest, ADisplayErrorFillsWhatIsMissing) {
  Metrics t;
  t.m->Init();
  AdRecord ad;
  AdError err;
  err.code = AdErrorCode::kFullscreenAdAlreadyShowing;
  err.message = "busy";
  t.m->VideoAdError(&ad, &err, "exit_room");
  // Nothing was set on the ad record, so its network becomes "unknown" and its load failure info
  // the text "NULL", while the code is sent by name.
  EXPECT_EQ(t.Last()["params"], (json{{"network", "unknown"}, {"error_message", "busy"},
                                      {"error_code", "FULLSCREEN_AD_ALREADY_SHOWING"},
                                      {"ad_load_failure_info", "NULL"}, {"placement", "exit_room"}}));
  // Both pointers may be null: the event is still sent, with placeholders in the missing fields.
  t.m->VideoAdError(nullptr, nullptr, "x");
  EXPECT_EQ(t.Last()["params"]["error_code"], "NULL");
  EXPECT_EQ(t.Last()["params"]["network"], "unknown");
  // A code that has no name is sent as its decimal digits in a string.
  err.code = 777;
  t.m->VideoAdError(&ad, &err, "x");
  EXPECT_EQ(t.Last()["params"]["error_code"], "777");
}

TEST(MetricsTest, RevenueOfZeroIsNotReportedAndBannerRevenueKeepsItsKind) {
  Metrics t;
  t.m->Init();
  AdRecord ad;
  ad.revenue = 0;
  t.m->OnAdRevenuePaidEvent(AdKind::Banner, ad);
  ad.revenue = -1;
  t.m->OnAdRevenuePaidEvent(AdKind::Banner, ad);
  // One check covers both the zero and the negative call, as either would have left a record.
  EXPECT_TRUE(AnalyticsSink::RecentRecords().empty());
  ad.revenue = 0.02;
  t.m->OnAdRevenuePaidEvent(AdKind::Banner, ad);
  ASSERT_EQ(AnalyticsSink::RecentRecords().size(), 1u);
  // Revenue goes to the separate record list and not to the event list, so Last() cannot be used
  // here.
  EXPECT_TRUE(AnalyticsSink::Recent().empty());
  EXPECT_EQ(AnalyticsSink::RecentRecords().back()["event"], "ad_revenue");
  EXPECT_EQ(AnalyticsSink::RecentRecords().back()["params"], (json{{"amount", 0.02}, {"currency", "USD"}, {"ad_type", "banner"}}));
}

TEST(MetricsTest, WithoutAReporterEventsAreDroppedWithAnErrorAndStillLoggedOnDevice) {
  Metrics t;
  t.m->bLogEventsOnDevice = true;
  std::vector<std::string> lines;
  Log::SetQuiet(true);
  Log::SetSink([&](LogLevel, const std::string& l) { lines.push_back(l); });
  // There is no reporter before Init, so this call writes two lines: the error and the on-device
  // copy of the event.
  t.m->SendCustomEvent("tutorial", {{"step_name", "21_buyConveyor_Plank"}}, false);
  EXPECT_TRUE(AnalyticsSink::Recent().empty());
  t.m->Init();
  t.m->SendCustomEvent("tutorial", {{"step_name", "21_buyConveyor_Plank"}}, true);
  // Null parameters reach the sink as an empty object and leave the logged parameter text blank.
  t.m->SendCustomEvent("empty", nullptr, false);
  // The sink holds a reference to the local vector, so it is removed before the first ASSERT can
  // return from the test.
  Log::SetSink(nullptr);
  Log::SetQuiet(false);
  ASSERT_EQ(AnalyticsSink::Recent().size(), 2u);
  EXPECT_EQ(AnalyticsSink::Recent()[1]["params"], json::object());
  // Two lines come from the call before Init and one from each of the two after it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"tutorial\" is not sent"), std::string::npos);
  // A log line is kept to one line: the event's line break is written escaped.
  EXPECT_EQ(lines[1], "Event: tutorial and params: \\nstep_name: 21_buyConveyor_Plank");
  EXPECT_EQ(lines[2], lines[1]);
  EXPECT_EQ(lines[3], "Event: empty and params: ");
}

TEST(MediationTest, TheDeviceTierAndTheKeywords) {
  DeviceInfo phone{true, 6000, 3000, 8, 1080, 2340};
  EXPECT_EQ(DeviceTier(phone), "upper");
  // Only the resolution changes, and that alone moves the phone from upper to lower.
  phone.screenWidth = 720;
  phone.screenHeight = 1600;
  EXPECT_EQ(DeviceTier(phone), "lower");
  // With the first field false the tier is upper, however small the other values are.
  EXPECT_EQ(DeviceTier(DeviceInfo{false, 100, 0, 1, 10, 10}), "upper");
  EXPECT_EQ(DeviceTier(DeviceInfo::Current()), "upper");

  World w;
  auto* m = w.CreateObject("Ads")->AddComponent<MediationComp>();
  EXPECT_TRUE(m->TryAddKeyword("media_source", "Organic", false));
  // An identical pair is refused whatever the last argument is, whereas a new value for a known
  // key replaces the old one in place. Three accepted calls therefore leave two entries.
  EXPECT_FALSE(m->TryAddKeyword("media_source", "Organic", true));
  EXPECT_TRUE(m->TryAddKeyword("media_source", "facebook", false));
  EXPECT_TRUE(m->TryAddKeyword("tier", "upper", false));
  ASSERT_EQ(m->Keywords.size(), 2u);
  EXPECT_EQ(m->Keywords[0], (std::pair<std::string, std::string>{"media_source", "facebook"}));
  EXPECT_FALSE(m->IsReady(true));  // not initialised: nothing is ready
  EXPECT_FALSE(m->ShowInterstitial());
}

TEST(MediationTest, AnEmptyPlatformKeyStartsNothing) {
  World w;
  auto* m = w.CreateObject("Ads")->AddComponent<MediationComp>();
  AdsCustomSettings s;
  std::vector<std::string> lines;
  Log::SetQuiet(true);
  Log::SetSink([&](LogLevel, const std::string& l) { lines.push_back(l); });
  m->Init(&s);
  // Ten ticks of 0.1 give one second of world time, in which a delayed start would show up.
  for (int i = 0; i < 10; ++i) w.Tick(0.1f);
  Log::SetSink(nullptr);
  Log::SetQuiet(false);
  EXPECT_FALSE(m->bInitialized());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[Quillmoth] Cant init SDK with a null SDK key!");
}

}  // namespace
