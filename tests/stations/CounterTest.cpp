// The counter: one payment per 0.75 s at most, only while the cashier's spot is taken and the
// front client stands at the place named "1"; and a start that happens once.
#include <gtest/gtest.h>

#include "customers/ClientManager.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"
#include "stations/ShopFixture.h"
#include "stations/WorkArea.h"

namespace {
using namespace shop;

// A counter with clients already standing in its line, waiting to pay; with `cashier`, a hired
// cashier (bonus 15) stands on its spot.
struct Till : Shop {
  static std::vector<json> Objects(bool cashier) {
    std::vector<json> objects = CounterObjects(Vec(0, 0, 0));
    if (!cashier) return objects;
    objects[0]["components"]["Counter"]["worker"] = "Cashier";
    objects.push_back({{"name", "Cashier"},
                       {"template", "#Cashier"},
                       {"position", Vec(0, 0, 1.5f)},
                       {"components", {{"WorkerCounter", {{"multiplyer", 15}}}}}});
    return objects;
  }
  Counter* counter;
  ClientManager* line;
  CashPoints* pile;
  std::vector<Client*> clients;
  explicit Till(int waiting, bool cashier = false) : Shop(Objects(cashier)) {
    counter = Get<Counter>("Counter");
    line = Get<ClientManager>("Customers");
    pile = Get<CashPoints>("Counter/Cash");
    counter->Initialize();  // no shelf: the manager spawns nobody of its own
    for (int i = 0; i < waiting; ++i) {
      Object* place = line->waitPoints[static_cast<size_t>(i)].Get();
      Object* o = w.Instantiate(*lib->FindTemplate("#ClientA"), w.FindPath("Spawned"), place->Position(),
                                Quaternion::Identity());
      Client* c = o->GetComponent<Client>();
      c->clientManager.Set(line);
      c->finish = line->finishPoint;
      c->SetTarget(place);
      line->currentClients.emplace_back(c);
      ++line->currentClientCount;
      clients.push_back(c);
    }
    Frames();  // they start
    for (Client* c : clients) {
      c->SetState(ClientState::WaitToPay);
      c->arrive = true;
      line->AddClient(c);
    }
  }
  void Staff() { PlayerTo(w.FindPath("Counter/Spot")); }
};

TEST(CounterTest, OneClientPaysPerCooldownWhileTheSpotIsTaken) {
  Till t(4);
  t.Run(2);
  EXPECT_EQ(t.pile->CashAmmount(), 0);  // nobody at the till
  EXPECT_FALSE(t.counter->workArea->IsInside());
  t.Staff();
  std::vector<double> paidAt;
  int notes = 0;
  for (int i = 0; i < 250; ++i) {
    t.Frames();
    if (t.pile->CashAmmount() != notes) {
      EXPECT_EQ(t.pile->CashAmmount() - notes, 6);  // income 6, multiplier 1
      notes = t.pile->CashAmmount();
      paidAt.push_back(t.w.Time());
    }
  }
  ASSERT_EQ(paidAt.size(), 4u);
  for (size_t i = 1; i < paidAt.size(); ++i) EXPECT_GE(paidAt[i] - paidAt[i - 1], 0.75 - 1e-6);
  for (Client* c : t.clients) {
    EXPECT_TRUE(c->paid);
    EXPECT_EQ(c->currentState, ClientState::ToExit);
  }
  EXPECT_TRUE(t.line->clientsInLine.empty());
  EXPECT_EQ(t.counter->inc, 6);
}

TEST(CounterTest, LeavingTheSpotStopsTheService) {
  Till t(3);
  t.Staff();
  t.Run(0.5f);
  EXPECT_EQ(t.pile->CashAmmount(), 6);
  t.PlayerAt({10, 0, -10});
  t.Run(3);
  EXPECT_EQ(t.pile->CashAmmount(), 6);
  EXPECT_EQ(t.line->clientsInLine.size(), 2u);
}

TEST(CounterTest, TheFrontClientPaysOnlyAtThePlaceNamedOne) {
  Till t(2);
  Client* second = t.clients[1];
  // The front client walks off the pay spot: the counter closes the line up instead of paying.
  t.clients[0]->SetTarget(t.w.FindPath("Street/In"));
  t.Staff();
  t.Run(0.3f);
  EXPECT_EQ(t.pile->CashAmmount(), 0);
  EXPECT_EQ(t.clients[0]->target->name, "1");
  EXPECT_EQ(second->target->name, "2");
  t.Run(3);
  EXPECT_EQ(t.pile->CashAmmount(), 12);
}

TEST(CounterTest, AnAngryClientAtTheFrontShowsTheHintAndHoldsTheLine) {
  Till t(1);
  t.clients[0]->SetState(ClientState::Angry);
  t.Staff();
  t.Run(2);
  EXPECT_TRUE(t.counter->AngryClient->ActiveSelf());
  EXPECT_EQ(t.pile->CashAmmount(), 0);
  t.clients[0]->SetState(ClientState::WaitToPay);
  t.clients[0]->multiplyerIncome = 20;
  t.Run(1);
  EXPECT_FALSE(t.counter->AngryClient->ActiveSelf());
  EXPECT_EQ(t.pile->CashAmmount(), 120);
}

TEST(CounterTest, AnEmptyLineIsLeftAlone) {
  Till t(0);
  t.Staff();
  t.Run(1);
  t.line->LineRestack();
  t.line->SetClientsPoint();
  EXPECT_EQ(t.line->currentClientCount, 0);
  EXPECT_EQ(t.pile->CashAmmount(), 0);
}

TEST(CounterTest, ASecondInitializeStartsNothingTwice) {
  std::vector<json> level = CounterObjects(Vec(0, 0, 10));
  level.push_back(ShelfObject("Shelf", Vec(0, 0, 0)));
  Shop s(level);
  Prefs::SetInt("1CounterCash_Cash", 3);
  s.Get<Shelf>("Shelf")->Initialize();
  auto* counter = s.Get<Counter>("Counter");
  counter->Initialize();
  counter->Initialize();
  EXPECT_EQ(s.Get<CashPoints>("Counter/Cash")->CashAmmount(), 3);
  s.Run(1.1f);
  // One first-spawn sequence: a second one would have brought a second client by now.
  EXPECT_EQ(s.Get<ClientManager>("Customers")->currentClientCount, 1);
  EXPECT_EQ(s.w.FindComponents<Client>().size(), 1u);
}

TEST(CounterTest, TheHiredCashierServesAloneAndAddsItsBonusOnlyWhileItStandsThere) {
  {
    Till t(4, true);
    t.Run(3);  // the player is far away: the cashier alone keeps the till
    EXPECT_TRUE(t.counter->workArea->IsInside());
    EXPECT_EQ(t.counter->inc, 6 + 15);
    EXPECT_EQ(t.pile->CashAmmount() % 21, 0);
    EXPECT_GE(t.pile->CashAmmount(), 21);
  }
  {
    // Not bought yet (hidden): no service without the player, and no bonus with the player.
    Till t(4, true);
    t.w.FindPath("Cashier")->SetActive(false);
    t.Run(2);
    EXPECT_EQ(t.pile->CashAmmount(), 0);
    t.Staff();
    t.Run(2);
    EXPECT_EQ(t.counter->inc, 6);
  }
}

}  // namespace
