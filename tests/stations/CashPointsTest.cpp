// Cash piles: payments into notes, collection in bursts, what a pile keeps between runs.
#include <gtest/gtest.h>

#include "stations/ShopFixture.h"

namespace {
using namespace shop;

// A shop holding a single pile. The description is built by a lambda inside the base initializer
// because Shop needs it at construction, and the component can be looked up only after that. By
// default the pile does not start itself, so tests call Initialize when their stored values are in
// place.
struct Pile : Shop {
  CashPoints* pile;
  explicit Pile(bool starter = false, int starterCount = 0)
      : Shop(std::vector<json>{[&] {
          json p = shop::Pile("Pile", Vec(0, 0, 0), "Pile");
          p["components"]["CashPoints"]["onStart"] = starter;
          p["components"]["CashPoints"]["starterCount"] = starterCount;
          return p;
        }()}) {
    pile = Get<CashPoints>("Pile");
  }
};

TEST(CashPointsTest, NotesAreThePaymentTimesBothMultipliersRoundedUp) {
  struct Case {
    float value;
    int multy, paid, notes;
  };
  // Fractions round up: 1.1 x 1 x 6 = 6.6 gives 7 notes, 1.1 x 2 x 6 = 13.2 gives 14, and 1.5 x 21
  // = 31.5 gives 32. A payment of zero adds none.
  for (const Case& k : {Case{1, 1, 6, 6}, Case{1.1f, 1, 6, 7}, Case{1, 2, 6, 12}, Case{1.1f, 2, 6, 14}, Case{1, 1, 0, 0},
                        Case{1.5f, 1, 21, 32}}) {
    Pile p;
    p.pile->Initialize();
    // Set after Initialize, which loads this static multiplier from the store and could overwrite
    // an earlier value.
    CashPoints::multiplyerValue = k.value;
    GameManager::multyCash = k.multy;
    p.pile->CashIncome(k.paid);
    EXPECT_EQ(p.pile->CashAmmount(), k.notes) << k.value << " x " << k.multy << " x " << k.paid;
    // The default of -1 tells a stored zero from a key that was never written.
    EXPECT_EQ(Prefs::GetInt("1Pile_Cash", -1), k.notes);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("P_Cash"), k.value);
  }
}

TEST(CashPointsTest, ThirtyNotesAreCollectedInBurstsOf21And7And2) {
  Pile p;
  p.pile->Initialize();
  p.pile->CashIncome(30);
  p.PlayerTo(&p.pile->GetObject());
  // Only changes are recorded. The pile falls by 21, 7 and 2, and the balance climbs by the same
  // amounts, so the sums stay at 30 once all notes have landed.
  std::vector<int> pile{30}, cash{0};
  for (int i = 0; i < 60; ++i) {
    p.Frames();
    if (p.pile->CashAmmount() != pile.back()) pile.push_back(p.pile->CashAmmount());
    if (GameManager::cash != cash.back()) cash.push_back(GameManager::cash);
  }
  EXPECT_EQ(pile, (std::vector<int>{30, 9, 2, 0}));
  EXPECT_EQ(cash, (std::vector<int>{0, 21, 28, 30}));
  EXPECT_EQ(Prefs::GetInt("1Pile_Cash", -1), 0);
}

TEST(CashPointsTest, AHugePileShowsItsBoundOfNotesAndPaysOutAllItIsWorth) {
  // The cases sit at the bound, one above it and far above it. The note objects stop at the bound,
  // while the count, the stored value and the payout keep the full amount.
  for (int paid : {Limits::kPileNotes, Limits::kPileNotes + 1, 1000000}) {
    SCOPED_TRACE(paid);
    Pile p;
    p.pile->Initialize();
    p.pile->CashIncome(paid);
    EXPECT_EQ(p.pile->CashAmmount(), paid);
    EXPECT_EQ(Prefs::GetInt("1Pile_Cash", -1), paid);
    EXPECT_EQ(static_cast<int>(p.pile->GetObject().FindChild("Notes")->ChildCount()), Limits::kPileNotes);
    p.PlayerTo(&p.pile->GetObject());
    p.Run(3);
    EXPECT_EQ(p.pile->CashAmmount(), 0);
    EXPECT_EQ(GameManager::cash, paid);
    EXPECT_EQ(Prefs::GetInt("1Pile_Cash", -1), 0);
  }
}

TEST(CashPointsTest, BurstsWithinOneLongFrameCreditEachNoteOnce) {
  Pile p;
  p.pile->Initialize();
  p.pile->CashIncome(30);
  p.PlayerTo(&p.pile->GetObject());
  p.Frames(2);         // on the pile
  p.w.Tick(0.5f);      // 25 physics steps, every burst of the pile among them
  EXPECT_EQ(p.pile->CashAmmount(), 0);
  // The pile is empty before its notes land, so the balance is read only after a second of flight
  // time. A note credited twice would push it past 30.
  p.Run(1);
  EXPECT_EQ(GameManager::cash, 30);
}

TEST(CashPointsTest, AllOfTheLastTwoFly) {
  Pile p;
  p.pile->Initialize();
  p.pile->CashIncome(2);
  p.PlayerTo(&p.pile->GetObject());
  p.Run(0.6f);
  EXPECT_EQ(GameManager::cash, 2);
  EXPECT_EQ(p.pile->CashAmmount(), 0);
}

TEST(CashPointsTest, ARestoredPileShowsExactlyTheSavedNotes) {
  Pile p;
  Prefs::SetInt("1Pile_Cash", 12);
  Prefs::SetFloat("P_Cash", 1.1f);
  // Restored notes must bypass the multipliers: paying the 12 in again would give 12 x 1.1 x 2 =
  // 26.4, rounded up to 27.
  GameManager::multyCash = 2;  // a double-cash booster running at level start
  p.pile->Initialize();
  // The second call must not add the saved 12 again.
  p.pile->Initialize();  // a site that completes again at start-up
  EXPECT_EQ(p.pile->CashAmmount(), 12);
  EXPECT_FLOAT_EQ(CashPoints::multiplyerValue, 1.1f);
  EXPECT_EQ(Prefs::GetInt("1Pile_Cash"), 12);
}

TEST(CashPointsTest, AStarterPileAlwaysBeginsWithItsCount) {
  Prefs::SetInt("1Pile_Cash", 40);
  Prefs::SetFloat("P_Cash", 1.5f);
  Pile p(true, 5);
  p.Frames();  // it starts itself
  EXPECT_TRUE(p.pile->go);
  // The starter count replaces the saved 40 and is not multiplied, as 5 x 1.5 would round up to 8.
  EXPECT_EQ(p.pile->CashAmmount(), 5);
}

TEST(CashPointsTest, StepOffSavesAndAPileKeepsGrowingUpwards) {
  Pile p;
  p.pile->Initialize();
  p.pile->CashIncome(8);
  p.PlayerTo(&p.pile->GetObject());
  p.Frames(3);  // contact, then a first burst: 8 div 3 = 2, so 6 go and 1 flies for 7
  p.PlayerAt({10, 0, 10});
  p.Frames(2);
  // The burst is still in the air: the pile's count keeps it until it lands on the balance.
  EXPECT_EQ(p.pile->CashAmmount(), 1);
  // The saved value is the 1 note left plus the 7 in flight, so a run that ends before they land
  // loses nothing.
  EXPECT_EQ(Prefs::GetInt("1Pile_Cash"), 8);
  int cash = GameManager::Cash();
  p.Frames(15);
  EXPECT_EQ(GameManager::Cash(), cash + 7);
  EXPECT_EQ(Prefs::GetInt("1Pile_Cash"), p.pile->CashAmmount());
  EXPECT_EQ(p.pile->CashAmmount(), 1);
  p.pile->CashIncome(100);  // no upper limit
  EXPECT_EQ(p.pile->CashAmmount(), 101);
}

TEST(CashPointsTest, SlotLayout) {
  struct Case {
    int xSize, ySize, slot;
    Vector3 at;
  };
  // Slots fill x first, then z, then y. In a 3 by 2 layer slot 4 is row 1, column 1, and slot 13
  // is 2 full layers of 6 plus 1, hence y 0.2 and x 0.6. A zero xSize gives one endless row (5 x
  // 0.6 = 3.0), and a zero ySize lets rows go on without stacking.
  for (const Case& k : {Case{3, 2, 0, {0, 0, 0}}, Case{3, 2, 4, {0.6f, 0, 0.36f}}, Case{3, 2, 7, {0.6f, 0.1f, 0}},
                        Case{3, 2, 13, {0.6f, 0.2f, 0}}, Case{0, 2, 5, {3.0f, 0, 0}}, Case{3, 0, 5, {1.2f, 0, 0.36f}}}) {
    Pile p;
    p.pile->xSize = k.xSize;
    p.pile->ySize = k.ySize;
    Vector3 got = p.pile->PositionCalculation(k.slot);
    EXPECT_NEAR(got.x, k.at.x, 1e-5) << k.xSize << "x" << k.ySize << " slot " << k.slot;
    EXPECT_NEAR(got.y, k.at.y, 1e-5) << k.xSize << "x" << k.ySize << " slot " << k.slot;
    EXPECT_NEAR(got.z, k.at.z, 1e-5) << k.xSize << "x" << k.ySize << " slot " << k.slot;
  }
}

}  // namespace
