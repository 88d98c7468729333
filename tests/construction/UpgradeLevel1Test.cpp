// Level 1's upgrade window end to end, through the program: a script opens both pages and clicks
// every entry past its last price; every effect shows in the dump, every price is taken once,
// and a restart keeps it all. And a process killed while buying or while paying on a zone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "GameHarness.h"
#include "app/GameSetup.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "platform/ChildProcess.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"

namespace {

struct Entry {
  std::string page, name, event;
  std::vector<int> prices;
};
const std::vector<Entry> kEntries = {
    {"PlayerPage", "Speed", "upgrade_player_speed", {50, 100, 200, 400, 800}},
    {"PlayerPage", "Capacity", "upgrade_player_capacity", {40, 80, 160, 320, 640}},
    {"PlayerPage", "Income", "upgrade_player_income", {100, 250, 500, 1000, 2000}},
    {"PlayerPage", "Tool", "upgrade_player_tool", {150, 600}},
    {"StaffPage", "Hire", "upgrade_staff_hire", {150, 300, 600}},
    {"StaffPage", "StaffSpeed", "upgrade_staff_speed", {80, 160, 320, 640, 1280}},
    {"StaffPage", "StaffCapacity", "upgrade_staff_capacity", {80, 160, 320, 640, 1280}},
};

std::map<std::string, std::string> Labels(const nlohmann::json& dump) {
  std::map<std::string, std::string> out;
  for (const auto& w : dump["widgets"]) {
    std::string path = w["path"];
    if (path.size() > 6 && path.compare(path.size() - 6, 6, "/Price") == 0 && w.contains("text")) out[path] = w["text"];
  }
  return out;
}

std::string LabelOf(const nlohmann::json& dump, const Entry& e) {
  return Labels(dump)["Canvas/UpgradeWindow/Panel/" + e.page + "/" + e.name + "/Price"];
}

TEST(UpgradeLevel1Test, EveryEntryTakesEachPriceOnceShowsMaxAndKeepsItsEffectAfterARestart) {
  TempDir tmp;
  std::ostringstream script;
  script << "{\"at\": 2.5, \"goto\": \"UpgradeRoom\"}\n{\"at\": 10, \"goto\": \"StaffRoom\"}\n";
  for (const Entry& e : kEntries) {
    double at = e.page == "PlayerPage" ? 7.0 : 13.0;
    at += 0.5 * (&e - &kEntries[0]);
    for (size_t i = 0; i <= e.prices.size(); ++i)  // one click past the last price
      script << "{\"at\": " << at + 0.05 * static_cast<double>(i) << ", \"click\": \"" << e.page << "/" << e.name
             << "/Buy\"}\n";
  }
  std::ofstream(tmp / "buy.jsonl") << script.str();
  std::string out;
  ASSERT_EQ(RunPlankshop({"--headless", "--seconds", "20", "--data", tmp / "data", "--script", tmp / "buy.jsonl",
                          "--pref", "Cash=int:100000", "--dump", tmp / "dump.json"},
                         &out),
            0)
      << out;
  nlohmann::json d = ReadJson(tmp / "dump.json");
  int total = 0;
  for (const Entry& e : kEntries)
    for (int p : e.prices) total += p;
  EXPECT_EQ(d["cash"], 100000 - total);
  for (const Entry& e : kEntries) EXPECT_EQ(LabelOf(d, e), "MAX") << e.name;
  auto effects = [](const nlohmann::json& dump) {
    EXPECT_NEAR(dump["player"]["speed"].get<double>(), 1.5, 1e-4);
    EXPECT_EQ(dump["player"]["hand"], 5 + 5);
    EXPECT_EQ(dump["player"]["back"], 10 + 10);
    EXPECT_EQ(dump["player"]["tool"], 2);
    EXPECT_NEAR(dump["income"].get<double>(), 1.5, 1e-4);
    EXPECT_EQ(dump["staff"]["workers"], 3);
    EXPECT_NEAR(dump["staff"]["speed"].get<double>(), 1.5, 1e-4);
    EXPECT_EQ(dump["staff"]["capacity"], 3 + 5);
  };
  effects(d);
  EXPECT_EQ(d["prefs"]["1S_StaffCount"]["value"], 3);
  EXPECT_EQ(d["prefs"]["playerSpeedLevel"]["value"], 5);  // a whole-game upgrade: no level prefix
  EXPECT_EQ(d["prefs"]["1staffHireLevel"]["value"], 3);

  // Each price was reported once, with the balance it was paid from.
  std::ifstream log(tmp / "data/analytics.jsonl");
  std::string line;
  std::map<std::string, std::vector<nlohmann::json>> events;
  while (std::getline(log, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j["event"].get<std::string>().rfind("upgrade_", 0) == 0) events[j["event"]].push_back(j["params"]);
  }
  int balance = 100000;
  std::vector<std::pair<int, int>> paid;  // (balance before, price), in the order of the events
  for (const Entry& e : kEntries) {
    ASSERT_EQ(events[e.event].size(), e.prices.size()) << e.name;
    for (size_t i = 0; i < e.prices.size(); ++i) {
      EXPECT_EQ(events[e.event][i]["level"], static_cast<int>(i) + 1);
      paid.emplace_back(events[e.event][i]["current_cash"].get<int>(), e.prices[i]);
    }
  }
  std::sort(paid.rbegin(), paid.rend());
  for (auto [before, price] : paid) {
    EXPECT_EQ(before, balance);
    balance -= price;
  }

  ASSERT_EQ(RunPlankshop({"--headless", "--seconds", "4", "--data", tmp / "data", "--dump", tmp / "again.json"}, &out), 0)
      << out;
  nlohmann::json again = ReadJson(tmp / "again.json");
  EXPECT_EQ(again["cash"], 100000 - total);
  for (const Entry& e : kEntries) EXPECT_EQ(LabelOf(again, e), "MAX") << e.name;
  effects(again);
}

std::string Levels() { return std::string(PLANKSHOP_SOURCE_DIR) + "/levels"; }

TEST(UpgradeLevel1Test, AProcessKilledRightAfterABuyComesBackWithTheWholePurchase) {
  GameRun run;  // started on the same store once the child is gone
  std::string data = run.data.path;
  ChildProcess child([&] {
    Options o;
    std::string err;
    ParseOptions({"--headless", "--data", data, "--levels", Levels(), "--pref", "Cash=int:1000"}, &o, &err);
    Runner r;
    if (!r.Start(o, &err)) return false;
    r.RunFor(2.5);
    GameManager::Instance()->player->GetObject().SetPosition(r.GetWorld().FindPath("UpgradeRoom")->Position());
    r.RunFor(0.5);
    // The tap lands between two frames; the process dies right after it.
    return Widgets::ClickByName(r.GetWorld(), "PlayerPage/Speed/Buy");
  });
  ASSERT_TRUE(child.Ready());
  ASSERT_TRUE(child.Kill());
  Prefs::Close();
  std::string err;
  ASSERT_TRUE(Prefs::Open(data, &err)) << err;
  EXPECT_EQ(Prefs::GetInt("Cash"), 950);
  EXPECT_EQ(Prefs::GetInt("playerSpeedLevel"), 1);
  EXPECT_FLOAT_EQ(Prefs::GetFloat("P_Speed"), 1.1f);
  Prefs::Close();
  ASSERT_TRUE(run.Start());
  run.Run(3);
  nlohmann::json d = run.Dump();
  EXPECT_EQ(d["cash"], 950);
  EXPECT_NEAR(d["player"]["speed"].get<double>(), 1.1, 1e-4);
  EXPECT_EQ(LabelOf(d, kEntries[0]), "100");
}

TEST(UpgradeLevel1Test, AProcessKilledWhilePayingOnAZoneLosesNoCash) {
  for (int kill = 0; kill < 3; ++kill) {
    GameRun run;  // started on the same store once the child is gone
    std::string data = run.data.path;
    double at = 0.35 + 0.37 * kill;  // into the payment: notes in the air, or just after the upgrade
    ChildProcess child([&] {
      Options o;
      std::string err;
      std::vector<std::string> args = {"--headless", "--data", data, "--levels", Levels(), "--pref", "Cash=int:150"};
      for (const std::string& p : FirstShopBought()) args.push_back(p);
      args.insert(args.end(), {"--pref", "1SellbuyCashier=int:1"});
      ParseOptions(args, &o, &err);
      Runner r;
      if (!r.Start(o, &err)) return false;
      r.RunFor(2.5);
      GameManager::Instance()->player->GetObject().SetPosition(
          r.GetWorld().FindPath("Staff/CashierPlace/CashierUpgrade")->Position());
      r.RunFor(at);
      return true;
    });
    ASSERT_TRUE(child.Ready());
    ASSERT_TRUE(child.Kill());
    Prefs::Close();
    std::string err;
    ASSERT_TRUE(Prefs::Open(data, &err)) << err;
    int cash = Prefs::GetInt("Cash"), held = Prefs::GetInt("1CashierUpgradeMoney", 0);
    int level = Prefs::GetInt("1UpgradeCashierUpgrade", 0);
    EXPECT_EQ(cash + held + (level >= 1 ? 100 : 0), 150) << "kill " << kill;
    EXPECT_LE(level, 1);
    EXPECT_LT(cash, 150) << "kill " << kill;
    Prefs::Close();
    // The next start applies what was paid once: a level bought stays one level.
    ASSERT_TRUE(run.Start());
    run.Run(3);
    nlohmann::json d = run.Dump();
    EXPECT_EQ(d["staff"]["cashierBonus"], 15 * level) << "kill " << kill;
  }
}

}  // namespace
