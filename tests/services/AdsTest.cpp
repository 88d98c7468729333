// The ad path end to end on the real levels: the boot and its time-out, the banner, rewarded and
// interstitial ads on the local ad network (watched, closed, not loaded, failing to display),
// the cooldown, the facade's locks, and what reaches the analytics log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "GameHarness.h"
#include "app/GameSetup.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/AdPlatform.h"
#include "platform/Analytics.h"
#include "platform/LocalAdNetwork.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "services/AdsController.h"
#include "services/AdsManager.h"
#include "services/AnalyticsManager.h"
#include "ui/CanvasManager.h"
#include "ui/GodMode.h"

namespace {

using nlohmann::json;

// Looks the network up on every call instead of keeping a reference, so a test that restarts the
// game reads the counters of the network active by then. A run must have been started first, since
// the result is dereferenced directly.
LocalAdNetwork& Net() { return *LocalAdNetwork::Active(); }

// Events of this name in the recent analytics, optionally matching parameters.
std::vector<json> Events(const std::string& name, const json& params = json::object()) {
  // The parameters are a subset test: an event matches when it has every pair given, whatever else
  // it carries. Asking for result "watched" therefore also finds events that have a placement and
  // an ad type. Counts run from the last ClearRecent.
  std::vector<json> out;
  for (const json& e : AnalyticsSink::Recent()) {
    if (!e.contains("event") || e["event"] != name) continue;
    bool match = true;
    // The contains test has to come before the lookup, because indexing a const json object with a
    // key it lacks is undefined. Once match is false, the && skips the remaining lookups.
    for (auto it = params.begin(); it != params.end(); ++it)
      match = match && e["params"].contains(it.key()) && e["params"][it.key()] == it.value();
    if (match) out.push_back(e);
  }
  return out;
}

// Each run reads only its own events.
GameRun& Fresh(GameRun& g) {
  // Clearing comes before Start so that events sent during the boot still count. Returning the
  // same run lets both steps fit in one assertion.
  AnalyticsSink::ClearRecent();
  return g;
}

bool WidgetShown(World& w, const std::string& name) {
  // The first widget with the name decides. A name that is not found counts as not shown, so a
  // false result covers both a hidden widget and one that does not exist.
  for (const auto& i : Widgets::Collect(w))
    if (i.name == name) return i.shown;
  return false;
}

// Level 1 with its services up and its first site (the counter) offering a free build.
struct Offer : GameRun {
  ConstructionSite* site = nullptr;
  bool Open(const std::vector<std::string>& args) {
    AnalyticsSink::ClearRecent();
    if (!Start(args)) return false;
    // Three seconds take the game through the boot into level 1; the site looked up next exists
    // only there.
    Run(3);
    site = world().FindPath("Places/Counter/CounterSite")->GetComponent<ConstructionSite>();
    // Cleared a second time, so that the tests count only what the offer itself causes and not
    // what the boot and the level load sent.
    AnalyticsSink::ClearRecent();
    // The site is switched to its free-build offer before the player is put on it, and the 0.2 s
    // that follow let the game notice the player and open the dialog. Open reports whether the
    // dialog is really up.
    site->RewardState(true);
    Object* player = &GameManager::Instance()->player->GetObject();
    player->SetPosition(site->GetObject().Position());
    Run(0.2);
    return site->canvasUI && site->canvasUI->ActiveInHierarchy();
  }
  bool Sold() { return Prefs::GetInt("1SellCounter") == 1; }
  bool ClickYes() { return Widgets::ClickByName(world(), "Offer/Dialog/Panel/Yes"); }
};

TEST(InstantBuildTest, AWatchedAdBuildsTheSiteOnceWithoutTakingCash) {
  Offer o;
  ASSERT_TRUE(o.Open({"--pref", "Cash=int:3"}));
  EXPECT_TRUE(o.site->rewardBuy->ActiveSelf());
  EXPECT_FALSE(o.site->moneyBuy->ActiveSelf());
  ASSERT_TRUE(o.ClickYes());
  o.Run(0.1);
  ASSERT_TRUE(Net().Showing());
  EXPECT_EQ(Net().ShowingKind(), AdKind::Rewarded);
  EXPECT_TRUE(WidgetShown(o.world(), "AdOverlay"));
  // A refused click passes at once. If the click is accepted, the number of rewarded shows must
  // still be 1, so a press through the overlay may not start a second ad.
  EXPECT_FALSE(o.ClickYes() && Net().Shows(AdKind::Rewarded) > 1);  // the dialog is under the ad
  ASSERT_TRUE(ScriptAdAction(o.world(), true));
  o.Run(1);
  EXPECT_TRUE(o.Sold());
  EXPECT_EQ(GameManager::Cash(), 3);
  EXPECT_EQ(Prefs::GetInt("1SellCounter"), 1);
  EXPECT_FALSE(o.site->canvasUI->ActiveInHierarchy());
  EXPECT_FALSE(WidgetShown(o.world(), "AdOverlay"));
  // The ad is gone, so there is nothing left to answer. A second answer must be turned down, or
  // the reward could be asked for twice.
  EXPECT_FALSE(ScriptAdAction(o.world(), true));
  o.Run(5);
  EXPECT_EQ(Events("place_sold", {{"name", "Counter"}}).size(), 1u);
  auto watched = Events("video_ads_watch", {{"placement", "InstantConstruction"}});
  ASSERT_EQ(watched.size(), 1u);
  // Compares the whole parameter object, unlike the subset match in Events, so an added or missing
  // parameter fails here.
  EXPECT_EQ(watched[0]["params"], (json{{"ad_type", "rewarded"}, {"placement", "InstantConstruction"},
                                        {"connection", 1}, {"result", "watched"}}));
  EXPECT_EQ(Events("video_ads_started", {{"placement", "InstantConstruction"}}).size(), 1u);
  // The counter's own "buy_" interstitial, asked for inside the reward, met the cooldown.
  EXPECT_EQ(AdsController::LastPlacement(), "buy_Counter");
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 0);
  EXPECT_FALSE(AdsManager::Instance()->CurrentAdInfo.has_value());
}

TEST(InstantBuildTest, AClosedAdBuildsNothingAndTheNextAdLoads) {
  Offer o;
  ASSERT_TRUE(o.Open({"--pref", "Cash=int:3"}));
  // Taken before the click as a baseline: loads made during the boot are already in it, and only a
  // load asked for after the close can raise the count.
  int loads = Net().LoadRequests(AdKind::Rewarded);
  ASSERT_TRUE(o.ClickYes());
  o.Run(0.1);
  ASSERT_TRUE(Net().Showing());
  // A placement stays pending from the request until its ad ends. The check after the close shows
  // that the lock is released even when nothing was paid, without which the second press below
  // would be refused.
  EXPECT_TRUE(AdsController::Pending("InstantConstruction"));
  ASSERT_TRUE(ScriptAdAction(o.world(), false));
  o.Run(2);
  EXPECT_FALSE(o.Sold());
  EXPECT_EQ(GameManager::Cash(), 3);
  EXPECT_TRUE(o.site->canvasUI->ActiveInHierarchy());  // the dialog stays up
  EXPECT_FALSE(AdsController::Pending("InstantConstruction"));
  EXPECT_EQ(Events("video_ads_watch", {{"result", "canceled"}}).size(), 1u);
  EXPECT_GT(Net().LoadRequests(AdKind::Rewarded), loads);
  EXPECT_TRUE(AdsManager::Instance()->Mediation()->IsReady(true));
  // Asked again, the new ad shows and this time pays.
  ASSERT_TRUE(o.ClickYes());
  o.Run(0.1);
  ASSERT_TRUE(ScriptAdAction(o.world(), true));
  o.Run(1);
  EXPECT_TRUE(o.Sold());
}

TEST(InstantBuildTest, WithNoAdLoadedNothingHappensAndARequestAfterTheLoadShowsIt) {
  Offer o;
  // At the click only 3.2 s have been played, far less than the 20 s a load takes, so no rewarded
  // ad can be ready.
  ASSERT_TRUE(o.Open({"--pref", "Cash=int:3", "--ad", "load_delay=20"}));
  // Both settings must be in place before the click, which starts the check. Pointing it at the
  // local machine keeps the result independent of the network the test runs on.
  AdsManager::Instance()->connectivityUrl = "http://127.0.0.1:9/";
  AdsManager::Instance()->connectivityTimeout = 1;
  Log::SetQuiet(true);
  ASSERT_TRUE(o.ClickYes());
  o.Run(0.1);
  EXPECT_FALSE(Net().Showing());
  EXPECT_FALSE(AdsController::Pending("InstantConstruction"));
  EXPECT_TRUE(AdsManager::Instance()->CheckingConnection());
  // The check runs on a thread of its own, in real time; the game goes on meanwhile.
  for (int i = 0; i < 500 && AdsManager::Instance()->CheckingConnection(); ++i) {
    // Each turn waits 10 ms of real time and plays 0.02 s. The 500 turns allow at least 5 s for
    // the thread but play at most 10 s, so the game is at 13.3 s at the latest and the 20 s load
    // is still unfinished when the checks below run.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    o.Run(0.02);
  }
  EXPECT_FALSE(AdsManager::Instance()->CheckingConnection());
  Log::SetQuiet(false);
  EXPECT_FALSE(AdsManager::Instance()->bHasInternet);
  EXPECT_EQ(Events("video_ads_available", {{"placement", "InstantConstruction"}, {"result", "not_available"},
                                           {"connection", 0}}).size(),
            1u);
  EXPECT_FALSE(o.Sold());
  // The game has played at least 23.3 s after this, which is past the load delay of any request
  // made before the first click.
  o.Run(20);
  ASSERT_TRUE(o.ClickYes());
  o.Run(0.1);
  EXPECT_TRUE(Net().Showing());
  ASSERT_TRUE(ScriptAdAction(o.world(), true));
  o.Run(1);
  EXPECT_TRUE(o.Sold());
}

TEST(InterstitialTest, TwoRequestsTenSecondsApartShowOneAd) {
  GameRun g;
  // The network answers each ad by itself one second after it appears, so the 2 s runs below are
  // enough for an ad to open and close without a scripted action.
  ASSERT_TRUE(Fresh(g).Start({"--ad", "answer=watch", "--ad", "answer_after=1"}));
  g.Run(10);
  AdsController::ShowInterstitial("exit_room");
  g.Run(0.1);
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 0);  // the first 30 s of play hold ads back
  // Requests fall at about 10, 31, 41 and 68 s of play. The first is inside the opening 30 s, the
  // second shows, the third comes ten seconds after it and is held back, and the fourth is some 37
  // s after the shown one and passes.
  g.Run(21);
  AdsController::ShowInterstitial("exit_room");
  g.Run(2);
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 1);
  EXPECT_FALSE(Net().Showing());
  g.Run(8);
  AdsController::ShowInterstitial("exit_room");
  g.Run(2);
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 1);
  g.Run(25);
  AdsController::ShowInterstitial("exit_room_Wood");
  g.Run(2);
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 2);
  EXPECT_EQ(Events("video_ads_watch", {{"ad_type", "interstitial"}}).size(), 2u);
}

// A rewarded request whose reward asks for an interstitial, as the instant build's completion
// does: the request's state is already cleared when the reward runs.
struct RewardThenInter : GameRun {
  int rewards = 0;
  // Returns void because the fatal assertion inside needs that. The reward captures this, so the
  // run object has to outlive the ad.
  void Ask() {
    ASSERT_TRUE(AdsController::ShowRewardedAd("delivery_guy_x2", [this] {
      ++rewards;
      AdsController::ShowInterstitial("buy_Shelf");
    }, nullptr));
  }
};

TEST(InterstitialTest, OneAskedForInsideARewardMeetsTheCooldownOrShowsOnceWithoutIt) {
  // By 40 s the opening hold is over, since the test above gets an interstitial at about 31 s.
  // What holds this one back with a cooldown of 30 is the rewarded ad just watched; with 0 it
  // shows right after the reward.
  for (int cooldown : {30, 0}) {
    RewardThenInter r;
    ASSERT_TRUE(Fresh(r).Start({"--ad", "answer=watch", "--ad", "answer_after=0.5", "--ad", "rewarded_seconds=0.2"}));
    r.Run(40);
    AdsManager::Instance()->CooldownBetweenInterstitials = cooldown;
    r.Ask();
    // Leaves room for two ads in a row, each answered half a second after it appears.
    r.Run(3);
    EXPECT_EQ(r.rewards, 1) << cooldown;
    EXPECT_EQ(Net().Shows(AdKind::Interstitial), cooldown ? 0 : 1) << cooldown;
    EXPECT_FALSE(Net().Showing());
    EXPECT_FALSE(AdsManager::Instance()->CurrentAdInfo.has_value());
    // The service is free again: the next rewarded request shows and pays.
    r.Ask();
    r.Run(3);
    EXPECT_EQ(r.rewards, 2) << cooldown;
  }
}

TEST(InterstitialTest, LeavingTheUpgradeRoomAsksForOne) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start({"--ad", "answer=watch"}));
  // Gets past the 30 s in which no interstitial shows, so that the exit below produces an ad and
  // not only a request.
  g.Run(35);
  Object* player = &GameManager::Instance()->player->GetObject();
  // The player has to be inside for some frames before being moved out, since it is leaving the
  // room that asks for the ad.
  player->SetPosition(g.world().FindPath("UpgradeRoom")->Position());
  g.Run(0.5);
  player->SetPosition({0, 0, 0});
  g.Run(0.5);
  EXPECT_EQ(AdsController::LastPlacement(), "exit_room");
  EXPECT_EQ(Net().Shows(AdKind::Interstitial), 1);
  EXPECT_EQ(Events("video_ads_started", {{"placement", "exit_room"}, {"ad_type", "interstitial"}}).size(), 1u);
}

TEST(FacadeTest, APendingPlacementIsLockedAndARewardForAGoneObjectIsDropped) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start());
  g.Run(3);
  Object* pickup = g.world().CreateObject("Pickup");
  int paid = 0;
  // The pickup is passed as the owner of the reward. The second call with the same placement is
  // refused while the first is pending, and its callback must not run either: paid counts both.
  ASSERT_TRUE(AdsController::ShowRewardedAd("DoubleCash", [&] { ++paid; }, pickup));
  EXPECT_FALSE(AdsController::ShowRewardedAd("DoubleCash", [&] { ++paid; }, pickup));
  // Another full-screen request while the ad is up is refused outright.
  EXPECT_EQ(AdsManager::ShowInter(nullptr, nullptr, "exit_room"), EAdResult::Busy);
  // These two calls go to the manager directly with other placements, so the refusal comes from
  // the ad on screen and not from the facade's lock on "DoubleCash".
  EXPECT_EQ(AdsManager::ShowRewarded(nullptr, [&](bool) { ++paid; }, "Open Second Map"), EAdResult::Busy);
  // Destroyed while the ad is still up, with a short run before the answer so that the object is
  // really gone when the reward arrives. The log still says "watched", because the ad was seen
  // even though nobody is left to pay.
  g.world().Destroy(pickup);
  g.Run(0.1);
  ASSERT_TRUE(ScriptAdAction(g.world(), true));
  g.Run(1);
  EXPECT_EQ(paid, 0);
  EXPECT_FALSE(AdsController::Pending("DoubleCash"));
  EXPECT_EQ(Events("video_ads_watch", {{"placement", "DoubleCash"}, {"result", "watched"}}).size(), 1u);
}

TEST(FacadeTest, ALateRewardStillPaysOnce) {
  GameRun g;
  // The network reports the reward only after the ad has closed. A close alone must therefore not
  // be settled as canceled at once, or this reward would be lost or the ad logged twice.
  ASSERT_TRUE(Fresh(g).Start({"--ad", "late_reward=true"}));
  g.Run(3);
  int paid = 0;
  ASSERT_TRUE(AdsController::ShowRewardedAd("upgrade_Speed", [&] { ++paid; }, nullptr));
  g.Run(0.1);
  ASSERT_TRUE(ScriptAdAction(g.world(), true));
  g.Run(2);
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(Events("video_ads_watch", {{"result", "watched"}}).size(), 1u);
  EXPECT_EQ(Events("video_ads_watch", {{"result", "canceled"}}).size(), 0u);
}

// A platform that does what the test says, to send what the local network never would.
class ScriptedPlatform final : public NullAdPlatform {
 public:
  // Fills in only the type and the kind and leaves the rest of the notice at its defaults. The
  // kind is fixed because the test sends notices for rewarded ads alone.
  void Send(AdNotice::Type t) {
    AdNotice n;
    n.type = t;
    n.kind = AdKind::Rewarded;
    Post(n);
  }
  int shows = 0, loads = 0;
  // Saying it is initialized and ready at all times lets a request go straight to ShowRewarded.
  // The load and show calls only count; every notice comes from Send.
  bool IsInitialized() const override { return true; }
  void LoadRewarded(const std::string&) override { ++loads; }
  bool IsRewardedReady(const std::string&) const override { return true; }
  void ShowRewarded(const std::string&) override { ++shows; }
};

TEST(FacadeTest, ARewardReportedTwiceOrAfterTheCloseIsPaidOnceAndTheAdIsReloaded) {
  using T = AdNotice::Type;
  struct Case {
    const char* what;
    std::vector<T> notices;
    int paid;
  };
  // In the third case three rewards arrive for one ad, two before the close and one after it, and
  // still a single payment is expected.
  const Case cases[] = {
      {"reward, close", {T::Displayed, T::RewardReceived, T::Hidden}, 1},
      {"close, then reward", {T::Displayed, T::Hidden, T::RewardReceived}, 1},
      {"reward twice", {T::Displayed, T::RewardReceived, T::RewardReceived, T::Hidden, T::RewardReceived}, 1},
      {"closed early", {T::Displayed, T::Hidden}, 0},
  };
  for (const Case& c : cases) {
    GameRun g;
    ASSERT_TRUE(Fresh(g).Start());
    g.Run(3);
    // The raw pointer is taken before ownership moves to SetAdPlatform and stays usable while this
    // platform is installed. The swap happens after 3 s, when the service has already started on
    // the local network.
    auto owned = std::make_unique<ScriptedPlatform>();
    ScriptedPlatform* p = owned.get();
    SetAdPlatform(std::move(owned));
    int paid = 0;
    Log::SetQuiet(true);
    ASSERT_TRUE(AdsController::ShowRewardedAd("InstantConstruction", [&] { ++paid; }, nullptr)) << c.what;
    EXPECT_EQ(p->shows, 1);
    // No game time passes between the notices, so a close followed by a reward reaches the service
    // with no frame in between.
    for (T t : c.notices) p->Send(t);
    g.Run(1);
    Log::SetQuiet(false);
    EXPECT_EQ(paid, c.paid) << c.what;
    EXPECT_GE(p->loads, 1) << c.what;  // watched or not, the next one is asked for
    EXPECT_FALSE(AdsController::Pending("InstantConstruction")) << c.what;
  }
}

TEST(DisplayErrorTest, OneSecondAttemptUnlessTheCodeForbidsIt) {
  // times is how many shows fail, with -1 for all of them. shows counts ads that really appeared,
  // not attempts, so it is 0 for code 500 although two tries are made. codeName is the text
  // expected in the log: a name for the known codes, the bare number for 500.
  struct Case {
    std::string code, times;
    int paid, shows;
    const char* codeName;
  };
  const Case cases[] = {
      {"-4205", "1", 1, 1, "AD_LOAD_FAILED"},                // the second attempt shows the ad
      {"-23", "1", 0, 0, "FULLSCREEN_AD_ALREADY_SHOWING"},    // no second attempt
      {"-5602", "1", 0, 0, "DONT_KEEP_ACTIVITIES_ENABLED"},
      {"500", "-1", 0, 0, "500"},                             // failing every time: two tries, then given up
  };
  for (const Case& c : cases) {
    GameRun g;
    ASSERT_TRUE(Fresh(g).Start({"--ad", "display_error=" + c.code, "--ad", "display_errors=" + c.times}));
    g.Run(3);
    int paid = 0;
    Log::SetQuiet(true);
    // The results of the request and of the scripted answer are ignored on purpose: in three of
    // the four cases no ad appears, so there is nothing to answer.
    AdsController::ShowRewardedAd("InstantConstruction", [&] { ++paid; }, nullptr);
    g.Run(0.1);
    ScriptAdAction(g.world(), true);
    g.Run(1);
    Log::SetQuiet(false);
    EXPECT_EQ(paid, c.paid) << c.code;
    EXPECT_EQ(Net().Shows(AdKind::Rewarded), c.shows) << c.code;
    auto errors = Events("ad_display_error", {{"placement", "InstantConstruction"}});
    // Fatal, because the first element is read next. Only the first error is examined, as code 500
    // fails on both tries.
    ASSERT_FALSE(errors.empty()) << c.code;
    EXPECT_EQ(errors[0]["params"]["error_code"], std::string(c.codeName));
    EXPECT_EQ(errors[0]["params"]["network"], "LocalNetwork");
    // One "waited" event is expected exactly when a second attempt is made. That holds for -4205,
    // which then pays, and for 500, which fails again; the two codes that forbid a retry expect
    // none.
    EXPECT_EQ(Events("video_ads_available", {{"result", "waited"}}).size(), c.paid ? 1u : (c.times == "-1" ? 1u : 0u))
        << c.code;
    // However many attempts were made, the request ends with a single result in the log.
    EXPECT_EQ(Events("video_ads_watch", {{"result", c.paid ? "watched" : "canceled"}}).size(), 1u) << c.code;
    EXPECT_FALSE(AdsManager::Instance()->CurrentAdInfo.has_value());
  }
}

TEST(BootTest, AnAdPlatformThatNeverStartsStillReachesLevelOneWithinTheTimeOut) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start({"--ad", "init_delay=never", "--pref", "Cash=int:50"}));
  // Level 0 is still up at 2.5 s and level 1 is there at 3.5 s, so the time-out has to fall
  // between the two. By 6 s the level must be loaded.
  g.Run(2.5);
  EXPECT_EQ(g.world().LevelIndex(), 0);
  g.Run(1);
  EXPECT_EQ(g.world().LevelIndex(), 1);
  g.Run(2.5);
  EXPECT_TRUE(g.world().FindComponent<Loader>()->Loaded());
  EXPECT_FALSE(AdsManager::Ready());
  EXPECT_FALSE(Net().BannerShown());
  EXPECT_EQ(g.Dump()["ads"], (json{{"ready", false}, {"showing", ""}, {"banner", false}}));
  // It plays: buying the counter is reported, and a rewarded request does nothing.
  Object* player = &GameManager::Instance()->player->GetObject();
  player->SetPosition(g.world().FindPath("Places/Counter/CounterSite")->Position());
  int paid = 0;
  // Refused for good and not queued: paid is still 0 after the 4 s below. The counter is built
  // with the player's cash, which drops from 50 to 45.
  EXPECT_FALSE(AdsController::ShowRewardedAd("InstantConstruction", [&] { ++paid; }, nullptr));
  g.Run(4);
  EXPECT_EQ(Prefs::GetInt("1SellCounter"), 1);
  EXPECT_EQ(GameManager::Cash(), 45);
  EXPECT_EQ(Events("place_sold", {{"name", "Counter"}}).size(), 1u);
  EXPECT_EQ(paid, 0);
}

TEST(BootTest, AdsThatComeUpLateStartWorkingAndTheBannerFollows) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start({"--ad", "init_delay=8"}));
  // At 6 s the level is loaded while the platform, due at 8 s, is not up. At 10 s the banner is
  // showing although no level has loaded since, so the level's wish for a banner has to survive
  // the wait.
  g.Run(6);
  EXPECT_TRUE(g.world().FindComponent<Loader>()->Loaded());
  EXPECT_FALSE(AdsManager::Ready());
  g.Run(4);
  EXPECT_TRUE(AdsManager::Ready());
  EXPECT_TRUE(Net().BannerShown());
  EXPECT_TRUE(WidgetShown(g.world(), "AdBanner"));
}

TEST(BannerTest, EveryLevelLoadShowsTheBanner) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start());
  g.Run(3);
  EXPECT_TRUE(WidgetShown(g.world(), "AdBanner"));
  EXPECT_EQ(g.Dump()["ads"], (json{{"ready", true}, {"showing", ""}, {"banner", true}}));
  // Turned off first, so that the banner seen in level 2 can only come from that level's own load.
  AdsManager::ToggleBanner(false, BannerPosition::BottomCenter);
  g.Run(0.1);
  EXPECT_FALSE(WidgetShown(g.world(), "AdBanner"));
  LevelManager::Instance()->StartOver(2);
  g.Run(1.5);
  EXPECT_EQ(g.world().LevelIndex(), 2);
  EXPECT_TRUE(AdsController::instance());
  EXPECT_TRUE(WidgetShown(g.world(), "AdBanner"));
  EXPECT_EQ(Events("video_ads_watch", {{"ad_type", "banner"}}).size(), 0u);
}

TEST(BannerTest, BannerRevenueIsReportedUnderItsOwnKind) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start({"--ad", "banner_revenue_every=5", "--ad", "revenue=0.05"}));
  // A payment falls due after every 5 s of banner. The banner is up within the first 3 s, so the
  // first payment lands before 8 s and the second cannot come before 10 s, which gives exactly
  // one.
  g.Run(8);
  int banner = 0;
  for (const json& e : AnalyticsSink::RecentRecords())
    if (e["event"] == "ad_revenue" && e["params"]["ad_type"] == "banner") {
      ++banner;
      EXPECT_EQ(e["params"]["currency"], "USD");
      EXPECT_GT(e["params"]["amount"].get<double>(), 0);
    }
  EXPECT_EQ(banner, 1);
  EXPECT_TRUE(Events("video_ads_watch").empty());
}

TEST(ConsentTest, TheAnswerIsToldToThePlatformAtEveryStart) {
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start());
  g.Run(0.1);
  EXPECT_EQ(Net().ConsentCalls(), 1);
  EXPECT_FALSE(Net().Consent());
  // Every start begins with a count of zero, so 1 means the stored answer was passed on again in
  // that run. The second restart shows that this also happens when the answer has not changed.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(g.Restart({"--pref", "UserAcceptTerms=int:1"}));
    g.Run(0.1);
    EXPECT_EQ(Net().ConsentCalls(), 1);
    EXPECT_TRUE(Net().Consent());
  }
}

TEST(AttributionTest, TheMediaSourceIsCleanedBeforeItIsUsed) {
  struct Case {
    std::string given, keyword;
  };
  // Blanks, tabs, quotes, semicolons and angle brackets are dropped while the underscore stays,
  // and 100 letters are cut to 64. An empty source, or one with nothing left such as "###",
  // becomes "Organic".
  const Case cases[] = {
      {"", "Organic"},
      {"facebook_ads", "facebook_ads"},
      {"Face book\t\"ads\";<x>", "Facebookadsx"},
      {std::string(100, 'a'), std::string(64, 'a')},
      {"###", "Organic"},
  };
  for (const Case& c : cases) {
    const std::string& keyword = c.keyword;
    GameRun g;
    ASSERT_TRUE(Fresh(g).Start({"--ad", "media_source=" + c.given}));
    g.Run(1);
    const auto& k = Net().Keywords();
    EXPECT_NE(std::find(k.begin(), k.end(), "media_source:" + keyword), k.end()) << c.given;
    EXPECT_NE(std::find(k.begin(), k.end(), "tier:upper"), k.end());
    EXPECT_NE(std::find(k.begin(), k.end(), "app_version:100"), k.end());
  }
}

TEST(SettingsTest, KeysAndIdentifiersAreNeverLogged) {
  std::vector<std::string> lines;
  Log::SetSink([&](LogLevel, const std::string& l) { lines.push_back(l); });
  GameRun g;
  ASSERT_TRUE(Fresh(g).Start({"--ad", "media_source=x"}));
  // Long enough for the boot, the banner and the first loads to write their log lines before a
  // rewarded ad is added to them.
  g.Run(40);
  AdsController::ShowRewardedAd("InstantConstruction", nullptr, nullptr);
  g.Run(0.1);
  ScriptAdAction(g.world(), true);
  g.Run(1);
  std::string logged = ReadFile(g.data / "analytics.jsonl");
  // Stopping comes before the sink is removed, so lines written while the game shuts down are
  // collected too. The sink holds a reference to lines and has to be gone before that vector is.
  g.Stop();
  Log::SetSink(nullptr);
  for (const char* secret : {"plankshop-local-sdk-key", "plankshop-local-dev-key", "plankshop-rewarded",
                             "plankshop-banner", "plankshop-interstitial"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    for (const std::string& l : lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

}  // namespace

namespace {

// The real levels with a boot level of the test's own.
struct OwnBoot : GameRun {
  TempDir levels;
  bool Begin(const std::function<void(json&)>& edit, std::vector<std::string> args = {}) {
    // The whole folder is copied, so the edit touches only this test's boot level while the other
    // levels stay as they are.
    std::filesystem::copy(std::string(PLANKSHOP_SOURCE_DIR) + "/levels", levels.path,
                          std::filesystem::copy_options::recursive);
    json boot = ReadJson(levels / "boot.json");
    edit(boot);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Start reads it.
    std::ofstream(levels / "boot.json") << boot.dump();
    args.insert(args.begin(), {"--levels", levels.path});
    AnalyticsSink::ClearRecent();
    return Start(args);
  }
};

// Returns a reference into the document, so an assignment by the caller edits the boot level
// itself. An unknown object throws, which keeps a test from running on an unedited level; an
// unknown component type is simply added.
json& Component(json& boot, const std::string& object, const std::string& type) {
  for (json& o : boot["objects"])
    if (o["name"] == object) return o["components"][type];
  throw std::runtime_error("no " + object);
}

TEST(ConsentTest, AskedOnceThePanelHoldsAdsBackUntilTheAnswerAndNotTheGame) {
  OwnBoot b;
  ASSERT_TRUE(b.Begin([](json& boot) { Component(boot, "AdsManager", "AdsManager")["bUseTermsAndATT"] = true; }));
  b.Run(3.5);
  EXPECT_EQ(b.world().LevelIndex(), 1);  // the game does not wait for the answer
  EXPECT_TRUE(WidgetShown(b.world(), "TermsPanelBox"));
  EXPECT_FALSE(AdsManager::Ready());
  ASSERT_TRUE(Widgets::ClickByName(b.world(), "AcceptTerms"));
  b.Run(3);
  EXPECT_EQ(Prefs::GetInt("UserAcceptTerms"), 1);
  EXPECT_TRUE(Net().Consent());
  EXPECT_TRUE(AdsManager::Ready());
  EXPECT_FALSE(WidgetShown(b.world(), "TermsPanelBox"));
  EXPECT_TRUE(WidgetShown(b.world(), "AdBanner"));
  // The answer is kept in the preferences, so the second start shows no panel and has its ads
  // ready within a second.
  ASSERT_TRUE(b.Restart(b.extra));
  b.Run(1);
  EXPECT_FALSE(WidgetShown(b.world(), "TermsPanelBox"));
  EXPECT_TRUE(Net().Consent());
  EXPECT_TRUE(AdsManager::Ready());
}

TEST(GodModeAdsTest, WithTestModeOnTheServicePreparesNoAd) {
  if (!GodMode::kAvailable) GTEST_SKIP() << "test mode is for development builds";
  OwnBoot b;
  ASSERT_TRUE(b.Begin([](json& boot) { Component(boot, "AdsManager", "GodMode")["isGodModeActive"] = true; }));
  // Well beyond the 30 s opening hold, so the missing interstitial below is due to test mode and
  // not to the cooldown.
  b.Run(40);
  EXPECT_TRUE(AdsManager::Ready());
  EXPECT_FALSE(WidgetShown(b.world(), "AdBanner"));
  int paid = 0;
  EXPECT_FALSE(AdsController::ShowRewardedAd("InstantConstruction", [&] { ++paid; }, nullptr));
  AdsController::ShowInterstitial("exit_room");
  b.Run(5);
  EXPECT_EQ(paid, 0);
  EXPECT_FALSE(Net().Showing());
  // The service reports itself ready, yet not one load was even requested. That sets this state
  // apart from a platform that never started.
  EXPECT_EQ(Net().LoadRequests(AdKind::Rewarded) + Net().LoadRequests(AdKind::Interstitial), 0);
}

TEST(ServicesTest, ASecondServiceRemovesItselfAndBadNetworkSettingsAreRefused) {
  OwnBoot b;
  Log::SetQuiet(true);
  ASSERT_TRUE(b.Begin([](json& boot) {
    // The loop walks a copy because it appends to the original array, and growing an array while
    // iterating over it would invalidate the iterators.
    json copy = boot["objects"];
    for (json& o : copy)
      if (o["name"] == "AdsManager" || o["name"] == "AnalyticsManager") {
        // The twins get new names but keep the same components, so two of each service wake up in
        // the boot level and one of each has to go.
        o["name"] = std::string(o["name"]) + "2";
        boot["objects"].push_back(o);
      }
  }));
  b.Run(3);
  Log::SetQuiet(false);
  EXPECT_EQ(b.world().FindComponents<AdsManager>().size(), 1u);
  EXPECT_EQ(b.world().FindComponents<AnalyticsManager>().size(), 1u);
  EXPECT_TRUE(AdsManager::Ready());
  b.Stop();
  for (const char* bad : {"fill_rewarded=2", "init_delay=soon", "answer=maybe", "colour=red", "load_delay=-1"}) {
    Options o;
    std::string err;
    EXPECT_EQ(ParseOptions({"--headless", "--ad", bad}, &o, &err), 2) << bad;
    // The message must name the setting at fault, the part before the equals sign: for
    // "fill_rewarded=2" that is "fill_rewarded".
    EXPECT_NE(err.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos) << err;
  }
  TempDir dir;
  std::ofstream(dir / "ads.json") << R"({"fill_banner": 0, "display_error": -23})";
  LocalAdSettings s;
  std::string err;
  ASSERT_TRUE(s.ReadFile(dir / "ads.json", &err)) << err;
  // Index 2 of fill is the banner's entry, the one set by fill_banner.
  EXPECT_EQ(s.fill[2], 0);
  EXPECT_EQ(s.displayError, -23);
  std::ofstream(dir / "bad.json") << R"({"revenue": "lots"})";
  EXPECT_FALSE(s.ReadFile(dir / "bad.json", &err));
  // A value of the wrong type is refused with both the file and the setting in the message, so a
  // user can find the entry.
  EXPECT_NE(err.find("bad.json: ad network setting revenue"), std::string::npos) << err;
}

}  // namespace
