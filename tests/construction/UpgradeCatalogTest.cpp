// The upgrade window's entries: the price, "FREE" and "MAX", the pips, the buy and ad buttons,
// one purchase per price, what is stored and what a new start reads back. Played on a small shop
// with entries of the real template and price lists of the test's own.
#include <gtest/gtest.h>

#include "app/GameSetup.h"
#include "characters/Player.h"
#include "construction/UIUpdate.h"
#include "platform/Analytics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "services/AdsController.h"
#include "stations/ShopFixture.h"
#include "ui/WindowState.h"

namespace {

using shop::json;

const std::pair<std::string, std::string> kPrices = {"test_prices.json", R"({"templates": [
  {"name": "Free3", "components": {"CostConfig": {"cost": [0, 50, 100]}}},
  {"name": "One", "components": {"CostConfig": {"cost": [30]}}},
  {"name": "Two", "components": {"CostConfig": {"cost": [10, 20]}}}]})"};

json Entry(const std::string& name, const std::string& prices, bool forWorker) {
  return {{"name", name},
          {"template", "#UpgradeEntry"},
          {"components",
           {{"UIUpdate",
             {{"id", name + "Level"}, {"upgradeName", name}, {"_costs", "#" + prices}, {"task", "UpgradePlayerSpeed"},
              {"forWorker", forWorker}}}}}};
}

json Tool() {
  json e = Entry("tool", "Two", false);
  e["components"]["UIUpdate"]["task"] = "UpgradePlayerShovel";
  return e;
}

std::vector<json> Window() {
  return {{{"name", "Window"},
           {"components",
            {{"WindowStateUpgrade", {{"system", "Window"}}}, {"UpgradeSystem", {{"upgrUI", "Window/Page"}}}}},
           {"children",
            json::array({{{"name", "Page"},
                          {"children", json::array({Entry("free", "Free3", false), Entry("one", "One", false),
                                                    Entry("two", "Two", true), Tool()})}}})}}};
}

struct Catalog : shop::Shop {
  explicit Catalog(int cash) : shop::Shop(Window(), {kPrices}) {
    Open(cash);
    AnalyticsSink::ClearRecent();
  }
  // The window opens with this balance: its entries look at it as they are shown.
  void Open(int cash) {
    GameManager::Cash(cash);
    Frames(1);
    Get<WindowStateUpgrade>("Window")->CheckGrey();
  }
  UIUpdate* E(const std::string& name) { return Get<UIUpdate>("Window/Page/" + name); }
  std::string Label(const std::string& name) { return E(name)->cost->text; }
  bool Buy(const std::string& name) { return Widgets::ClickByName(w, "Page/" + name + "/Buy"); }
  bool Ad(const std::string& name) { return Widgets::ClickByName(w, "Page/" + name + "/Ad"); }
  bool Shown(const std::string& path) { return Widgets::ObjectShown(*w.FindPath("Window/Page/" + path)); }
  int Pips(const std::string& name) {
    int n = 0;
    for (auto& pip : E(name)->img) n += pip->GetObject().ActiveSelf() ? 1 : 0;
    return n;
  }
  // A new start of the level on the same store.
  void Restart(int cash) {
    ResetGameGlobals();
    w.LoadLevelNow(1);
    Open(cash);
  }
};

TEST(UpgradeCatalogTest, AFreeFirstPriceShowsFreeCostsNothingAndThenAsksFifty) {
  Catalog c(30);
  EXPECT_EQ(c.Label("free"), "FREE");
  EXPECT_TRUE(c.Shown("free/Buy"));
  ASSERT_TRUE(c.Buy("free"));
  EXPECT_FLOAT_EQ(Player::extraSpeed, 1.1f);
  EXPECT_EQ(GameManager::Cash(), 30);
  EXPECT_EQ(c.Label("free"), "50");
  EXPECT_EQ(c.Pips("free"), 1);
  // 30 is not enough for 50: the ad button stands in for the buy button.
  EXPECT_FALSE(c.Shown("free/Buy"));
  EXPECT_TRUE(c.Shown("free/Ad"));
  EXPECT_FALSE(c.Buy("free"));
  // The ad is asked for under the entry's name; until there is an ad to show, nothing changes.
  ASSERT_TRUE(c.Ad("free"));
  EXPECT_EQ(AdsController::LastPlacement(), "upgrade_free");
  EXPECT_EQ(c.E("free")->level, 1);
  EXPECT_EQ(GameManager::Cash(), 30);
  EXPECT_FLOAT_EQ(Player::extraSpeed, 1.1f);
}

TEST(UpgradeCatalogTest, AListOfNPricesAllowsNPurchasesAndThenShowsMaxForGood) {
  Catalog c(100);
  EXPECT_EQ(c.Label("one"), "30");  // a single price is offered, once
  ASSERT_TRUE(c.Buy("one"));
  EXPECT_EQ(c.Label("one"), "MAX");
  EXPECT_EQ(c.Pips("one"), 1);
  EXPECT_TRUE(c.Shown("one/Buy"));
  EXPECT_FALSE(c.E("one")->buttonBuy->interactable);
  EXPECT_FALSE(c.Shown("one/Ad"));
  EXPECT_FALSE(c.Buy("one"));
  ASSERT_TRUE(c.Buy("two"));
  ASSERT_TRUE(c.Buy("two"));
  EXPECT_FALSE(c.Buy("two"));
  EXPECT_EQ(GameManager::Cash(), 100 - 30 - 10 - 20);
  EXPECT_FLOAT_EQ(Player::extraSpeed, 1.3f);
  EXPECT_EQ(c.Label("two"), "MAX");
  EXPECT_EQ(c.Pips("two"), 2);
  // The stored level counts purchases; a player entry is stored once for the whole game, a
  // staff entry per level.
  EXPECT_EQ(Prefs::GetInt("oneLevel"), 1);
  EXPECT_EQ(Prefs::GetInt("1twoLevel"), 2);
  EXPECT_FALSE(Prefs::HasKey("1oneLevel"));

  c.Restart(100);
  EXPECT_EQ(c.Label("one"), "MAX");
  EXPECT_EQ(c.Label("two"), "MAX");
  EXPECT_EQ(c.Pips("two"), 2);
  EXPECT_FALSE(c.Buy("two"));
  EXPECT_EQ(c.Label("free"), "FREE");
  EXPECT_FLOAT_EQ(Player::extraSpeed, 1.3f);  // read back from the store, applied once
  EXPECT_EQ(GameManager::Cash(), 100);
}

TEST(UpgradeCatalogTest, AStoredLevelOutsideTheListReadsAsTheNearestOneThereIs) {
  struct Case {
    int stored;
    std::string label;
    int pips;
  };
  for (const Case& k : {Case{1, "20", 1}, Case{2, "MAX", 2}, Case{7, "MAX", 2}, Case{-3, "10", 0}}) {
    Catalog c(100);
    Prefs::SetInt("1twoLevel", k.stored);
    c.Restart(100);
    EXPECT_EQ(c.Label("two"), k.label) << k.stored;
    EXPECT_EQ(c.Pips("two"), k.pips) << k.stored;
    bool max = k.label == "MAX";
    EXPECT_EQ(c.Buy("two"), !max) << k.stored;
  }
}

TEST(UpgradeCatalogTest, EachPurchaseIsReportedWithTheBalanceBeforePayment) {
  Catalog c(100);
  c.Buy("two");
  c.Buy("two");
  std::vector<json> events;
  for (const json& e : AnalyticsSink::Recent())
    if (e["event"] == "upgrade_two") events.push_back(e["params"]);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["name"], "twoLevel");
  EXPECT_EQ(events[0]["level"], 1);
  EXPECT_EQ(events[0]["current_cash"], 100);
  EXPECT_EQ(events[1]["level"], 2);
  EXPECT_EQ(events[1]["current_cash"], 90);
  EXPECT_EQ(events[1]["game_loop"], GameManager::Instance()->GameLoop);
}

TEST(UpgradeCatalogTest, TheLoaderRefusesEntriesThatWouldMixUpTheirKeysOrHaveNoEffect) {
  RegisterAllComponents();
  struct Case {
    json entries;
    const char* expected;
  };
  json again = Entry("a", "One", true);
  json digit = Entry("a", "One", true);
  digit["components"]["UIUpdate"]["id"] = "2speed";
  json task = Entry("a", "One", true);
  task["components"]["UIUpdate"]["task"] = "UpgradeEverything";
  json notPrices = Entry("a", "One", true);
  notPrices["components"]["UIUpdate"]["_costs"] = "#Money";
  json fewPips = Entry("a", "One", true);
  fewPips["components"]["UIUpdate"]["img"] = json::array();
  const Case cases[] = {
      {json::array({Entry("a", "One", true), again}), "\"aLevel\" is already the name of"},
      {json::array({digit}), "begins with a digit"},
      {json::array({task}), "\"UpgradeEverything\" is not an upgrade operation"},
      {json::array({notPrices}), "is not a price list"},
      {json::array({fewPips}), "one pip per price"},
  };
  for (const Case& k : cases) {
    World w;
    LevelLibrary lib;
    std::string err;
    std::vector<std::pair<std::string, std::string>> templates = shop::TemplateFiles();
    templates.push_back(kPrices);
    json level = {{"objects", json::array({{{"name", "Page"}, {"children", k.entries}}})}};
    EXPECT_FALSE(lib.LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", level.dump()}}, templates, w, &err));
    EXPECT_NE(err.find(k.expected), std::string::npos) << err;
  }
}

TEST(UpgradeCatalogTest, APurchaseThatWouldComeToNothingIsNotPaidFor) {
  Catalog c(100);  // this player holds one tool and has no next one to take
  EXPECT_TRUE(c.Buy("tool"));
  EXPECT_EQ(GameManager::Cash(), 100);
  EXPECT_EQ(c.E("tool")->level, 0);
  EXPECT_FALSE(Prefs::HasKey("toolLevel"));
}

}  // namespace

