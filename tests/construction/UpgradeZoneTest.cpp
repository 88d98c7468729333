// Upgrade zones: paying by standing, level after level, for the cashier's bonus and the
// harvester's stack; what is stored at each payment and at each upgrade; "MAX" once the list is
// bought; a free level. Played on a small shop with the real zone and worker templates.
#include <gtest/gtest.h>

#include "construction/UpgradeZone.h"
#include "platform/Analytics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "staff/WorkerCounter.h"
#include "staff/WorkerGather.h"
#include "stations/LootWindow.h"
#include "stations/ShopFixture.h"

namespace {

using shop::json;
using shop::Vec;

const std::pair<std::string, std::string> kPrices = {"test_prices.json", R"({"templates": [
  {"name": "FreeThenFifty", "components": {"CostConfig": {"cost": [0, 50]}}}]})"};

json Zone(const std::string& name, json pos, const std::string& prices, const std::string& type, const std::string& worker) {
  return {{"name", name},
          {"template", "#UpgradeZone"},
          {"position", pos},
          {"components",
           {{"UpgradeZone", {{"idName", name}, {"_cost", prices}, {"upgradeType", type}, {"worker", worker}}}}}};
}

std::vector<json> Zones() {
  return {{{"name", "Cashier"}, {"template", "#Cashier"}, {"position", Vec(-8, 0, 8)}},
          {{"name", "Cashier2"}, {"template", "#Cashier"}, {"position", Vec(8, 0, 8)}},
          {{"name", "Gatherer"}, {"template", "#GatherWorker"}, {"position", Vec(-8, 0, -8)}},
          Zone("CashierUp", Vec(6, 0, 0), "#CashierUpgradePrices", "UpgradeCounter", "Cashier"),
          Zone("GatherUp", Vec(-6, 0, 0), "#GathererUpgradePrices", "UpgradePeeler", "Gatherer"),
          Zone("FreeUp", Vec(0, 0, 8), "#FreeThenFifty", "UpgradeCounter", "Cashier2")};
}

struct ZoneShop : shop::Shop {
  // `before`: store values as an earlier run left them.
  explicit ZoneShop(int cash, const std::vector<std::pair<std::string, int>>& before = {}) : shop::Shop(Zones(), {kPrices}) {
    for (auto& [k, v] : before) Prefs::SetInt(k, v);
    GameManager::Instance()->LoadStatus();  // the balance is saved from here on, as after start-up
    GameManager::Cash(cash);
    for (const char* z : {"CashierUp", "GatherUp", "FreeUp"}) Get<UpgradeZone>(z)->Initialize();
    Frames(1);
  }
  UpgradeZone* Z(const std::string& name) { return Get<UpgradeZone>(name); }
  int Bonus() { return Get<WorkerCounter>("Cashier")->multiplyer; }
  int Stack() { return Get<WorkerGather>("Gatherer")->inventory->max; }
  std::string Shows(const std::string& zone) { return Z(zone)->lootVisual->invvis->text; }
  void StandOn(const std::string& zone) { PlayerTo(w.FindPath(zone)); }
  void StepOff() { PlayerAt({0, 0, -12}); }
  // Stands on the zone until its level has grown by one (or `seconds` pass).
  bool PayOneLevel(const std::string& zone, float seconds = 20) {
    int level = Z(zone)->currentLevel;
    StandOn(zone);
    for (int i = 0; i < static_cast<int>(seconds / 0.02f) && Z(zone)->currentLevel == level; ++i) Frames(1);
    return Z(zone)->currentLevel == level + 1;
  }
};

TEST(UpgradeZoneTest, EachPaidLevelRaisesTheCashiersBonusAndAsksTheNextPrice) {
  ZoneShop s(2000);
  EXPECT_EQ(s.Shows("CashierUp"), "100");
  ASSERT_TRUE(s.PayOneLevel("CashierUp"));
  EXPECT_EQ(s.Bonus(), 15);
  EXPECT_EQ(GameManager::Cash(), 1900);
  s.Frames(2);
  EXPECT_EQ(s.Shows("CashierUp"), "200");
  // Still standing on it: nothing more is taken until the player steps off and on again.
  s.Run(0.5f);
  EXPECT_EQ(GameManager::Cash(), 1900);
  s.StepOff();
  s.Frames(2);
  ASSERT_TRUE(s.PayOneLevel("CashierUp"));
  s.StepOff();
  s.Frames(2);
  ASSERT_TRUE(s.PayOneLevel("CashierUp"));
  s.Frames(2);
  EXPECT_EQ(s.Bonus(), 45);
  EXPECT_EQ(s.Shows("CashierUp"), "800");
  EXPECT_EQ(GameManager::Cash(), 2000 - 100 - 200 - 400);
  int reported = 0;
  for (const json& e : AnalyticsSink::Recent())
    if (e["event"] == "place_Upgrade" && e["params"]["name"] == "CashierUp") {
      ++reported;
      EXPECT_EQ(e["params"]["level"], GameManager::Instance()->GameLoop);
    }
  EXPECT_EQ(reported, 3);
}

TEST(UpgradeZoneTest, WhatLeftTheBalanceIsStoredAtEveryStepAndTheLevelWithItsPaidAmountAtOnce) {
  ZoneShop s(1000);
  s.StandOn("CashierUp");
  bool sawPartPaid = false;
  for (int i = 0; i < 1000 && s.Z("CashierUp")->currentLevel == 0; ++i) {
    s.Frames(1);
    if (s.Z("CashierUp")->currentLevel > 0) break;
    // At every frame the store holds the balance and the zone's claim, adding up to the start.
    int stored = Prefs::GetInt("1CashierUpMoney", 0);
    EXPECT_EQ(Prefs::GetInt("Cash") + stored, 1000) << "frame " << i;
    sawPartPaid |= stored > 0 && stored < 100;
  }
  EXPECT_TRUE(sawPartPaid);
  // The player has not stepped off: the new level and a paid amount of 0 are stored together.
  EXPECT_EQ(Prefs::GetInt("1UpgradeCashierUp"), 1);
  EXPECT_EQ(Prefs::GetInt("1CashierUpMoney"), 0);
  EXPECT_EQ(Prefs::GetInt("Cash"), 900);
}

TEST(UpgradeZoneTest, AStartReappliesTheStoredLevelsOnceAndUpgradesWhatWasPaidInFull) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> before;
    int bonus, stack, level;
    std::string shows;
  };
  const Case cases[] = {
      {"level 2", {{"1UpgradeCashierUp", 2}, {"1UpgradeGatherUp", 2}}, 30, 6 + 10, 2, "400"},
      {"paid in full, killed before the upgrade", {{"1UpgradeCashierUp", 1}, {"1CashierUpMoney", 200}}, 30, 6, 2, "400"},
      {"part paid", {{"1CashierUpMoney", 40}}, 0, 6, 0, "60"},
      {"every level bought", {{"1UpgradeCashierUp", 4}}, 60, 6, 4, "MAX"},
      {"past the list", {{"1UpgradeCashierUp", 9}}, 60, 6, 4, "MAX"},
  };
  for (const Case& c : cases) {
    ZoneShop s(1000, c.before);
    s.Frames(2);
    EXPECT_EQ(s.Bonus(), c.bonus) << c.what;
    EXPECT_EQ(s.Stack(), c.stack) << c.what;
    EXPECT_EQ(s.Z("CashierUp")->currentLevel, c.level) << c.what;
    EXPECT_EQ(s.Shows("CashierUp"), c.shows) << c.what;
  }
}

TEST(UpgradeZoneTest, AFullyBoughtZoneTakesNoCash) {
  ZoneShop s(1000, {{"1UpgradeCashierUp", 4}});
  s.StandOn("CashierUp");
  s.Run(5);
  EXPECT_EQ(GameManager::Cash(), 1000);
  EXPECT_EQ(s.Z("CashierUp")->currentLevel, 4);
  EXPECT_EQ(s.Shows("CashierUp"), "MAX");
}

TEST(UpgradeZoneTest, AFreeLevelIsPaidWithoutCashAndTheNextPriceIsAsked) {
  ZoneShop s(30);
  s.Run(2);
  EXPECT_EQ(s.Z("FreeUp")->currentLevel, 1);
  EXPECT_EQ(s.Get<WorkerCounter>("Cashier2")->multiplyer, 15);
  EXPECT_EQ(s.Shows("FreeUp"), "50");
  EXPECT_EQ(GameManager::Cash(), 30);
}

TEST(UpgradeZoneTest, APeelerLevelGivesTheHarvesterFiveMorePlaces) {
  ZoneShop s(1000);
  ASSERT_TRUE(s.PayOneLevel("GatherUp"));
  EXPECT_EQ(s.Stack(), 6 + 5);
  EXPECT_EQ(Prefs::GetInt("1UpgradeGatherUp"), 1);
}

TEST(UpgradeZoneTest, TheLoaderRefusesAWorkerOfTheWrongKind) {
  RegisterAllComponents();
  json level = {{"objects", json::array({{{"name", "Gatherer"}, {"template", "#GatherWorker"}},
                                         Zone("Z", Vec(0, 0, 0), "#CashierUpgradePrices", "UpgradeCounter", "Gatherer")})}};
  std::vector<std::pair<std::string, std::string>> templates = shop::TemplateFiles();
  World w;
  LevelLibrary lib;
  std::string err;
  EXPECT_FALSE(lib.LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", level.dump()}}, templates, w, &err));
  EXPECT_NE(err.find("has no WorkerCounter"), std::string::npos) << err;
}

}  // namespace
