// The staff roster and the delivery worker: hired workers carry finished goods from a conveyor's
// output to a shelf with no player input, never share a spot, wait while there is nothing to do,
// and come back at the next start as many as were hired. Played on a small shop of its own.
#include <gtest/gtest.h>

#include "platform/Nav.h"
#include "platform/Prefs.h"
#include "staff/WorkerDeliver.h"
#include "staff/WorkerManager.h"
#include "staff/Workers.h"
#include "stations/Conveyour.h"
#include "stations/ShopFixture.h"
#include "stations/Shelf.h"

namespace {

using shop::json;
using shop::Vec;

// A plank-to-chair conveyor at the origin whose pick-up spot lies in its output zone, a shelf of
// `kind` to the right with its drop-off spot in its loading zone, and the staff roster with its
// waiting and spawn points on the left.
std::vector<json> StaffShop(const std::string& kind = "Chair") {
  json conveyor = shop::ConveyorObject("Conv", Vec(0, 0, 0), 1);
  conveyor["components"]["Conveyour"]["deliverArea"] = "Conv/Deliver";
  conveyor["components"]["Conveyour"]["shelves"] = json::array({"Shelf"});
  conveyor["children"].push_back({{"name", "Deliver"}, {"position", Vec(2, 0.05f, 3)}});
  json shelf = shop::ShelfObject("Shelf", Vec(8, 0, -4), 3, kind);
  shelf["components"]["Shelf"]["deliverArea"] = "Shelf/Deliver";
  shelf["children"].push_back({{"name", "Deliver"}, {"position", Vec(0, 0.05f, -1.5f)}});
  json staff = {{"name", "Staff"},
                {"components",
                 {{"WorkerManager",
                   {{"workerPref", "#DeliveryWorker"}, {"workerWaitingPoint", "Staff/Wait"}, {"workSpawnPoint", "Staff/Spawn"}}}}},
                {"children", json::array({{{"name", "Wait"}, {"position", Vec(-6, 0.05f, 0)}},
                                          {{"name", "Spawn"}, {"position", Vec(-6, 0.05f, 3)}}})}};
  return {conveyor, shelf, staff};
}

struct StaffShopRun : shop::Shop {
  explicit StaffShopRun(const std::string& kind = "Chair", bool start = true) : shop::Shop(StaffShop(kind)) {
    PlayerAt({0, 0, -14});  // out of the way: nobody but the staff works here
    if (start) {
      Get<Conveyour>("Conv")->Initialize();
      Get<Shelf>("Shelf")->Initialize();
    }
  }
  WorkerManager* Roster() { return Get<WorkerManager>("Staff"); }
  Packs* Output() { return Get<Conveyour>("Conv")->takeInventory.Get(); }
  Packs* Stock() { return Get<Shelf>("Shelf")->inventory.Get(); }
  std::vector<WorkerDeliver*> Staff() { return w.FindComponents<WorkerDeliver>(); }
};

TEST(StaffTest, AHiredWorkerCarriesFinishedGoodsToTheShelfWithNoPlayerInput) {
  StaffShopRun s;
  s.Put(s.Output(), LootType::Chair, 3);
  ASSERT_NE(s.Roster()->Hire(nullptr), nullptr);
  s.Run(30);
  EXPECT_EQ(s.Stock()->countTypeFill[static_cast<size_t>(LootType::Chair)], 3);
  EXPECT_EQ(s.Output()->CountFill(), 0);
  WorkerDeliver* worker = s.Staff().at(0);
  EXPECT_EQ(worker->Carried(), 0);
  EXPECT_EQ(worker->state, WorkerDeliver::workState::searchWork);
  EXPECT_EQ(GameManager::Cash(), 0);
}

TEST(StaffTest, TwoWorkersNeverStandAtOneSpot) {
  StaffShopRun s;
  s.Put(s.Output(), LootType::Chair, 6);
  s.Roster()->Hire(nullptr);
  s.Roster()->Hire(nullptr);
  Object* pick = s.Get<Conveyour>("Conv")->deliverArea.Get();
  Object* drop = s.Get<Shelf>("Shelf")->deliverArea.Get();
  int most = 0;
  for (int i = 0; i < 3000; ++i) {
    s.Frames(1);
    most = std::max({most, pick->ChildCount(), drop->ChildCount()});
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(s.Stock()->countTypeFill[static_cast<size_t>(LootType::Chair)], 6);
  EXPECT_EQ(s.Staff().size(), 2u);
}

TEST(StaffTest, WithNothingToDoAWorkerWaitsAtTheWaitingPoint) {
  struct Case {
    const char* what;
    std::string shelfKind;
    bool started;
  };
  // No conveyor started at all; or a conveyor whose goods no shelf takes (chairs, vase shelf).
  for (const Case& c : {Case{"no conveyor", "Chair", false}, Case{"no shelf for its goods", "Vase", true}}) {
    StaffShopRun s(c.shelfKind, c.started);
    if (c.started) s.Put(s.Output(), LootType::Chair, 3);
    s.Roster()->Hire(nullptr);
    s.Run(15);
    WorkerDeliver* worker = s.Staff().at(0);
    Vector3 d = worker->GetObject().Position() - s.w.FindPath("Staff/Wait")->Position();
    d.y = 0;
    EXPECT_LT(d.Length(), Workers::kArriveWait) << c.what;
    EXPECT_EQ(worker->Carried(), 0) << c.what;
    EXPECT_EQ(worker->state, WorkerDeliver::workState::searchWork) << c.what;
    if (c.started) EXPECT_EQ(s.Output()->CountFill(), 3) << c.what;
  }
}

TEST(StaffTest, AStartRecreatesTheHiredCountNoMoreNoFewer) {
  struct Case {
    bool stored;
    int count;
    size_t expected;
  };
  for (const Case& c : {Case{false, 0, 0}, Case{true, 3, 3}, Case{true, -2, 0},
                        Case{true, 9999, static_cast<size_t>(WorkerManager::kMaxStaff)}}) {
    StaffShopRun s;
    if (c.stored) Prefs::SetInt("1S_StaffCount", c.count);
    s.Roster()->Initialize();
    s.Roster()->Initialize();  // a second call makes nobody twice
    s.Frames(1);
    ASSERT_EQ(s.Staff().size(), c.expected) << c.count;
    EXPECT_EQ(s.Roster()->Hired(), static_cast<int>(c.expected));
    for (WorkerDeliver* d : s.Staff()) {
      Vector3 at = d->GetObject().Position() - s.w.FindPath("Staff/Spawn")->Position();
      EXPECT_LT(Vector3(at.x, 0, at.z).Length(), 1.0f);  // one frame on its way to the waiting point
    }
    EXPECT_EQ(s.Roster()->workers.size(), c.expected);
  }
}

TEST(StaffTest, AHiredWorkerIsCountedAtOnceAndReadsTheStaffSettingsPaidBefore) {
  StaffShopRun s;
  // Bought with nobody hired yet: the roster keeps and stores them.
  s.Roster()->ChangeStaffCapacity(2);
  Workers::extraSpeed = 1.5f;
  s.Roster()->SaveSettings();
  EXPECT_EQ(Prefs::GetInt("S_inventoryCap"), 5);  // 3 to start with
  EXPECT_FLOAT_EQ(Prefs::GetFloat("S_Speed"), 1.5f);
  Workers::extraSpeed = 1;  // a new run: only the store remembers
  s.Roster()->Hire(nullptr);
  EXPECT_EQ(Prefs::GetInt("1S_StaffCount"), 1);  // before the new worker has had a frame
  s.Put(s.Output(), LootType::Chair, 1);
  s.Frames(5);
  WorkerDeliver* worker = s.Staff().at(0);
  EXPECT_EQ(worker->inventory->max, 5);
  EXPECT_FLOAT_EQ(Workers::extraSpeed, 1.5f);
  ASSERT_TRUE(worker->isMoving);
  EXPECT_FLOAT_EQ(worker->agent->speed, worker->speed * 1.5f);
  // A capacity bought now reaches the worker at once and the store with it.
  s.Roster()->ChangeStaffCapacity(1);
  EXPECT_EQ(worker->inventory->max, 6);
  EXPECT_EQ(Prefs::GetInt("S_inventoryCap"), 6);
}

TEST(StaffTest, AWorkerOnlyPicksUpWhatItsStackIsFor) {
  StaffShopRun s;
  s.Roster()->Hire(nullptr);
  s.Frames(1);
  WorkerDeliver* worker = s.Staff().at(0);
  EXPECT_EQ(worker->PickupStack(LootType::Vase), nullptr);  // nothing chosen yet: a stray item stays
  s.Put(s.Output(), LootType::Chair, 1);
  s.Run(1);
  EXPECT_EQ(worker->PickupStack(LootType::Chair), worker->inventory.Get());
  EXPECT_EQ(worker->PickupStack(LootType::Vase), nullptr);
}

TEST(StaffTest, AWorkersLoadIsKeptAndTakenToAShelfAtTheNextStart) {
  StaffShopRun s;
  Prefs::SetInt("1StaffHand04", 2);  // the first hired worker carried two chairs when the run ended
  s.Roster()->Hire(nullptr);
  s.Frames(1);
  WorkerDeliver* worker = s.Staff().at(0);
  EXPECT_EQ(worker->Carried(), 2);
  s.Run(20);
  EXPECT_EQ(s.Stock()->countTypeFill[static_cast<size_t>(LootType::Chair)], 2);
  EXPECT_EQ(worker->Carried(), 0);
  // And what it carries is stored like any stack of the level.
  s.Put(s.Output(), LootType::Chair, 3);
  s.Run(30);
  EXPECT_EQ(Prefs::GetInt("1StaffHand04", -1), worker->inventory->countTypeFill[4]);
}

}  // namespace

