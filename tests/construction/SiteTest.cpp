// Construction sites: paying by standing, what is saved as cash leaves, building once, reporting
// once. Played on a small level of its own with the real item templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GameHarness.h"
#include "app/GameSetup.h"
#include "platform/ChildProcess.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "core/LevelManager.h"
#include "platform/Analytics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "progression/ProgressBar.h"
#include "progression/SequenceSystem.h"
#include "stations/Building.h"
#include "stations/LootWindow.h"

namespace fs = std::filesystem;

namespace {

// Two places for sale: "Shed" at x = 6 (price 7) and "Barn" at x = -6 (price 500), opened one
// after the other by the unlock sequence; the player starts in between.
std::string Site(const std::string& id, int x, int cost, int points, const std::string& extra = "") {
  // The object is called id + "Place" and the paths inside the place are built on that, as in
  // "ShedPlace/Site/Receiver", while saved keys use the bare id. The text in extra lands inside
  // the components object, so it has to begin with a comma.
  std::string p = id + "Place";
  return R"({"name": ")" + p + R"(", "position": [)" + std::to_string(x) + R"(, 0, 0],
    "components": {"BuyPlace": {"idName": ")" + id + R"(", "cost": )" + std::to_string(cost) +
         R"(, "progressbarCost": )" + std::to_string(points) + R"(, "buyArea": ")" + p + R"(/Site", "visual": ")" + p +
         R"(/Building"})" + extra + R"(},
    "children": [
      {"name": "Building", "active": false, "components": {"Building": {},
        "Shape": {"kind": "box", "size": [2, 2, 2], "color": [0.6, 0.4, 0.3]}}},
      {"name": "Site", "components": {
        "BoxCollider": {"isTrigger": true, "size": [2, 2, 2], "center": [0, 1, 0]},
        "ConstructionSite": {"inv": ")" + p + R"(/Site/Receiver", "lootVisual": ")" + p + R"(/Site/Window"}},
       "children": [{"name": "Receiver", "components": {"Packs": {"max": 100000}}},
                    {"name": "Window", "components": {"LootWindow": {}}}]}]})";
}

// The barn belongs to the second step of the sequence, so it stays hidden until the shed is built.
// The shed is worth 20 points on the progress bar and the barn 30.
std::string Level() {
  return R"({"objects": [
    {"name": "Loader", "components": {"Loader": {"_buyPlaces": ["ShedPlace", "BarnPlace"]}}},
    {"name": "GameManager", "components": {"GameManager": {"player": "Player", "spawnPosition": "Spawned",
      "cameraMain": "Camera",
      "ResourcesCurr": ["#Money", "#Wood", "#Plank", "#Glass", "#Chair", "#Sit", "#Vase"]}}},
    {"name": "Camera", "position": [0, 10, -10], "rotation": [45, 0, 0], "components": {"Camera": {}}},
    {"name": "Spawned"},
    {"name": "Sequence", "components": {"SequenceSystem": {"actionStep": [
      {"name": "shed", "forOpen": ["ShedPlace"]},
      {"name": "barn", "forOpen": ["BarnPlace"], "forClose": []}]}}},
    {"name": "Canvas", "components": {"Canvas": {}, "CanvasManager": {"stateWindows": [
        "Canvas/Main", "Canvas/Game", "Canvas/Upgrade", "Canvas/AD", "Canvas/Map", "Canvas/Cheats"]}},
     "children": [
      {"name": "Main", "components": {"WindowStateMain": {}}},
      {"name": "Game", "components": {"WindowStateGame": {"progressBar": "Canvas/Game/Progress"}},
       "children": [{"name": "Progress", "components": {"ProgressBar": {}}}]},
      {"name": "Upgrade", "components": {"WindowStateUpgrade": {}}},
      {"name": "AD", "components": {"WindowStateAD": {}}},
      {"name": "Map", "components": {"WindowStateMap": {}}},
      {"name": "Cheats", "components": {"WindowStateCheats": {}}}]},
    {"name": "Player", "tag": "Player", "components": {"Player": {"speed": 5},
      "Rigidbody": {}, "CapsuleCollider": {"radius": 0.4, "height": 2, "center": [0, 1, 0]}}},
    )" + Site("Shed", 6, 7, 20, R"(, "SequenceStep": {"nameID": "shedBuilt"})") + R"(,
    )" + Site("Barn", -6, 500, 30) + R"(
  ]})";
}

// Writes the level and a copy of the item templates into a folder of its own, then starts the game
// on it and plays past the start-up. A test that restarts has to pass the folder again with
// "--levels".
struct Shop : GameRun {
  TempDir levels;
  explicit Shop(std::vector<std::string> args = {}) {
    fs::create_directories(levels / "templates");
    for (const auto& e : fs::directory_iterator(std::string(PLANKSHOP_SOURCE_DIR) + "/levels/templates"))
      fs::copy_file(e.path(), levels / ("templates/" + e.path().filename().string()));
    std::ofstream(levels / "boot.json") << R"({"objects": [{"name": "LM", "components": {"LevelManager": {}, "IniAnal": {}}},
        {"name": "Analytics", "components": {"AnalyticsManager": {}, "MetricsComp": {}}}]})";
    std::ofstream(levels / "level1.json") << Level();
    args.insert(args.begin(), {"--levels", levels.path});
    if (Start(args)) Run(2.5);
  }
  BuyPlace* Place(const std::string& id) { return world().FindPath(id + "Place")->GetComponent<BuyPlace>(); }
  ConstructionSite* SiteOf(const std::string& id) { return Place(id)->buyArea.Get(); }
  // Puts the player straight onto the middle of the place, inside the trigger box of its site.
  // Nothing is paid until Run plays the frames in which the standing delay passes.
  void StandOn(const std::string& id) {
    Object* p = &GameManager::Instance()->player->GetObject();
    p->SetPosition(world().FindPath(id + "Place")->Position());
  }
  // The trigger boxes reach one unit from the centre of each place, so a point at z = 8 lies
  // outside both.
  void StepOff() { GameManager::Instance()->player->GetObject().SetPosition({0, 0, 8}); }
  // What is still to be paid, as the site's window shows it: the price less what has already come
  // in.
  int Remaining(const std::string& id) { return SiteOf(id)->lootVisual->mycost; }
  int SoldEvents(const std::string& id) {
    int n = 0;
    for (const auto& e : AnalyticsSink::Recent())
      if (e["event"] == "place_sold" && e["params"]["name"] == id) ++n;
    return n;
  }
};

TEST(SiteTest, ASmallBalancePaysWhatItCanAndTheRestWaits) {
  Shop s({"--pref", "Cash=int:3"});
  s.StandOn("Shed");
  s.Run(0.6);
  EXPECT_EQ(GameManager::Cash(), 3);  // the standing delay has not run out
  s.Run(2.0);
  EXPECT_EQ(GameManager::Cash(), 0);
  // The site takes the 3 there is towards the price of 7 and leaves 4 open; it does not wait for
  // the full sum.
  EXPECT_EQ(s.SiteOf("Shed")->money, 3);
  EXPECT_EQ(s.Remaining("Shed"), 4);
  s.StepOff();
  s.Run(0.5);
  EXPECT_EQ(Prefs::GetInt("1ShedMoney"), 3);
  // The new balance is 10 and the 3 paid earlier are still the site's, so it takes 4 and leaves 6.
  // Had the first payment been forgotten, it would take 7 and leave 3.
  ASSERT_TRUE(s.Restart({"--levels", s.levels.path, "--pref", "Cash=int:10"}));
  s.Run(2.5);
  EXPECT_EQ(s.Remaining("Shed"), 4);
  EXPECT_FALSE(s.Place("Shed")->visual->GetObject().ActiveSelf());
  s.StandOn("Shed");
  s.Run(3.0);
  EXPECT_EQ(GameManager::Cash(), 6);
  EXPECT_TRUE(s.Place("Shed")->visual->GetObject().ActiveSelf());
  EXPECT_FALSE(s.SiteOf("Shed")->GetObject().ActiveSelf());
  EXPECT_EQ(Prefs::GetInt("1SellShed"), 1);
  EXPECT_EQ(s.SoldEvents("Shed"), 1);
  ASSERT_FALSE(AnalyticsSink::Recent().empty());
  EXPECT_EQ(AnalyticsSink::Recent().back()["params"]["level"], 1);
}

TEST(SiteTest, BigPricesGoInStepsOfAHundredAndTheSequenceMovesOn) {
  Shop s({"--pref", "Cash=int:1000"});
  EXPECT_FALSE(s.world().FindPath("BarnPlace")->ActiveSelf());  // not yet revealed
  s.StandOn("Shed");
  s.Run(3);
  EXPECT_EQ(SequenceSystem::Instance()->currentStep, 1);  // the shed's task fired
  EXPECT_TRUE(s.world().FindPath("BarnPlace")->ActiveSelf());
  int before = GameManager::Cash();
  s.StandOn("Barn");
  s.Run(0.8);  // the delay, then steps of 100
  // The delay lies between 0.6 and 0.8 seconds, as nothing is taken after 0.6 in the test above
  // and at least one step has gone here. A remainder of 0 shows that whole hundreds leave the
  // balance.
  int taken = before - GameManager::Cash();
  EXPECT_EQ(taken % 100, 0);
  EXPECT_GE(taken, 100);
  s.Run(3);
  // The shed cost 7, so the balance goes from 993 to 493, with nothing taken beyond the price
  // although the player keeps standing there.
  EXPECT_EQ(GameManager::Cash(), before - 500);
  EXPECT_TRUE(s.Place("Barn")->visual->GetObject().ActiveSelf());
  ProgressBar* bar = s.world().FindComponent<ProgressBar>();
  // 20 points for the shed and 30 for the barn, in the bar and in its saved value alike.
  EXPECT_EQ(bar->fillProg, 50);
  EXPECT_EQ(Prefs::GetInt("1ProgressBar"), 50);
}

TEST(SiteTest, ABoughtPlaceStandsOnceAtEveryStartAndIsReportedOnce) {
  Shop s({"--pref", "Cash=int:20"});
  s.StandOn("Shed");
  s.Run(3);
  ASSERT_EQ(Prefs::GetInt("1SellShed"), 1);
  for (int run = 0; run < 3; ++run) {
    // The list of recent events still holds the sale that was just made. It is emptied before the
    // restart, so an event sent during start-up would still be counted.
    AnalyticsSink::ClearRecent();
    ASSERT_TRUE(s.Restart({"--levels", s.levels.path}));
    s.Run(3);
    BuyPlace* shed = s.Place("Shed");
    EXPECT_TRUE(shed->visual->GetObject().ActiveSelf());
    EXPECT_FALSE(shed->buyArea->GetObject().ActiveSelf());
    EXPECT_EQ(s.SoldEvents("Shed"), 0) << run;
    // Showing a bought place must not replay its sale: the step stays at 1, and the bar stays at
    // 20 instead of growing by 20 at every start.
    EXPECT_EQ(SequenceSystem::Instance()->currentStep, 1) << run;
    EXPECT_EQ(s.world().FindComponent<ProgressBar>()->fillProg, 20) << run;
  }
}

// Whether a place is bought is asked of its "Sell" key under the current level number, and the
// answer follows that number, the name and the key as they change.
TEST(SiteTest, BoughtReadsTheKeyOfTheCurrentLevelAndName) {
  Shop s;
  BuyPlace* barn = s.Place("Barn");
  LevelManager* lm = LevelManager::Instance();
  ASSERT_NE(lm, nullptr);
  // No frame is played between the changes below, so each answer has to come from the key as it
  // stands at the moment of the call, not from a value remembered at start-up.
  EXPECT_FALSE(barn->Bought());
  Prefs::SetInt("1SellBarn", 1);
  EXPECT_TRUE(barn->Bought());
  lm->currentLevel = 2;
  EXPECT_FALSE(barn->Bought());
  Prefs::SetInt("2SellBarn", 1);
  EXPECT_TRUE(barn->Bought());
  lm->currentLevel = 12;  // "12SellBarn", not "1" + "2SellBarn"
  EXPECT_FALSE(barn->Bought());
  lm->currentLevel = 1;
  EXPECT_TRUE(barn->Bought());
  barn->idName = "Stable";
  EXPECT_FALSE(barn->Bought());
  Prefs::SetInt("1SellStable", 1);
  EXPECT_TRUE(barn->Bought());
  // A missing key reads as not bought, the same as one that was never written.
  Prefs::DeleteKey("1SellStable");
  EXPECT_FALSE(barn->Bought());
  barn->idName = "Barn";
  EXPECT_TRUE(barn->Bought());
}

TEST(SiteTest, AnUnsoldPlaceWhosePaymentArrivedCompletesAtStartUp) {
  // The store holds the full price of 7 but no "1SellShed", as after a run that ended between the
  // last payment and the sale. Start-up has to finish the sale with all that belongs to it: the
  // building, the key, the report and the points. Nobody stands on the site meanwhile.
  Shop s({"--pref", "1ShedMoney=int:7"});
  EXPECT_TRUE(s.Place("Shed")->visual->GetObject().ActiveSelf());
  EXPECT_EQ(Prefs::GetInt("1SellShed"), 1);
  EXPECT_EQ(s.SoldEvents("Shed"), 1);
  EXPECT_EQ(s.world().FindComponent<ProgressBar>()->fillProg, 20);
}

TEST(SiteTest, LeavingEarlyTakesNothingAndRestartsTheDelay) {
  Shop s({"--pref", "Cash=int:50"});
  s.StandOn("Shed");
  s.Run(0.5);
  s.StepOff();
  s.Run(0.3);
  s.StandOn("Shed");
  // The two stays add up to 1.0 second, longer than the delay, yet neither reached it alone. The
  // balance is still whole because stepping off sets the delay back to its start.
  s.Run(0.5);
  EXPECT_EQ(GameManager::Cash(), 50);
  // The second stay now lasts 1.0 second without a break, so the paying has begun.
  s.Run(0.5);
  EXPECT_LT(GameManager::Cash(), 50);
}

// A run killed while the player pays: what left the balance is the site's, nothing is lost.
TEST(SiteTest, AKilledRunLosesNoCashThatLeftTheBalance) {
  for (int kill = 0; kill < 3; ++kill) {
    // This run only prepares a store with 400 in cash and the level files. It is stopped before
    // the child opens the same store, but the object has to live on, as its folders belong to it.
    Shop probe({"--pref", "Cash=int:400"});
    std::string data = probe.data.path;
    std::string levels = probe.levels.path;
    probe.Stop();
    // The player steps onto the site at 2.5, so the three kills come about 0.85, 0.96 and 1.07
    // seconds into the stay, after the delay and at different points of the payment.
    double at = 3.35 + 0.11 * kill;  // mid-payment, notes in the air
    ChildProcess child([&] {
      Options o;
      std::string err;
      ParseOptions({"--headless", "--data", data, "--levels", levels}, &o, &err);
      Runner r;
      if (!r.Start(o, &err)) return false;
      r.RunFor(2.5);
      GameManager::Instance()->player->GetObject().SetPosition(r.GetWorld().FindPath("BarnPlace")->Position());
      // The shed has not been bought, so the sequence still hides the barn and it is switched on
      // by hand. Its price of 500 is more than the 400 at hand, so the payment cannot end in a
      // sale and all that was paid stays under "1BarnMoney".
      r.GetWorld().FindPath("BarnPlace")->SetActive(true);
      r.RunFor(at - 2.5);
      return true;  // killed right here, never finishing
    });
    ASSERT_TRUE(child.Ready());
    ASSERT_TRUE(child.Kill());
    // The store is closed and opened again from its folder, so the values read below are those the
    // killed process had written, not ones held in this process.
    Prefs::Close();
    std::string err;
    ASSERT_TRUE(Prefs::Open(data, &err)) << err;
    int cash = Prefs::GetInt("Cash");
    int paid = Prefs::GetInt("1BarnMoney");
    // A note in the air must already be counted on one side and on one side only: a lost one would
    // make the sum less than 400, one counted twice would make it more.
    EXPECT_EQ(cash + paid, 400) << "kill " << kill;
    // Without this the test would pass even if the kill came before the first payment, when the
    // sum is 400 anyway.
    EXPECT_GT(paid, 0) << "kill " << kill;
    Prefs::Close();
  }
}

}  // namespace

namespace {
TEST(SiteTest, TheLoaderRefusesNamesThatWouldMixUpSavedKeys) {
  // No game is started in this test, so the component types have to be registered by hand before
  // the loader can read them.
  RegisterAllComponents();
  struct Case {
    const char* objects;
    const char* expected;
  };
  // Keys are joined from the level number, a fixed part and the name, so different names can meet
  // in one key. On level 1 "2Shelf" would give "12Shelf", the same as "Shelf" on level 12. A place
  // "_Cash" gives "Sell" + "_Cash", and a pile named "Sell" gives "Sell" + "_Cash" too. A saved
  // stack "Shelf" adds the number of the kind, which makes "Shelf4".
  const Case cases[] = {
      {R"([{"name": "A", "components": {"BuyPlace": {"idName": "Shelf"}}},
           {"name": "B", "components": {"SequenceStep": {"nameID": "Shelf"}}}])",
       "/objects/1/components/SequenceStep/nameID: \"Shelf\" is already the name of /objects/0/components/BuyPlace/idName"},
      {R"([{"name": "A", "components": {"BuyPlace": {"idName": "2Shelf"}}}])", "begins with a digit"},
      {R"([{"name": "A", "components": {"Packs": {"idName": "9out", "forSave": true}}}])", "begins with a digit"},
      // Two piles under one name would share one count.
      {R"([{"name": "A", "components": {"CashPoints": {"idName": "Till"}}},
           {"name": "B", "components": {"CashPoints": {"idName": "Till"}}}])",
       "/objects/1/components/CashPoints/idName: \"Till\" is already the name of /objects/0/components/CashPoints/idName"},
      {R"([{"name": "A", "components": {"CashPoints": {"idName": "7Till"}}}])", "begins with a digit"},
      // Names whose keys are keys of the game or of another owner.
      {R"([{"name": "A", "components": {"SequenceStep": {"nameID": "SequenceStep"}}}])",
       "/objects/0/components/SequenceStep/nameID: makes the saved key \"SequenceStep\", which the game keeps for itself"},
      {R"([{"name": "A", "components": {"SequenceStep": {"nameID": "ProgressBar"}}}])",
       "makes the saved key \"ProgressBar\", which the game keeps for itself"},
      {R"([{"name": "A", "components": {"BuyPlace": {"idName": "Counter"}}},
           {"name": "B", "components": {"SequenceStep": {"nameID": "SellCounter"}}}])",
       "/objects/1/components/SequenceStep/nameID: makes the saved key \"SellCounter\", which "
       "/objects/0/components/BuyPlace/idName makes too"},
      {R"([{"name": "A", "components": {"BuyPlace": {"idName": "_Cash"}}},
           {"name": "B", "components": {"CashPoints": {"idName": "Sell"}}}])",
       "/objects/1/components/CashPoints/idName: makes the saved key \"Sell_Cash\""},
      {R"([{"name": "A", "components": {"Packs": {"idName": "Shelf", "forSave": true}}},
           {"name": "B", "components": {"SequenceStep": {"nameID": "Shelf4"}}}])",
       "makes the saved key \"Shelf4\", which /objects/0/components/Packs/idName makes too"},
  };
  for (const Case& c : cases) {
    // Each case loads into a world and library of its own, so names from one case cannot clash
    // with those of the next.
    World w;
    LevelLibrary lib;
    std::string err;
    EXPECT_FALSE(lib.LoadFromMemory({{"boot.json", R"({"objects": []})"},
                                     {"level1.json", std::string(R"({"objects": )") + c.objects + "}"}},
                                    {}, w, &err));
    // The expected text is only part of the message: some cases pin the full path of the offending
    // field, others just the reason.
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}
}  // namespace

namespace {
TEST(SiteTest, BeforeStartUpASiteTakesNothingAndSavesNothing) {
  Shop s;  // started and run past the start-up; now again from the very beginning
  ASSERT_TRUE(s.Restart({"--levels", s.levels.path, "--pref", "Cash=int:50"}));
  s.Run(0.1);  // level 1 is loaded; its managers come up two seconds later
  s.StandOn("Shed");
  // A stay of one second is longer than the standing delay, so on a running level it would have
  // been paid for. The whole visit ends about 1.6 seconds in, before the managers are there.
  s.Run(1.0);
  s.StepOff();
  s.Run(0.5);
  // "Site" is the name of the object that takes the cash and "Shed" the name of the place. Neither
  // may have a key, so nothing was saved under the wrong name or the right one.
  EXPECT_FALSE(Prefs::HasKey("1SiteMoney"));
  EXPECT_FALSE(Prefs::HasKey("1ShedMoney"));
  EXPECT_EQ(Prefs::GetInt("Cash"), 50);
}
}  // namespace

namespace {
TEST(SiteTest, ASiteWithoutADialogNeverOffersAndSoNeverStopsTakingCash) {
  // The sites in this level are given a receiver and a window but no dialog, so there is nothing
  // an offer could be shown in.
  Shop s({"--pref", "Cash=int:50"});
  s.Run(80);  // past any offer time, nobody near
  EXPECT_FALSE(s.SiteOf("Shed")->rewardState);
  // After the long wait an ordinary purchase still has to go through, as an offer that had been
  // started would show in rewardState.
  s.StandOn("Shed");
  s.Run(3);
  EXPECT_EQ(Prefs::GetInt("1SellShed"), 1);
}
}  // namespace
