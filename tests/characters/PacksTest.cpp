// Item stacks and flying items, in the real level with the real item templates.
#include <gtest/gtest.h>

#include "GameHarness.h"
#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"

namespace {

// Moves items between stacks, mostly inside a running game, and checks the counts along the way.
// Level starts the game, lets it run 2.5 seconds and offers helpers that make stacks, fill them
// and wait for flights to land. An item on its way is counted in the target's floatLoot and moves
// to countTypeFill when it lands, so tests check one before Settle and the other after. Both
// arrays are indexed by the LootType value, which makes the bare 2 in the tests Plank. Setting
// delay to -1 lets the next InventoryExchange act at once.
struct Level : GameRun {
  explicit Level(std::vector<std::string> args = {}) {
    if (Start(args)) Run(2.5);
  }
  Packs* NewStack(const std::string& name, int max, std::vector<LootType> needed = {}) {
    Object* o = world().CreateObject(name);
    auto* p = o->AddComponent<Packs>();
    p->max = max;
    p->neededLoot = std::move(needed);
    return p;
  }
  Object* Item(LootType kind, Object* parent) {
    return world().Instantiate(*GameManager::Instance()->ResourcesCurr[static_cast<size_t>(kind)], parent);
  }
  // Puts n resting items of a kind straight into a stack.
  void Fill(Packs* p, LootType kind, int n) {
    for (int i = 0; i < n; ++i) Item(kind, p->Anchor());
    // No flight lands here, so the count is raised by hand; it has to match the items under the
    // anchor.
    p->countTypeFill[static_cast<size_t>(kind)] += n;
    p->InventoryRestack();
  }
  // Frames until every flight under way has landed.
  void Settle() { Run(0.4); }
};

TEST(PacksTest, GridPositions) {
  struct Case {
    int n, x, y;
    Vector3 offset, expected;
  };
  // Slots fill along x, then along z, then upwards in layers of x times y. For 7 in a 2 by 3 grid,
  // 7 % 2 = 1 along x, row 7 / 2 = 3 wraps to 0 along z, and 7 / 6 = 1 layer up, giving (1, 0.5,
  // 0).
  const Case cases[] = {
      {7, 2, 3, {1, 0.5f, 1}, {1, 0.5f, 0}},
      {0, 2, 3, {1, 0.5f, 1}, {0, 0, 0}},
      {1, 2, 3, {1, 0.5f, 1}, {1, 0, 0}},
      {2, 2, 3, {1, 0.5f, 1}, {0, 0, 1}},
      {6, 2, 3, {1, 0.5f, 1}, {0, 0.5f, 0}},
      {5, 1, 1, {1, 0.3f, 1}, {0, 1.5f, 0}},   // a column
      {4, 0, 3, {1, 0.5f, 1}, {4, 0, 0}},      // xSize 0: one line along x
      {5, 2, 0, {1, 0.5f, 1}, {1, 0, 2}},      // ySize 0: no layers
  };
  World w;
  auto* p = w.CreateObject("s")->AddComponent<Packs>();
  for (const Case& c : cases) {
    p->xSize = c.x;
    p->ySize = c.y;
    p->offset = c.offset;
    Vector3 got = p->PositionCalculation(c.n);
    EXPECT_NEAR(got.x, c.expected.x, 1e-5) << c.n << " " << c.x << "x" << c.y;
    EXPECT_NEAR(got.y, c.expected.y, 1e-5) << c.n << " " << c.x << "x" << c.y;
    EXPECT_NEAR(got.z, c.expected.z, 1e-5) << c.n << " " << c.x << "x" << c.y;
  }
}

TEST(PacksTest, ConsumePortions) {
  struct Case {
    int balance, needed, expected;
  };
  // The amount needed picks the step: over 100 gives 100, over 10 gives 10, over 5 gives 5,
  // otherwise 1. A balance below the step drops straight to 1 and not to the next smaller step, so
  // 99 against 101 pays 1, and an empty balance pays 0.
  const Case cases[] = {{3, 50, 1}, {40, 50, 10}, {40, 5, 1}, {500, 101, 100}, {0, 50, 0},
                        {99, 101, 1}, {7, 6, 5}, {4, 6, 1}, {10, 11, 10}, {100, 100, 10}};
  for (const Case& c : cases) EXPECT_EQ(ConsumePortion(c.balance, 1, c.needed), c.expected) << c.balance << "/" << c.needed;
}

TEST(PacksTest, AFlyingItemHoldsItsPlace) {
  Level l;
  Packs* from = l.NewStack("From", 10);
  Packs* to = l.NewStack("To", 5, {LootType::Plank});
  l.Fill(from, LootType::Plank, 3);
  l.Fill(to, LootType::Plank, 4);
  to->delay = -1;
  ASSERT_TRUE(to->InventoryExchange(from, to));  // one in the air now
  EXPECT_EQ(to->floatLoot[2], 1);
  EXPECT_TRUE(to->Full());
  // The wait is cleared again so that only the full stack, four resting and one in the air, can be
  // the reason for the refusal.
  to->delay = -1;
  EXPECT_FALSE(to->InventoryExchange(from, to));
  l.Settle();
  EXPECT_EQ(to->countTypeFill[2], 5);
  EXPECT_EQ(to->floatLoot[2], 0);
  EXPECT_EQ(to->Anchor()->ChildCount(), 5);
  EXPECT_EQ(from->countTypeFill[2], 2);
}

TEST(PacksTest, ExchangePacingAndAcceptedKinds) {
  Level l;
  Packs* from = l.NewStack("From", 10);
  Packs* none = l.NewStack("None", 10);  // accepts nothing
  Packs* to = l.NewStack("To", 10, {LootType::Chair});
  l.Fill(from, LootType::Chair, 6);
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(none->InventoryExchange(from, none));
  // A fresh stack counts down first: the first item moves on the second call.
  EXPECT_FALSE(to->InventoryExchange(from, to));
  EXPECT_TRUE(to->InventoryExchange(from, to));
  // One call per step (one character) lets an item go every 0.1 s: six steps of 0.02 s.
  int moved = 0;
  for (int i = 0; i < 30; ++i) {
    l.world().Tick(0.02f);
    moved += to->InventoryExchange(from, to) ? 1 : 0;
  }
  int two = 0;
  Packs* from2 = l.NewStack("From2", 20);
  Packs* to2 = l.NewStack("To2", 20, {LootType::Chair});
  // Both calls in a step run down the same timer of to2, so two characters move items about twice
  // as fast; twenty items keep From2 from running out.
  l.Fill(from2, LootType::Chair, 20);
  for (int i = 0; i < 30; ++i) {
    l.world().Tick(0.02f);
    two += to2->InventoryExchange(from2, to2) ? 1 : 0;  // two characters stand in the volume
    two += to2->InventoryExchange(from2, to2) ? 1 : 0;
  }
  // Thirty steps at six an item make 5, or 4 if the countdown starts late. With 5 moved by one
  // character, two must move at least 9.
  EXPECT_GE(moved, 4);
  EXPECT_LE(moved, 5);
  EXPECT_GE(two, 2 * moved - 1);
}

TEST(PacksTest, TakingTheFirstItemMovesTheRestDown) {
  Level l;
  Packs* from = l.NewStack("From", 10);
  from->offset = {0, 0.5f, 0};
  Packs* to = l.NewStack("To", 10, {LootType::Wood});
  l.Fill(from, LootType::Wood, 3);
  Object* second = from->Anchor()->GetChild(1);
  Object* third = from->Anchor()->GetChild(2);
  to->delay = -1;
  ASSERT_TRUE(to->InventoryExchange(from, to));
  EXPECT_EQ(from->Anchor()->ChildCount(), 2);
  EXPECT_NEAR(second->LocalPosition().y, 0.0f, 1e-5);
  EXPECT_NEAR(third->LocalPosition().y, 0.5f, 1e-5);
}

TEST(PacksTest, LevelTwoSavesTheOutStackUnderItsPrefix) {
  Level l({"--pref", "currentMap=int:2"});
  ASSERT_EQ(l.world().LevelIndex(), 2);
  Object* out = l.world().FindPath("Pallet/Out");
  ASSERT_NE(out, nullptr);
  Packs* p = out->GetComponent<Packs>();
  l.Fill(p, LootType::Plank, 3);
  p->SaveInventory();
  // The default of -1 tells a missing key from a stored 0: kinds with no stock must be written
  // too.
  for (int k = 0; k < kLootTypes; ++k)
    EXPECT_EQ(Prefs::GetInt("2out" + std::to_string(k), -1), k == 2 ? 3 : 0) << k;
  ASSERT_TRUE(l.Restart());
  l.Run(2.5);
  Packs* again = l.world().FindPath("Pallet/Out")->GetComponent<Packs>();
  EXPECT_EQ(again->Anchor()->ChildCount(), 3);
  EXPECT_EQ(again->countTypeFill[2], 3);
  for (Object* c : again->Anchor()->Children()) EXPECT_EQ(c->GetComponent<Loot>()->myLootType, LootType::Plank);
}

TEST(PacksTest, ARestoreNeverMakesMoreThanTheStackHolds) {
  Level l({"--pref", "currentMap=int:2", "--pref", "2out1=int:9", "--pref", "2out2=int:50"});
  Packs* p = l.world().FindPath("Pallet/Out")->GetComponent<Packs>();
  EXPECT_EQ(p->Anchor()->ChildCount(), p->max);
  // Kinds are restored in order until the stack is full: all 9 of kind 1, then only as many of the
  // 50 of kind 2 as still fit.
  EXPECT_EQ(p->countTypeFill[1], 9);
  EXPECT_EQ(p->countTypeFill[2], p->max - 9);
}

TEST(PacksTest, HidingAndShowingAStackKeepsItsStockAndItsSave) {
  Level l({"--pref", "currentMap=int:2", "--pref", "2out2=int:4"});
  Object* pallet = l.world().FindPath("Pallet");
  Packs* p = l.world().FindPath("Pallet/Out")->GetComponent<Packs>();
  ASSERT_EQ(p->countTypeFill[2], 4);
  Packs* source = l.NewStack("Source", 10);
  l.Fill(source, LootType::Plank, 1);
  p->delay = -1;
  ASSERT_TRUE(p->InventoryExchange(source, p));  // one plank in the air towards the pallet
  ASSERT_EQ(p->floatLoot[2], 1);
  pallet->SetActive(false);  // as the unlock sequence does at every level start
  pallet->SetActive(true);
  // Still 4 and not 8: showing the stack again must not add the saved items a second time, and the
  // plank in the air keeps its place.
  EXPECT_EQ(p->countTypeFill[2], 4);
  EXPECT_EQ(p->floatLoot[2], 1);
  l.Settle();
  EXPECT_EQ(p->countTypeFill[2], 5);
  EXPECT_EQ(p->floatLoot[2], 0);
  // Nothing here calls SaveInventory, so the landed plank has to reach the prefs by the game's own
  // saving within these 26 seconds.
  l.Run(26);
  EXPECT_EQ(Prefs::GetInt("2out2"), 5);
}

TEST(PacksTest, LandingsReleaseTheirPlaceWhateverHappenedInFlight) {
  Level l;
  Packs* from = l.NewStack("From", 10);
  Packs* to = l.NewStack("To", 3, {LootType::Vase});
  l.Fill(from, LootType::Vase, 2);
  to->delay = -1;
  ASSERT_TRUE(to->InventoryExchange(from, to));
  // The item itself is destroyed on the way: its place is still given back on landing.
  auto flying = [&] {
    std::vector<LootBehaviour*> out;
    for (LootBehaviour* f : l.world().FindComponents<LootBehaviour>())
      if (f->Flying()) out.push_back(f);
    return out;
  };
  ASSERT_EQ(flying().size(), 1u);
  // The item is the first child of the object that flies. Only the child goes, so the flight still
  // lands, frees the place and counts nothing.
  l.world().Destroy(flying()[0]->GetObject().GetChild(0));
  l.Settle();
  EXPECT_EQ(to->floatLoot[6], 0);
  EXPECT_EQ(to->CountFill(), 0);
  // The target stack goes away during the flight: nothing happens, nothing crashes.
  to->delay = -1;
  ASSERT_TRUE(to->InventoryExchange(from, to));
  l.world().Destroy(&to->GetObject());
  l.Settle();
  EXPECT_TRUE(flying().empty());
}

TEST(PacksTest, AFlyingItemIsNotGrabbedTwice) {
  Level l;
  Packs* a = l.NewStack("A", 5);
  Packs* b = l.NewStack("B", 5);
  Object* item = l.Item(LootType::Wood, nullptr);
  LootBehaviour* flyer = item->GetComponent<Loot>()->CreateDropper();
  ASSERT_NE(flyer, nullptr);
  EXPECT_TRUE(flyer->GrabResource(a, 0));
  // The second grab is refused while the first flight is under way, and it must not reserve a
  // place in b, as no landing there would free it.
  EXPECT_FALSE(flyer->GrabResource(b, 0));
  EXPECT_EQ(b->floatLoot[1], 0);
  l.Settle();
  EXPECT_EQ(a->countTypeFill[1], 1);
  EXPECT_EQ(b->CountFill(), 0);
}

TEST(PacksTest, ARefusedGrabLeavesAFreePickup) {
  Level l;
  Packs* full = l.NewStack("Full", 1);
  l.Fill(full, LootType::Glass, 1);
  Object* item = l.Item(LootType::Glass, nullptr);
  LootBehaviour* flyer = item->GetComponent<Loot>()->CreateDropper();
  EXPECT_FALSE(flyer->GrabResource(full, 0));
  // A refused grab must leave the collider on, or the item would lie there with nothing able to
  // touch it.
  EXPECT_TRUE(flyer->GetObject().GetComponent<SphereCollider>()->Enabled());
  EXPECT_EQ(full->floatLoot[3], 0);
  l.Settle();
  EXPECT_FALSE(flyer->GetObject().IsDestroying());
}

TEST(PacksTest, ACashNoteCreditsTheBalanceWhenItLands) {
  Level l;
  Player* player = GameManager::Instance()->player.Get();
  ASSERT_NE(player, nullptr);
  Object* note = l.Item(LootType::Money, nullptr);
  note->GetComponent<Loot>()->price = 7;
  LootBehaviour* flyer = note->GetComponent<Loot>()->CreateDropper();
  ASSERT_TRUE(flyer->GrabResource(player->trashes.Get(), 0));
  EXPECT_EQ(GameManager::Cash(), 0);
  l.Settle();
  EXPECT_EQ(GameManager::Cash(), 7);
  EXPECT_EQ(Prefs::GetInt("Cash"), 7);
  EXPECT_EQ(player->cashIncome->text, "7$");
}

// A site that counts what its receiving stack is paid.
class Till : public ComponentOf<Till>, public PaymentTarget {
 public:
  static constexpr const char* kTypeName = "Till";
  int money = 0;
  void ReceivePayment(int amount) override { money += amount; }
};

TEST(PacksTest, ConsumeSendsNotesThatPayTheSiteOnLanding) {
  Level l({"--pref", "Cash=int:40"});
  Object* site = l.world().CreateObject("Site");
  Till* till = site->AddComponent<Till>();
  // The stack sits on a child of the site, so the payment has to find the Till on the parent.
  Object* recv = l.world().CreateObject("Receiver", site);
  Packs* stack = recv->AddComponent<Packs>();
  Packs* player = GameManager::Instance()->player->inventory.Get();
  EXPECT_EQ(player->Consume(stack, 50, true), 10);
  // The balance pays at the start and the site earns on landing: 40 against 50 gives a portion of
  // 10, leaving 30 at once. The landing must not change the balance a second time.
  EXPECT_EQ(GameManager::Cash(), 30);
  EXPECT_EQ(till->money, 0);
  l.Settle();
  EXPECT_EQ(till->money, 10);
  EXPECT_EQ(GameManager::Cash(), 30);
  GameManager::Cash(0);
  EXPECT_EQ(player->Consume(stack, 50, true), 0);
}

}  // namespace
