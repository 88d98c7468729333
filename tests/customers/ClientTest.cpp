// One client's visit: what it orders, anger and calming, and a calmed client that still reaches
// the till.
#include <gtest/gtest.h>

#include "customers/AngryClien.h"
#include "customers/ClientManager.h"
#include "platform/Physics.h"
#include "platform/Widgets.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"
#include "stations/ShopFixture.h"

namespace {
using namespace shop;

// A shelf of chairs near the street and a counter far from it, so the walk to the line is long.
struct Visit : Shop {
  Counter* counter;
  ClientManager* m;
  CashPoints* pile;
  Visit() : Shop([] {
              std::vector<json> l = CounterObjects(Vec(-6, 0, 16), 4, 3, {"#ClientA"});
              l.push_back(ShelfObject("Chairs", Vec(4, 0, 0)));
              return l;
            }()) {
    counter = Get<Counter>("Counter");
    m = Get<ClientManager>("Customers");
    pile = Get<CashPoints>("Counter/Cash");
    Get<Shelf>("Chairs")->Initialize();
    Put(Get<Packs>("Chairs/Stock"), LootType::Chair, 1);
  }
  Client* First() {
    counter->Initialize();
    Run(1.02f);
    return w.FindComponent<Client>();
  }
  void Staff() { PlayerTo(w.FindPath("Counter/Spot")); }
};

TEST(ClientTest, ItOrdersTheKindOfItsShelfWhatEverTheOrderListHolds) {
  struct Case {
    std::vector<LootType> orders;
    std::vector<LootType> accepted;
  };
  for (const Case& k : {Case{{}, {LootType::Chair}}, Case{{LootType::Vase, LootType::Sit}, {LootType::Chair, LootType::Sit}}}) {
    Visit v;
    GameManager::Instance()->clientOrders = k.orders;
    Client* c = v.First();
    ASSERT_NE(c, nullptr);
    v.Frames();
    EXPECT_EQ(c->lootType, LootType::Chair);
    EXPECT_EQ(c->inventory->neededLoot, k.accepted);
    EXPECT_EQ(c->inventory->max, 1);
    EXPECT_EQ(c->icon->picture, "chair");
    EXPECT_EQ(c->textNum->text, "1");
    EXPECT_EQ(c->target->Parent(), v.w.FindPath("Chairs/Spots"));
  }
}

TEST(ClientTest, WithoutTheTutorialSwitchNobodyTurnsAngry) {
  Visit v;
  Client* c = v.First();
  c->TryMe();
  v.Staff();
  bool angry = false;
  for (int i = 0; i < 20 * 50 && v.pile->CashAmmount() == 0; ++i) {
    v.Frames();
    angry |= c->currentState == ClientState::Angry;
  }
  EXPECT_FALSE(angry);
  EXPECT_EQ(v.pile->CashAmmount(), 6);
}

TEST(ClientTest, ANewClientGoesWhereThereIsRoomToStand) {
  std::vector<json> l = CounterObjects(Vec(0, 0, 10), 4, 6);
  l.push_back(ShelfObject("Full", Vec(-6, 0, 0), 2));
  l.push_back(ShelfObject("Open", Vec(4, 0, 0), 3, "Vase"));
  Shop s(l);
  s.Get<Shelf>("Full")->Initialize();
  s.Get<Shelf>("Open")->Initialize();
  for (Object* p : s.w.FindPath("Full/Spots")->Children()) s.w.CreateObject("Worker", p);
  auto* m = s.Get<ClientManager>("Customers");
  for (int i = 0; i < 2; ++i) {
    m->ClientSpawn();
    s.Frames();
  }
  m->ClientSpawn();
  m->ClientSpawn();  // in the same frame: the last point is already promised
  s.Frames(2);
  m->ClientSpawn();  // nowhere left to stand: nobody comes
  s.Frames(2);
  std::vector<Client*> clients = s.w.FindComponents<Client>();
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(m->currentClientCount, 3);
  for (Client* c : clients) {
    EXPECT_EQ(c->target->Parent(), s.w.FindPath("Open/Spots"));
    EXPECT_EQ(c->lootType, LootType::Vase);
  }
}

TEST(ClientTest, AClientAtItsPointFacesTheWayThePointDoesWhateverTurnedEither) {
  std::vector<json> l = CounterObjects(Vec(0, 0, 10), 4, 1);
  l.push_back(ShelfObject("Open", Vec(4, 0, 0), 1));  // no stock: the client stays at its point
  Shop s(l);
  s.Get<Shelf>("Open")->Initialize();
  Object* point = s.w.FindPath("Open/Spots/OpenSpot1");
  point->SetLocalRotation(Quaternion::AngleAxis(90, Vector3::Up()));
  s.Get<ClientManager>("Customers")->ClientSpawn();
  s.Frames();
  Client* c = s.w.FindComponent<Client>();
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 30 * 50 && !c->stay; ++i) s.Frames();
  ASSERT_TRUE(c->stay);
  ASSERT_EQ(c->target.Get(), point);
  s.Run(1);  // until the walk has come to rest: the crowd turns a client while it still moves
  Object& body = c->GetObject();
  EXPECT_LT(Angle(body.Rotation(), point->Rotation()), 0.01f);
  struct Turn {
    const char* what;
    Object* turned;
  };
  for (const Turn& t :
       {Turn{"the client", &body}, Turn{"the point", point}, Turn{"the shelf's points", point->Parent()}}) {
    SCOPED_TRACE(t.what);
    t.turned->SetRotation(Quaternion::AngleAxis(35, Vector3::Up()) * t.turned->Rotation());
    if (t.turned != &body) body.SetRotation(Quaternion::AngleAxis(-60, Vector3::Up()) * body.Rotation());
    s.Frames();
    EXPECT_TRUE(c->stay);
    EXPECT_LT(Angle(body.Rotation(), point->Rotation()), 0.01f);
  }
}

TEST(ClientTest, AClientWaitsForAnItemOnlyWhileItStandsAtItsPoint) {
  std::vector<json> l = CounterObjects(Vec(0, 0, 10), 4, 1);
  l.push_back(ShelfObject("Open", Vec(4, 0, 0), 1));  // no stock: the client stays at its point
  Shop s(l);
  s.Get<Shelf>("Open")->Initialize();
  s.Get<ClientManager>("Customers")->ClientSpawn();
  s.Frames();
  Client* c = s.w.FindComponent<Client>();
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 30 * 50 && !c->stay; ++i) s.Frames();
  s.Run(1);
  Object* point = c->target.Get();
  Object& body = c->GetObject();
  ASSERT_TRUE(c->isWaitShelfItem());
  // Asked again straight after a move: of the client, or of its point with the client put back
  // where it stood (the client is the point's child, so the point carries it along).
  for (Object* moved : {&body, point}) {
    SCOPED_TRACE(moved->name);
    Vector3 at = moved->Position(), stood = body.Position();
    moved->SetPosition(at + Vector3{0.6f, 0, 0});
    body.SetPosition(moved == &body ? at + Vector3{0.6f, 0, 0} : stood);
    EXPECT_FALSE(c->isWaitShelfItem());
    EXPECT_FALSE(c->CheckDistance(point));
    EXPECT_GT(c->DistanceTo(point), 0.3f);
    moved->SetPosition(at);
    body.SetPosition(stood);
    EXPECT_TRUE(c->isWaitShelfItem());
  }
}

// The player stays at the client's side for as long as `seconds`, while it walks to the line.
void Follow(Visit& v, Client* c, float seconds) {
  for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) {
    v.PlayerAt(c->GetObject().Position() + Vector3{0.7f, 0, 0});
    v.Frames();
  }
}

TEST(ClientTest, AnAngryClientCalmedOnItsWayStillReachesTheTillAndPaysTwentyFold) {
  Visit v;
  Client::angerSwitch = [] { return true; };
  Client* c = v.First();
  c->TryMe();
  for (int i = 0; i < 500 && c->currentState != ClientState::Angry; ++i) v.Frames();
  ASSERT_EQ(c->currentState, ClientState::Angry);
  EXPECT_TRUE(c->_AngryClien->GetObject().ActiveSelf());
  EXPECT_EQ(c->multiplyerIncome, 20);
  EXPECT_EQ(v.m->clientsInLine.size(), 1u);
  AngryClien* widget = c->_AngryClien.Get();
  // Leaving before three seconds empties the bar again.
  Follow(v, c, 1.5f);
  EXPECT_GT(widget->timer, 1.3f);
  EXPECT_TRUE(widget->FillContainer->ActiveSelf());
  v.PlayerAt({15, 0, -15});
  v.Frames(2);
  EXPECT_EQ(widget->timer, 0);
  EXPECT_FALSE(widget->FillContainer->ActiveSelf());
  Follow(v, c, 3.1f);
  ASSERT_TRUE(widget->isEnd);
  EXPECT_EQ(c->currentState, ClientState::WaitToPay);
  EXPECT_FALSE(c->arrive);  // calmed on the way: not at its place yet
  EXPECT_GT(Distance(c->GetObject().Position(), c->target->Position()), 0.2f);
  EXPECT_EQ(Prefs::GetInt("AngryClien"), 1);
  v.Staff();
  for (int i = 0; i < 10 * 50 && v.pile->CashAmmount() == 0; ++i) v.Frames();
  EXPECT_TRUE(c->arrive);
  EXPECT_TRUE(c->paid);
  EXPECT_EQ(v.pile->CashAmmount(), 120);  // income 6 x 20
}

}  // namespace
