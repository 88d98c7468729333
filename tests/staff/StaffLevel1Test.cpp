// Level 1 with its staff bought: with no player input the harvester hands planks to the plank
// conveyor, the delivery worker takes the chairs to the shelves, and the cashier serves the line;
// and a zone's levels are read back at the next start.
#include <gtest/gtest.h>

#include "GameHarness.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "platform/Prefs.h"
#include "progression/TutorialArrow.h"
#include "progression/TutorialSystem.h"
#include "customers/ClientManager.h"
#include "staff/WorkerCounter.h"
#include "staff/WorkerDeliver.h"
#include "staff/WorkerGather.h"
#include "stations/CashPoints.h"
#include "stations/Conveyour.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"

namespace {

std::vector<std::string> StaffBought(std::vector<std::string> more = {}) {
  std::vector<std::string> args = FirstShopBought();
  for (const char* p : {"1SellbuyCashier=int:1", "1SellbuyGatherer_Plank=int:1", "1S_StaffCount=int:1",
                        "1PlankConveyorOut4=int:6"})
    args.insert(args.end(), {"--pref", p});
  for (const std::string& p : more) args.insert(args.end(), {"--pref", p});
  return args;
}

TEST(StaffLevel1Test, TheStaffRunTheShopWhileThePlayerStandsStill) {
  GameRun run;
  ASSERT_TRUE(run.Start(StaffBought()));
  run.Run(3);
  World& w = run.world();
  ASSERT_EQ(w.FindComponents<WorkerDeliver>().size(), 1u);
  Conveyour* planks = w.FindPath("PlankConveyor")->GetComponent<Conveyour>();
  Shelf* chairs = w.FindPath("ChairShelf")->GetComponent<Shelf>();
  CashPoints* till = w.FindPath("Counter/CounterCash")->GetComponent<CashPoints>();
  WorkerGather* gatherer = w.FindPath("Staff/GathererPlace/Gatherer")->GetComponent<WorkerGather>();
  int planksIn = 0, gathered = 0, stocked = 0, paid = 0;
  int lastIn = planks->loadInventory->CountFill(), lastStock = chairs->inventory->CountFill();
  int lastNotes = till->CashAmmount();
  for (int i = 0; i < 240 * 50; ++i) {
    run.Run(0.02);
    gathered = std::max(gathered, gatherer->Carried());
    int in = planks->loadInventory->CountFill();
    planksIn += std::max(0, in - lastIn);
    lastIn = in;
    int stock = chairs->inventory->CountFill();
    stocked += std::max(0, stock - lastStock);
    lastStock = stock;
    int notes = till->CashAmmount();
    paid += std::max(0, notes - lastNotes);
    lastNotes = notes;
  }
  EXPECT_GT(gathered, 0);   // the harvester cut planks ...
  EXPECT_GT(planksIn, 0);   // ... and handed them to the conveyor
  EXPECT_GE(stocked, 6);    // the chairs that waited went to the shelf
  EXPECT_GT(paid, 0);       // the cashier served while the player was elsewhere
  EXPECT_EQ(GameManager::Cash(), 0);  // nobody collected: the player never moved
}

TEST(StaffLevel1Test, ZoneLevelsAreReadBackAtTheNextStart) {
  GameRun run;
  // A delivery capacity in the store is for delivery workers only.
  ASSERT_TRUE(run.Start(
      StaffBought({"1UpgradeCashierUpgrade=int:2", "1UpgradeGathererUpgrade=int:2", "S_inventoryCap=int:9"})));
  run.Run(3);
  nlohmann::json d = run.Dump();
  EXPECT_EQ(d["staff"]["cashierBonus"], 30);      // each sale the cashier serves pays 30 more
  EXPECT_EQ(d["staff"]["gathererStack"], 6 + 10);  // the harvester's stack, 5 more a level
  EXPECT_EQ(d["staff"]["capacity"], 9);
  ASSERT_TRUE(run.Restart(StaffBought()));
  run.Run(3);
  d = run.Dump();
  EXPECT_EQ(d["staff"]["cashierBonus"], 30);
  EXPECT_EQ(d["staff"]["gathererStack"], 16);
  EXPECT_EQ(d["staff"]["workers"], 1);
  // The first sale the cashier serves pays the counter's 6 and the bonus of two levels.
  Counter* counter = run.world().FindPath("Counter")->GetComponent<Counter>();
  for (int i = 0; i < 180 && counter->inc == 0; ++i) run.Run(1);
  EXPECT_EQ(counter->inc, 6 + 30);
}

}  // namespace

namespace {

const TutorialArrow* Shown() {
  for (const Ref<TutorialArrow>& a : TutorialSystem::Instance()->arrows)
    if (a && a->GetObject().ActiveInHierarchy()) return a.Get();
  return nullptr;
}

TEST(StaffLevel1Test, AfterTheSitesTheArrowsLeadToTheCashierItsZoneAndTheUpgradeWindow) {
  GameRun run;
  std::vector<std::string> args = FirstShopBought();
  args.insert(args.end(), {"--pref", "TutorialStep=int:17", "--pref", "Cash=int:1000"});
  ASSERT_TRUE(run.Start(args));
  run.Run(6);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->idName, "50_buyCashier");
  Player* p = GameManager::Instance()->player.Get();
  for (const char* where : {"Staff/buyCashier/Site", "Staff/CashierPlace/CashierUpgrade", "UpgradeRoom"}) {
    p->GetObject().SetPosition(run.world().FindPath(where)->Position());
    for (int i = 0; i < 500 && Shown() && Shown()->GetObject().Position().x == run.world().FindPath(where)->Position().x; ++i)
      run.Run(0.02);
    p->GetObject().SetPosition({0, 0, -4});
    run.Run(4);
  }
  EXPECT_EQ(Prefs::GetInt("1SellbuyCashier"), 1);
  EXPECT_EQ(Prefs::GetString("Arrow_Tutorial_51_upgrade_Cashier"), "51_upgrade_Cashier");
  EXPECT_EQ(Prefs::GetString("Arrow_Tutorial_52_upgrades"), "52_upgrades");
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->idName, "53_staff");
}

}  // namespace
