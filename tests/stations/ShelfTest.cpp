// The shelf: stocking from the hands, the "N/8" label, serving a waiting client one item with a
// tip, the standing points, and a start that happens once.
#include <gtest/gtest.h>

#include "core/ColliderTrigger.h"
#include "platform/Widgets.h"
#include "stations/Shelf.h"
#include "stations/ShopFixture.h"

namespace {
using namespace shop;

// A shop world with a single chair shelf. The shelf, its stock and its tip pile are looked up once
// at construction, so a test can fill or read them directly without walking the player there.
struct Stand : Shop {
  Shelf* shelf;
  Packs* stock;
  CashPoints* tips;
  explicit Stand(int cap = 8, int points = 3) : Shop(std::vector<json>{ShelfObject("Shelf", Vec(0, 0, 0), points, "Chair", cap)}) {
    shelf = Get<Shelf>("Shelf");
    stock = Get<Packs>("Shelf/Stock");
    tips = Get<CashPoints>("Shelf/Tips");
  }
  std::string Label() { return shelf->counter->text; }
  // Puts a client exactly on the named spot but parents it under Spawned. A spot counts as taken
  // once it has a child, so placing the client does not itself occupy the spot.
  Client* ClientAt(const std::string& spot) {
    Object* p = w.FindPath("Shelf/Spots/" + spot);
    Object* o = w.Instantiate(*lib->FindTemplate("#ClientA"), w.FindPath("Spawned"), p->Position(), Quaternion::Identity());
    return o->GetComponent<Client>();
  }
};

TEST(ShelfTest, StocksFromTheHandsAndShowsCountOutOfEight) {
  Stand s(10);
  s.shelf->Initialize();
  EXPECT_EQ(s.Label(), "shelf");  // never loaded: the text of the level data
  s.Put(s.player->inventory.Get(), LootType::Chair, 4);
  s.Put(s.player->inventory.Get(), LootType::Vase, 1);
  s.PlayerTo(s.w.FindPath("Shelf/Load"));
  s.Run(1.5f);
  EXPECT_EQ(s.stock->CountFill(), 4);
  EXPECT_EQ(s.Label(), "4/8");
  EXPECT_EQ(s.player->inventory->CountFill(), 1);  // the vase is not sold here
  // These chairs go straight into the stock, bypassing the hands, so the label is refreshed by
  // hand. With 4 already there, 6 more reach the capacity of 10 given to the fixture.
  s.Put(s.stock, LootType::Chair, 6);
  s.shelf->RefreshCounter();
  EXPECT_EQ(s.Label(), "10/8");  // the label was drawn for eight places
}

TEST(ShelfTest, AWaitingClientTakesOneItemAndTipsThePile) {
  Stand s;
  s.shelf->Initialize();
  s.Put(s.stock, LootType::Chair, 3);
  Client* c = s.ClientAt("ShelfSpot1");
  s.Run(2);
  EXPECT_EQ(c->target.Get(), s.w.FindPath("Shelf/Spots/ShelfSpot1"));
  EXPECT_EQ(c->inventory->CountFill(), 1);
  EXPECT_EQ(c->inventory->countTypeFill[static_cast<size_t>(LootType::Chair)], 1);
  EXPECT_EQ(s.stock->CountFill(), 2);
  EXPECT_EQ(s.tips->CashAmmount(), 2);  // shelfIncome 2 at multiplier 1
  EXPECT_EQ(s.Label(), "2/8");
}

TEST(ShelfTest, OnlyAClientWaitingEmptyHandedAtItsPointIsServed) {
  struct Case {
    const char* what;
    ClientState state;
    bool holding;
    float off;  // distance from its point
    bool served;
  };
  // Each case gets a fresh shop and changes one condition from the served one. The offsets 0.1 and
  // 0.25 bracket the allowed distance from the point.
  for (const Case& k : {Case{"waiting", ClientState::ToShelves, false, 0.1f, true},
                        Case{"holding", ClientState::ToShelves, true, 0, false},
                        Case{"in line", ClientState::ToShop, false, 0, false},
                        Case{"too far", ClientState::ToShelves, false, 0.25f, false}}) {
    Stand s;
    s.shelf->Initialize();
    Client* c = s.ClientAt("ShelfSpot2");
    // The client needs these frames to get its target, which is dereferenced below when it is
    // moved.
    s.Frames();
    c->SetState(k.state);
    if (k.holding) s.Put(c->inventory.Get(), LootType::Chair, 1);
    c->GetObject().SetPosition(c->target->Position() + Vector3{k.off, 0, 0});
    EXPECT_EQ(c->isWaitShelfItem(), k.served) << k.what;
  }
  // An exchange that moves nothing pays no tip.
  Stand s;
  s.shelf->Initialize();
  s.Put(s.stock, LootType::Chair, 3);
  Client* c = s.ClientAt("ShelfSpot1");
  s.Frames();
  s.Put(c->inventory.Get(), LootType::Vase, 1);
  // Same two seconds in which an empty-handed client takes a chair, so an unchanged stock of 3
  // comes from the vase in its hands.
  s.Run(2);
  EXPECT_EQ(s.stock->CountFill(), 3);
  EXPECT_EQ(s.tips->CashAmmount(), 0);
}

TEST(ShelfTest, FindOrderGivesTheFirstFreePoint) {
  Stand s;
  Object* spots = s.w.FindPath("Shelf/Spots");
  EXPECT_EQ(s.shelf->FindOrder(), spots->GetChild(0));
  // Any child object marks a point as taken; it need not be a client.
  s.w.CreateObject("Someone", spots->GetChild(0));
  EXPECT_EQ(s.shelf->FindOrder(), spots->GetChild(1));
  s.w.CreateObject("Someone", spots->GetChild(1));
  s.w.CreateObject("Someone", spots->GetChild(2));
  EXPECT_EQ(s.shelf->FindOrder(), nullptr);
  EXPECT_EQ(s.shelf->FreePoints(), 0);
}

TEST(ShelfTest, ASecondInitializeStartsNothingTwice) {
  Stand s;
  // Saved before the first Initialize so that the pile restores it. After two calls it must still
  // be 4, not 8.
  Prefs::SetInt("1ShelfTips_Cash", 4);
  EXPECT_FALSE(s.shelf->builded);
  s.shelf->Initialize();
  s.shelf->Initialize();
  EXPECT_TRUE(s.shelf->builded);
  // A second subscription would run the handler twice per contact, so each trigger must keep
  // exactly one.
  EXPECT_EQ(s.shelf->loadPlace->ColliderStay.Count(), 1u);
  EXPECT_EQ(s.shelf->takePlace->ColliderStay.Count(), 1u);
  EXPECT_EQ(GameManager::Instance()->shelves.size(), 1u);
  EXPECT_EQ(s.tips->CashAmmount(), 4);
}

}  // namespace
