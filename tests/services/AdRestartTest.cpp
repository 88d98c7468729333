// A run killed while an ad is on screen, and what the analytics log holds after a session with
// a watched, a closed and a failed ad.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "app/GameSetup.h"
#include "characters/Player.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/ChildProcess.h"
#include "platform/LocalAdNetwork.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "services/AdsController.h"
#include "services/AdsManager.h"

namespace {

using nlohmann::json;

std::unique_ptr<Runner> StartIn(const std::string& dir, std::vector<std::string> args = {}) {
  std::vector<std::string> all = {"--headless", "--data", dir};
  all.insert(all.end(), args.begin(), args.end());
  Options o;
  std::string err;
  EXPECT_EQ(ParseOptions(all, &o, &err), 0) << err;
  auto r = std::make_unique<Runner>();
  if (!r->Start(o, &err)) {
    ADD_FAILURE() << err;
    return nullptr;
  }
  return r;
}

// Opens the counter's free-build offer and asks for its ad.
bool AskForFreeCounter(Runner& r) {
  r.RunFor(3);
  auto* site = r.GetWorld().FindPath("Places/Counter/CounterSite")->GetComponent<ConstructionSite>();
  site->RewardState(true);
  GameManager::Instance()->player->GetObject().SetPosition(site->GetObject().Position());
  r.RunFor(0.2);
  if (!Widgets::ClickByName(r.GetWorld(), "Offer/Dialog/Panel/Yes")) return false;
  r.RunFor(0.1);
  return LocalAdNetwork::Active()->Showing();
}

std::vector<json> LogLines(const std::string& file) {
  std::vector<json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) out.push_back(json::parse(line, nullptr, false));
  return out;
}

int CountEvents(const std::vector<json>& lines, const std::string& name, const json& params = json::object()) {
  int n = 0;
  for (const json& e : lines) {
    if (!e.is_object() || e.value("event", "") != name) continue;
    bool match = true;
    for (auto it = params.begin(); it != params.end(); ++it) match = match && e["params"].value(it.key(), json()) == it.value();
    n += match;
  }
  return n;
}

TEST(AdRestartTest, AKillWhileAnAdIsOnScreenPaysNothingTwiceAndTheGameStartsNormally) {
  for (bool paidFirst : {false, true}) {
    TempDir dir;
    ChildProcess child([&] {
      auto r = StartIn(dir.path, {"--pref", "Cash=int:3"});
      if (!r || !AskForFreeCounter(*r)) return false;
      if (paidFirst) {
        // Watched and paid; then the next ad is on screen when the process dies.
        if (!ScriptAdAction(r->GetWorld(), true)) return false;
        r->RunFor(2);  // the next rewarded ad loads meanwhile
        if (Prefs::GetInt("1SellCounter") != 1) return false;
        if (!AdsController::ShowRewardedAd("delivery_guy_x2", [] { GameManager::AddCash(600); }, nullptr)) return false;
        r->RunFor(0.1);
      }
      return LocalAdNetwork::Active()->Showing();
    });
    ASSERT_TRUE(child.Ready()) << paidFirst;
    ASSERT_TRUE(child.Kill());

    auto r = StartIn(dir.path);
    ASSERT_TRUE(r);
    r->RunFor(3);
    EXPECT_EQ(r->GetWorld().LevelIndex(), 1);
    EXPECT_TRUE(r->GetWorld().FindComponent<Loader>()->Loaded());
    EXPECT_FALSE(LocalAdNetwork::Active()->Showing());
    EXPECT_EQ(GameManager::Cash(), 3) << paidFirst;
    EXPECT_EQ(Prefs::GetInt("1SellCounter"), paidFirst ? 1 : 0);
    r->Finish();
    std::vector<json> lines = LogLines(dir / "analytics.jsonl");
    EXPECT_EQ(CountEvents(lines, "place_sold", {{"name", "Counter"}}), paidFirst ? 1 : 0);
    EXPECT_EQ(CountEvents(lines, "video_ads_watch", {{"result", "watched"}}), paidFirst ? 1 : 0);
  }
}

TEST(AdRestartTest, TheLogHoldsTheGamesEventsAndAWatchedAClosedAndAFailedAd) {
  TempDir dir;
  {
    auto r = StartIn(dir.path, {"--pref", "Cash=int:100", "--ad", "display_error=-23", "--ad", "display_errors=1"});
    ASSERT_TRUE(r);
    Log::SetQuiet(true);
    ASSERT_FALSE(AskForFreeCounter(*r));  // the first show fails to display, with no second try
    r->RunFor(1);
    Log::SetQuiet(false);
    ASSERT_TRUE(Widgets::ClickByName(r->GetWorld(), "Offer/Dialog/Panel/Yes"));
    r->RunFor(0.1);
    ASSERT_TRUE(ScriptAdAction(r->GetWorld(), false));  // closed
    r->RunFor(2);
    ASSERT_TRUE(Widgets::ClickByName(r->GetWorld(), "Offer/Dialog/Panel/Yes"));
    r->RunFor(0.1);
    ASSERT_TRUE(ScriptAdAction(r->GetWorld(), true));  // watched: the counter stands
    r->RunFor(1);
    LevelManager::Instance()->StartOver(2);
    r->RunFor(3);
    r->Finish();
  }
  std::vector<json> lines = LogLines(dir / "analytics.jsonl");
  EXPECT_EQ(CountEvents(lines, "started_new_level"), 1);
  EXPECT_EQ(CountEvents(lines, "place_sold", {{"name", "Counter"}}), 1);
  for (const json& e : lines) {
    if (!e.is_object() || !e.contains("event")) continue;
    if (e["event"] == "started_new_level") {
      EXPECT_TRUE(e["params"]["level"].is_number_integer());
      EXPECT_TRUE(e["params"]["time"].is_number());
    }
    if (e["event"] == "place_sold") {
      EXPECT_TRUE(e["params"]["level"].is_number_integer());
    }
  }
  const json rewarded = {{"ad_type", "rewarded"}, {"placement", "InstantConstruction"}};
  json watched = rewarded, closed = rewarded;
  watched["result"] = "watched";
  closed["result"] = "canceled";
  EXPECT_EQ(CountEvents(lines, "video_ads_watch", watched), 1);
  EXPECT_EQ(CountEvents(lines, "video_ads_watch", closed), 2);  // the failed show ends canceled too
  EXPECT_EQ(CountEvents(lines, "video_ads_started", rewarded), 3);
  EXPECT_EQ(CountEvents(lines, "ad_display_error", {{"placement", "InstantConstruction"},
                                                    {"error_code", "FULLSCREEN_AD_ALREADY_SHOWING"}}),
            1);
  EXPECT_GE(CountEvents(lines, "on_ad_loaded", {{"ad_type", "rewarded"}}), 2);
  EXPECT_GE(CountEvents(lines, "on_ad_loaded", {{"ad_type", "banner"}}), 1);
  EXPECT_GE(CountEvents(lines, "ad_revenue", {{"ad_type", "rewarded"}, {"currency", "USD"}}), 2);
}

TEST(AdRestartTest, ALoadThatFailsIsReportedAndTriedAgain) {
  TempDir dir;
  auto r = StartIn(dir.path, {"--ad", "fill_rewarded=0"});
  ASSERT_TRUE(r);
  r->RunFor(10);
  int tries = LocalAdNetwork::Active()->LoadRequests(AdKind::Rewarded);
  EXPECT_GE(tries, 3);  // every 3 s after a 1 s load
  EXPECT_LE(tries, 4);
  r->Finish();
  EXPECT_EQ(CountEvents(LogLines(dir / "analytics.jsonl"), "on_ad_load_fail", {{"ad_type", "rewarded"}}), tries);
}

// Runs the program headless on a fresh data folder with this script; the dump at its end, and
// the lines of its analytics log in `lines`.
json RunScript(const TempDir& tmp, const std::string& script, const std::string& seconds, int cash,
               std::vector<json>* lines) {
  std::ofstream(tmp / "script.jsonl") << script;
  std::string out;
  int status = RunPlankshop({"--headless", "--seconds", seconds, "--data", tmp / "data", "--pref",
                             "Cash=int:" + std::to_string(cash), "--script", tmp / "script.jsonl", "--dump",
                             tmp / "dump.json"},
                            &out);
  EXPECT_EQ(status, 0) << out;
  *lines = LogLines(tmp / "data/analytics.jsonl");
  return ReadJson(tmp / "dump.json");
}

// The whole path through the program: a script walks to a site whose free-build offer is up,
// taps "Watch ad" and answers the ad as the script says.
TEST(AdScriptTest, TheScriptsAnswerToTheOfferBuildsOrNot) {
  for (const char* answer : {"watch", "close"}) {
    TempDir tmp;
    std::vector<json> lines;
    json d = RunScript(tmp,
                       "{\"at\": 2.5, \"goto\": \"CounterSite\"}\n"
                       "{\"at\": 82, \"goto\": \"buyConveyor_PlankSite\"}\n"
                       "{\"at\": 86, \"click\": \"buyConveyor_PlankSite/Offer/Dialog/Panel/Yes\"}\n"
                       "{\"at\": 87, \"ad\": \"" + std::string(answer) + "\"}\n",
                       "90", 5, &lines);
    bool watched = std::string(answer) == "watch";
    EXPECT_EQ(d["prefs"].contains("1SellbuyConveyor_Plank"), watched) << answer;
    EXPECT_EQ(d["cash"], 0) << answer;  // the counter took the 5; the free build took nothing
    EXPECT_EQ(d["ads"]["showing"], "") << answer;
    EXPECT_EQ(CountEvents(lines, "video_ads_watch", {{"placement", "InstantConstruction"},
                                                     {"result", watched ? "watched" : "canceled"}}),
              1)
        << answer;
    EXPECT_EQ(CountEvents(lines, "place_sold", {{"name", "buyConveyor_Plank"}}), watched ? 1 : 0) << answer;
  }
}

// An upgrade entry's ad button in level 1's window: the ad watched to its end buys one level,
// reported with the balance as it was; an ad closed early buys nothing.
TEST(AdScriptTest, AnUpgradesAdButtonWatchedGrantsOneLevelForNothing) {
  for (const char* answer : {"watch", "close"}) {
    TempDir tmp;
    std::vector<json> lines;
    json d = RunScript(tmp,
                       "{\"at\": 2.5, \"goto\": \"UpgradeRoom\"}\n"
                       "{\"at\": 7, \"click\": \"PlayerPage/Speed/Ad\"}\n"
                       "{\"at\": 8, \"ad\": \"" + std::string(answer) + "\"}\n"
                       "{\"at\": 10, \"click\": \"PlayerPage/Speed/Ad\"}\n",
                       "12", 20, &lines);
    bool watched = std::string(answer) == "watch";
    EXPECT_EQ(d["cash"], 20) << answer;
    EXPECT_EQ(d["prefs"].contains("playerSpeedLevel") ? d["prefs"]["playerSpeedLevel"]["value"].get<int>() : 0,
              watched ? 1 : 0)
        << answer;
    // The second press opens the next ad, which is left unanswered: it pays nothing.
    EXPECT_EQ(CountEvents(lines, "upgrade_player_speed", {{"level", 1}, {"current_cash", 20}}), watched ? 1 : 0)
        << answer;
    EXPECT_EQ(CountEvents(lines, "upgrade_player_speed"), watched ? 1 : 0) << answer;
    EXPECT_EQ(CountEvents(lines, "video_ads_watch", {{"placement", "upgrade_player_speed"},
                                                     {"result", watched ? "watched" : "canceled"}}),
              1)
        << answer;
  }
}

}  // namespace
