// The selling loop of level 1, played by a script from an empty data folder: planks to the
// conveyor, chairs to the shelf, clients paying at the counter, the piles collected. Every note
// paid into a pile is either still lying there or in the balance.
#include <gtest/gtest.h>

#include <fstream>

#include "GameHarness.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "platform/Prefs.h"
#include "stations/CashPoints.h"

namespace {

const char* kScript =
    "{\"at\": 8.8, \"goto\": \"ConveyorLoad\"}\n"
    "{\"at\": 15.5, \"goto\": \"ConveyorTake\"}\n"
    "{\"at\": 17.8, \"goto\": \"ConveyorDeliver\"}\n"
    "{\"at\": 18.8, \"goto\": \"ShelfLoad\"}\n"
    "{\"at\": 22.5, \"goto\": \"ShelfDeliver\"}\n"
    "{\"at\": 23.6, \"goto\": \"CounterCash\"}\n"
    "{\"at\": 25.8, \"goto\": \"CashierSpot\"}\n"
    "{\"at\": 37.0, \"goto\": \"CounterCash\"}\n"
    "{\"at\": 40.0, \"goto\": \"ShelfCash\"}\n";

constexpr int kChairs = 3;      // nine planks at three a chair
constexpr int kIncome = 6;      // per client at the counter
constexpr int kTip = 2;         // per chair taken from the shelf

int Pref(const nlohmann::json& dump, const std::string& key) {
  return dump["prefs"].contains(key) ? dump["prefs"][key]["value"].get<int>() : -1;
}

struct Loop : GameRun {
  TempDir tmp;
  bool Play(const std::string& text = kScript) {
    std::string script = tmp / "loop.jsonl";
    std::ofstream(script) << text;
    // The shop is bought and the player comes back with nine planks on the back.
    std::vector<std::string> args = FirstShopBought();
    args.insert(args.end(), {"--script", script, "--pref", "1PlayerBack2=int:9"});
    return Start(args);
  }
  CashPoints* Pile(const char* name) { return world().Find(name)->GetComponent<CashPoints>(); }
  int Flying() {
    int n = 0;
    for (LootBehaviour* f : world().FindComponents<LootBehaviour>()) n += f->Flying() ? 1 : 0;
    return n;
  }
};

TEST(SellingLoopTest, EveryNotePaidIsInThePilesOrInTheBalance) {
  Loop g;
  ASSERT_TRUE(g.Play());
  g.Run(36.5);
  // Three chairs sold, three clients paid; the player has stood on the counter's pile on the way
  // in but it was empty then.
  nlohmann::json d = g.Dump();
  int counterNotes = g.Pile("CounterCash")->CashAmmount(), shelfNotes = g.Pile("ShelfCash")->CashAmmount();
  EXPECT_EQ(d["cash"].get<int>() + counterNotes + shelfNotes, kChairs * (kIncome + kTip));
  EXPECT_EQ(Pref(d, "1CounterCash_Cash"), counterNotes);
  EXPECT_EQ(Pref(d, "1ChairShelfCash_Cash"), shelfNotes);
  EXPECT_EQ(shelfNotes, kChairs * kTip);
  EXPECT_EQ(GameManager::Instance()->player->inventory->CountFill(), 0);

  g.Run(10);  // both piles collected
  d = g.Dump();
  EXPECT_EQ(g.Flying(), 0);
  EXPECT_EQ(d["cash"].get<int>(), kChairs * (kIncome + kTip));
  EXPECT_EQ(Pref(d, "Cash"), kChairs * (kIncome + kTip));
  EXPECT_EQ(Pref(d, "1CounterCash_Cash"), g.Pile("CounterCash")->CashAmmount());
  EXPECT_EQ(Pref(d, "1ChairShelfCash_Cash"), g.Pile("ShelfCash")->CashAmmount());
  EXPECT_EQ(g.Pile("CounterCash")->CashAmmount() + g.Pile("ShelfCash")->CashAmmount(), 0);
  EXPECT_EQ(d["widgets"].dump().find("\"text\":\"0/8\"") != std::string::npos, true);
}

TEST(SellingLoopTest, ARestartMidLoopKeepsTheBalanceAndThePiles) {
  Loop g;
  // The same walk, but the shelf's pile is left alone; the restart comes after the stacks' save
  // at 50 s, so the shelf and the hands restore what they held then (nothing).
  std::string script = kScript;
  ASSERT_TRUE(g.Play(script.substr(0, script.rfind("{\"at\": 40.0"))));
  g.Run(52);
  ASSERT_EQ(g.Flying(), 0);
  int cash = GameManager::Cash();
  int shelfNotes = g.Pile("ShelfCash")->CashAmmount();
  EXPECT_EQ(cash, kChairs * kIncome);
  EXPECT_EQ(shelfNotes, kChairs * kTip);
  EXPECT_GT(g.world().FindComponents<Client>().size(), 0u);

  TempDir tmp;
  std::string after = tmp / "after.jsonl";
  std::ofstream(after) << "{\"at\": 2.5, \"goto\": \"ShelfCash\"}\n";
  ASSERT_TRUE(g.Restart({"--script", after}));
  g.Run(2.5);
  EXPECT_EQ(GameManager::Cash(), cash);
  EXPECT_EQ(g.Pile("ShelfCash")->CashAmmount(), shelfNotes);
  EXPECT_EQ(g.Pile("CounterCash")->CashAmmount(), 0);
  EXPECT_EQ(g.world().FindComponents<Client>().size(), 0u);  // clients are not kept
  EXPECT_EQ(g.Flying(), 0);
  g.Run(5);
  EXPECT_EQ(GameManager::Cash(), cash + shelfNotes);
  EXPECT_EQ(Prefs::GetInt("1ChairShelfCash_Cash", -1), 0);
}

}  // namespace
