// The client manager: when clients come, how many, the line from the tail, and what happens to
// the count when clients leave without paying.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "customers/ClientManager.h"
#include "platform/Log.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"
#include "stations/ShopFixture.h"

namespace {
using namespace shop;

// A shop with the counter at z = 10 and `shelves` shelves of chairs and vases at z = 0.
struct Busy : Shop {
  Counter* counter;
  ClientManager* m;
  CashPoints* pile;
  static std::vector<json> Level(int shelves, int points, int maxClients, std::vector<std::string> templates) {
    std::vector<json> l = CounterObjects(Vec(0, 0, 10), 4, maxClients, templates);
    if (shelves >= 1) l.push_back(ShelfObject("Chairs", Vec(-6, 0, 0), points, "Chair"));
    if (shelves >= 2) l.push_back(ShelfObject("Vases", Vec(4, 0, 0), points, "Vase"));
    return l;
  }
  explicit Busy(int shelves = 1, int points = 3, int maxClients = 3,
                std::vector<std::string> templates = {"#ClientA", "#ClientB"})
      : Shop(Level(shelves, points, maxClients, templates)) {
    counter = Get<Counter>("Counter");
    m = Get<ClientManager>("Customers");
    pile = Get<CashPoints>("Counter/Cash");
    for (const char* s : {"Chairs", "Vases"})
      if (Shelf* shelf = Get<Shelf>(s)) shelf->Initialize();
  }
  size_t Clients() { return w.FindComponents<Client>().size(); }
};

TEST(ClientManagerTest, TheFirstClientComesOneSecondAfterTheCounterOpens) {
  Busy b;
  b.counter->Initialize();
  b.Run(0.96f);
  EXPECT_EQ(b.Clients(), 0u);
  b.Run(0.06f);
  EXPECT_EQ(b.Clients(), 1u);
  EXPECT_EQ(b.m->currentClientCount, 1);
  Client* c = b.w.FindComponent<Client>();
  EXPECT_EQ(c->clientManager.Get(), b.m);
  EXPECT_EQ(c->finish.Get(), b.w.FindPath("Street/Out"));
  EXPECT_LT(Distance(c->GetObject().Position(), b.w.FindPath("Street/In")->Position()), 0.5f);
  b.Run(5);
  EXPECT_EQ(b.Clients(), 1u);  // no join, no payment: nobody else comes
}

TEST(ClientManagerTest, NobodyComesWithoutAShelfOrAFreePoint) {
  Busy none(0);
  none.counter->Initialize();
  none.Run(3);
  EXPECT_EQ(none.Clients(), 0u);
  EXPECT_EQ(none.m->currentClientCount, 0);

  Busy full(1, 1);
  Object* spot = full.w.FindPath("Chairs/Spots/ChairsSpot1");
  Object* worker = full.w.CreateObject("Worker", spot);
  full.counter->Initialize();
  full.Run(3);
  EXPECT_EQ(full.Clients(), 0u);
  EXPECT_EQ(full.m->currentClientCount, 0);
  full.w.Destroy(worker);  // the point frees: the next frame with nobody in the shop brings one
  full.Frames(3);
  EXPECT_EQ(full.Clients(), 1u);
}

TEST(ClientManagerTest, TheTailPlaceIsTheOneBehindTheLastTaken) {
  struct Case {
    std::set<int> taken;
    int expected;  // -1: none
  };
  for (const Case& k : {Case{{}, 0}, Case{{0}, 1}, Case{{0, 2}, 3}, Case{{0, 1, 2}, 3}, Case{{3}, -1}, Case{{1, 3}, -1}}) {
    Busy b;
    for (int i : k.taken) b.w.CreateObject("Someone", b.m->waitPoints[static_cast<size_t>(i)].Get());
    Object* got = b.m->FindPosition();
    Object* want = k.expected < 0 ? nullptr : b.m->waitPoints[static_cast<size_t>(k.expected)].Get();
    EXPECT_EQ(got, want) << "expected place " << k.expected;
  }
}

TEST(ClientManagerTest, ClientsThatLeaveWithoutPayingGiveTheirPlaceInTheCountBack) {
  Busy b;
  b.counter->Initialize();
  b.Run(1.1f);
  ASSERT_EQ(b.m->currentClientCount, 1);
  // One that found no point: all points taken before it starts.
  Object* spots = b.w.FindPath("Chairs/Spots");
  for (Object* p : spots->Children())
    if (p->ChildCount() == 0) b.w.CreateObject("Worker", p);
  Object* o = b.w.Instantiate(*b.lib->FindTemplate("#ClientA"), b.w.FindPath("Spawned"), {8, 0.05f, 12}, Quaternion::Identity());
  Client* lost = o->GetComponent<Client>();
  lost->clientManager.Set(b.m);
  b.m->currentClients.emplace_back(lost);
  ++b.m->currentClientCount;
  b.Frames(2);
  EXPECT_EQ(b.w.FindComponents<Client>().size(), 1u);  // it had nowhere to go and left
  EXPECT_EQ(b.m->currentClientCount, 1);
  // Removed with the manager: the count falls with them, and a client outliving it is fine.
  b.w.Destroy(spots->GetChild(2)->GetChild(0));
  b.Frames();
  Object* straggler = b.w.Instantiate(*b.lib->FindTemplate("#ClientB"), b.w.FindPath("Spawned"), {0, 0.05f, 5},
                                      Quaternion::Identity());
  straggler->GetComponent<Client>()->clientManager.Set(b.m);
  b.m->GetObject().SetActive(false);
  b.Frames();
  EXPECT_EQ(b.m->currentClientCount, 0);
  EXPECT_EQ(b.w.FindComponents<Client>().size(), 1u);  // only the straggler, not one of its own
  b.w.Destroy(&b.m->GetObject());
  b.Frames();
  b.w.Destroy(straggler);
  b.Frames();
  EXPECT_EQ(b.w.FindComponents<Client>().size(), 0u);
}

TEST(ClientManagerTest, ShownAgainItSpawnsAgain) {
  Busy b;
  b.counter->Initialize();
  b.Run(1.5f);
  b.m->GetObject().SetActive(false);
  b.Frames();
  EXPECT_EQ(b.Clients(), 0u);
  b.m->GetObject().SetActive(true);
  b.Frames(2);
  EXPECT_EQ(b.Clients(), 1u);
}

TEST(ClientManagerTest, ASingleTemplateIsEnough) {
  Busy b(1, 3, 3, {"#ClientB"});
  b.counter->Initialize();
  b.Run(1.5f);
  ASSERT_EQ(b.Clients(), 1u);
  EXPECT_FLOAT_EQ(b.w.FindComponent<Client>()->speed, 3.2f);
}

TEST(ClientManagerTest, EveryTwentiethClientIsArmedOnceTheTutorialStepHasPassed) {
  for (bool passed : {false, true}) {
    Busy b(1, 3, 50);
    if (passed) Prefs::SetInt("Arrow_Tutorial_21_buyConveyor_Plank", 1);
    int armed = 0;
    std::set<uint64_t> spawned;  // by creation serial: freed objects' addresses come back
    Log::SetSink([&](LogLevel, const std::string& line) { armed += line == "SPAWN ANGRY"; });
    // Clients come and are sent away again, so there is always room for the next.
    while (spawned.size() < 45) {
      b.m->ClientSpawn();
      b.Frames();
      for (Client* c : b.w.FindComponents<Client>()) {
        spawned.insert(c->GetObject().Serial());
        b.w.Destroy(&c->GetObject());
      }
      b.Frames();
    }
    Log::SetSink(nullptr);
    int n = static_cast<int>(spawned.size());
    EXPECT_EQ(armed, passed ? n / 20 : 0);
    EXPECT_EQ(b.m->clientCounter, passed ? n % 20 : n);
    EXPECT_EQ(b.m->currentClientCount, 0);
  }
}

// A busy shop of two shelves and a staffed counter, watched at every step.
TEST(ClientManagerTest, ABusyShopKeepsEveryRule) {
  Busy b(2, 3, 3);
  b.Put(b.Get<Packs>("Chairs/Stock"), LootType::Chair, 8);
  b.Put(b.Get<Packs>("Vases/Stock"), LootType::Vase, 8);
  b.counter->Initialize();
  b.PlayerTo(b.w.FindPath("Counter/Spot"));
  // Keyed by handle, not address: a client spawned after one left may be given its memory.
  std::map<std::pair<uint32_t, uint32_t>, int> payments;
  int notes = 0, maxCount = 0;
  for (int i = 0; i < 60 * 50; ++i) {
    std::vector<Client*> before;
    for (auto& c : b.m->clientsInLine) before.push_back(c.Get());
    b.Frames();
    maxCount = std::max(maxCount, b.m->currentClientCount);
    ASSERT_LE(b.m->currentClientCount, 4);  // maxClients 3 + 2 shelves - 1
    // A point or a line place never holds two clients.
    for (Object* group : {b.w.FindPath("Chairs/Spots"), b.w.FindPath("Vases/Spots"), b.w.FindPath("Counter/Line")})
      for (Object* p : group->Children()) ASSERT_LE(p->ChildCount(), 1) << p->Path() << " at step " << i;
    // Every payment is 6 notes, by a client who has not paid before, and the line moves up.
    if (b.pile->CashAmmount() != notes) {
      ASSERT_EQ(b.pile->CashAmmount() - notes, 6);
      notes = b.pile->CashAmmount();
      ASSERT_FALSE(before.empty());
      Client* payer = before.front();
      Handle h = payer->GetObject().GetHandle();
      ASSERT_EQ(++payments[std::make_pair(h.index, h.generation)], 1);
      EXPECT_EQ(payer->currentState, ClientState::ToExit);
      for (size_t k = 1; k < before.size() && k <= b.m->waitPoints.size(); ++k)
        EXPECT_EQ(before[k]->target->name, std::to_string(k)) << "moved up to place " << k;
    }
  }
  EXPECT_EQ(maxCount, 4);
  EXPECT_GE(payments.size(), 10u);
  EXPECT_EQ(static_cast<int>(payments.size()) * 6, notes);
  // Both kinds were bought: clients chose between the two shelves.
  EXPECT_LT(b.Get<Packs>("Chairs/Stock")->CountFill(), 8);
  EXPECT_LT(b.Get<Packs>("Vases/Stock")->CountFill(), 8);
}

}  // namespace
