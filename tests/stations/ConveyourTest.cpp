// The conveyor: raw goods in, one finished item out per `max` arrivals, the progress label, and
// a start that happens once.
#include <gtest/gtest.h>

#include "core/ColliderTrigger.h"
#include "platform/Physics.h"
#include "platform/Widgets.h"
#include "stations/Conveyour.h"
#include "stations/ShopFixture.h"

namespace {
using namespace shop;

struct Belt : Shop {
  Conveyour* c;
  Packs *in, *out;
  Object* end;
  explicit Belt(int max) : Shop(std::vector<json>{ConveyorObject("Belt", Vec(0, 0, 0), max)}) {
    c = Get<Conveyour>("Belt");
    in = Get<Packs>("Belt/In");
    out = Get<Packs>("Belt/Out");
    end = w.FindPath("Belt/End");
  }
  std::string Label() { return c->counter->text; }
  int Resting(Packs* p) {
    int n = 0;
    for (Object* o : p->Anchor()->Children()) n += o->IsDestroying() ? 0 : 1;
    return n;
  }
};

TEST(ConveyourTest, NineRawItemsMakeThreeFinishedOnes) {
  Belt b(3);
  b.c->Initialize();
  EXPECT_EQ(b.Label(), "0/3");
  b.Put(b.player->iceBalls.Get(), LootType::Plank, 9);
  b.PlayerTo(b.w.FindPath("Belt/Load"));
  std::vector<std::string> shown{b.Label()};
  for (int i = 0; i < 300; ++i) {
    b.Frames();
    if (b.Label() != shown.back()) shown.push_back(b.Label());
    // What rides the belt has left the input stack: its count is what rests there.
    ASSERT_EQ(b.in->countTypeFill[static_cast<size_t>(LootType::Plank)], b.Resting(b.in)) << "frame " << i;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"0/3", "1/3", "2/3", "0/3", "1/3", "2/3", "0/3", "1/3", "2/3", "0/3"}));
  EXPECT_EQ(b.player->iceBalls->CountFill(), 0);
  EXPECT_EQ(b.in->CountFill(), 0);
  EXPECT_EQ(b.out->CountFill(), 3);
  EXPECT_EQ(b.out->countTypeFill[static_cast<size_t>(LootType::Chair)], 3);
  EXPECT_EQ(b.end->ChildCount(), 0);

  // The player takes them from the output zone into the hands.
  b.PlayerTo(b.w.FindPath("Belt/Take"));
  b.Run(1);
  EXPECT_EQ(b.out->CountFill(), 0);
  EXPECT_EQ(b.player->inventory->countTypeFill[static_cast<size_t>(LootType::Chair)], 3);
}

TEST(ConveyourTest, TwoRidesEndingInOneFrameEachTakeTheirOwnItem) {
  Belt b(5);
  b.c->Initialize();
  b.Put(b.in, LootType::Plank, 2);
  b.Frames(2);  // one item leaves the pile per frame
  ASSERT_EQ(b.end->ChildCount(), 2);
  b.w.Tick(3.0f);  // both rides end within this one frame
  b.Frames();
  EXPECT_EQ(b.c->current, 2);
  EXPECT_EQ(b.end->ChildCount(), 0);
}

TEST(ConveyourTest, AFullOutputStackLeavesTheItemLyingAtTheSpawnPoint) {
  Belt b(1);
  b.c->Initialize();
  b.Put(b.out, LootType::Chair, 6);
  b.Put(b.in, LootType::Plank, 1);
  b.Run(3);
  EXPECT_EQ(b.out->CountFill(), 6);
  int lying = 0;
  for (Object* o : b.w.FindPath("Spawned")->Children())
    if (auto* flyer = o->GetComponent<LootBehaviour>(); flyer && flyer->loot && flyer->loot->myLootType == LootType::Chair) {
      ++lying;
      EXPECT_LT(Distance(o->Position(), b.w.FindPath("Belt/Spawn")->Position()), 0.01f);
      EXPECT_TRUE(o->GetComponent<SphereCollider>()->Enabled());  // a pickup now
    }
  EXPECT_EQ(lying, 1);
}

TEST(ConveyourTest, ASecondInitializeStartsNothingTwice) {
  Belt b(3);
  b.c->Initialize();
  b.c->current = 2;
  b.c->Initialize();
  EXPECT_EQ(b.c->current, 2);
  EXPECT_EQ(b.c->loadPlace->ColliderStay.Count(), 1u);
  EXPECT_EQ(b.c->takePlace->ColliderStay.Count(), 1u);
  EXPECT_EQ(GameManager::Instance()->conveyours.size(), 1u);
  // One subscription: the player's back empties at one item per 0.1 s, not two.
  b.Put(b.player->iceBalls.Get(), LootType::Plank, 10);
  b.PlayerTo(b.w.FindPath("Belt/Load"));
  b.Frames(2 + 25);  // contact, then half a second of exchanges
  EXPECT_GE(b.player->iceBalls->CountFill(), 4);
  EXPECT_LE(b.player->iceBalls->CountFill(), 6);
}

}  // namespace
