// A game stopped at any frame, or closed and opened again, loses nothing and doubles nothing:
// the money (the balance, notes in piles and in the air, what sites were paid) and the goods
// (stacks and what flies to them, belts, goods lying about) that the next start finds are those
// the stopped game had. Played on the real level data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <map>

#include "GameHarness.h"
#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/ChildProcess.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "stations/CashPoints.h"
#include "stations/Conveyour.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"
#include "stations/WorkArea.h"
#include "ui/CanvasManager.h"
#include "ui/WindowState.h"

namespace {

struct Ledger {
  long long money = 0;
  long long goods = 0;
  bool operator==(const Ledger&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Ledger& l) {
  return o << "money " << l.money << ", goods " << l.goods;
}

bool LyingFree(LootBehaviour* f) {
  auto* sphere = f->GetObject().GetComponent<SphereCollider>();
  Loot* item = f->Item();
  return !f->Flying() && sphere && sphere->Enabled() && item && item->myLootType != LootType::Money;
}

// What the player owns in the level being played, counted from what the game shows. The starter
// pile is left out: it is laid out afresh at every level start on purpose.
Ledger Live(World& w) {
  Ledger l;
  l.money = GameManager::cash;
  for (CashPoints* c : w.FindComponents<CashPoints>(true))
    if (!c->onStart) l.money += c->CashAmmount();
  for (ConstructionSite* s : w.FindComponents<ConstructionSite>(true)) l.money += s->money;
  for (LootBehaviour* f : w.FindComponents<LootBehaviour>(true)) {
    Loot* item = f->Item();
    if (f->Flying() && item && item->myLootType == LootType::Money) l.money += item->price;
    if (LyingFree(f)) ++l.goods;
  }
  for (Packs* p : w.FindComponents<Packs>(true)) {
    if (!p->forSave) continue;  // a client's or worker's hands: gone with them
    for (int n : p->RestingByKind()) l.goods += n;
    for (int n : p->floatLoot) l.goods += n;
  }
  for (Conveyour* c : w.FindComponents<Conveyour>(true)) {
    if (c->endPoint)
      for (Object* o : c->endPoint->Children())
        if (!o->IsDestroying() && o->GetComponent<Loot>()) ++l.goods;
    l.goods += c->current;  // arrivals not yet made into a finished item
  }
  return l;
}

// The names level 1 saves under, to count what its store holds while another level is played.
struct SavedNames {
  std::vector<std::string> piles, places, stacks;
};

SavedNames NamesOf(World& w) {
  SavedNames n;
  for (CashPoints* c : w.FindComponents<CashPoints>(true))
    if (!c->onStart) n.piles.push_back(c->idName);
  for (BuyPlace* b : w.FindComponents<BuyPlace>(true)) n.places.push_back(b->idName);
  for (Packs* p : w.FindComponents<Packs>(true))
    if (p->forSave) n.stacks.push_back(p->idName);
  return n;
}

Ledger Count(World& w, const SavedNames& level1) {
  Ledger l = Live(w);
  if (w.LevelIndex() == 1) return l;
  for (const std::string& id : level1.piles) l.money += Prefs::GetInt("1" + id + "_Cash");
  for (const std::string& id : level1.places) l.money += Prefs::GetInt("1" + id + "Money");
  for (const std::string& id : level1.stacks)
    for (int k = 0; k < kLootTypes; ++k) l.goods += Prefs::GetInt("1" + id + std::to_string(k));
  return l;
}

void Write(const std::vector<Prefs::Entry>& store) {
  for (const Prefs::Entry& e : store) {
    if (e.type == Prefs::Entry::Int) Prefs::SetInt(e.key, e.i);
    if (e.type == Prefs::Entry::Float) Prefs::SetFloat(e.key, e.f);
    if (e.type == Prefs::Entry::String) Prefs::SetString(e.key, e.s);
  }
}

// Frames until the level's start-up has run (false if it never did).
bool UntilLoaded(GameRun& g, double within = 5) {
  for (double t = 0; t < within; t += 0.02) {
    if (Loader* l = g.world().FindComponent<Loader>(); l && l->Loaded()) return true;
    g.runner->Step();
  }
  return false;
}

// A new run on a data folder holding what a stopped run had committed.
bool StartFrom(GameRun& g, const std::vector<Prefs::Entry>& store, const std::vector<std::string>& args = {}) {
  std::string err;
  if (!Prefs::Open(g.data.path, &err)) {
    ADD_FAILURE() << err;
    return false;
  }
  Write(store);
  Prefs::Close();
  return g.Start(args);
}

Player* ThePlayer() { return GameManager::Instance()->player.Get(); }

void PlayerTo(Object* at) {
  ASSERT_NE(at, nullptr);
  ThePlayer()->GetObject().SetPosition(at->Position());
}

template <class T, class Pred>
T* Find(World& w, Pred pred) {
  for (T* t : w.FindComponents<T>(true))
    if (pred(t)) return t;
  return nullptr;
}

CashPoints* Pile(World& w, const std::string& id) {
  return Find<CashPoints>(w, [&](CashPoints* c) { return c->idName == id; });
}
Packs* Stack(World& w, const std::string& id) {
  return Find<Packs>(w, [&](Packs* p) { return p->idName == id; });
}
BuyPlace* Place(World& w, const std::string& id) {
  return Find<BuyPlace>(w, [&](BuyPlace* b) { return b->idName == id; });
}
Conveyour* ConveyorFrom(World& w, const std::string& inputId) {
  return Find<Conveyour>(w, [&](Conveyour* c) { return c->loadInventory && c->loadInventory->idName == inputId; });
}
Shelf* ShelfOf(World& w, const std::string& stockId) {
  return Find<Shelf>(w, [&](Shelf* s) { return s->inventory && s->inventory->idName == stockId; });
}
int Resting(World& w, const std::string& stack) {
  int n = 0;
  for (int k : Stack(w, stack)->RestingByKind()) n += k;
  return n;
}

// One moment of play, stopped at every frame of a window around it.
struct Moment {
  const char* id;
  std::vector<std::string> prefs;  // besides the first three places bought and some cash
  // Called every frame from the end of the start-up, with the seconds since then.
  std::function<void(World&, double)> play;
  std::function<bool(World&)> begun;  // true from the moment's first frame on
  int before, after;                  // frames of the window before and after that frame
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.id; }

const std::vector<Moment>& Moments() {
  static const std::vector<Moment> moments = {
      {"ABurstOfNotesFromAPile",
       {"--pref", "1CounterCash_Cash=int:30"},
       [](World& w, double t) {
         if (t == 0) PlayerTo(&Pile(w, "CounterCash")->GetObject());
       },
       [](World& w) { return Pile(w, "CounterCash")->CashAmmount() < 30; }, 2, 20},
      {"APaymentStepOnASite",
       {},
       [](World& w, double t) {
         if (t == 0) PlayerTo(&Place(w, "buyShelf_Chair2")->buyArea->GetObject());
       },
       [](World&) { return GameManager::cash < 300; }, 2, 24},
      {"RawGoodsGoingOntoABelt",
       {"--pref", "1PlankConveyorIn2=int:3"},
       [](World&, double) {},
       [](World& w) { return ConveyorFrom(w, "PlankConveyorIn")->endPoint->ChildCount() > 0; }, 2, 6},
      {"ABeltRideEndingInAFinishedItem",
       {"--pref", "1PlankConveyorIn2=int:3"},
       [](World&, double) {},
       [](World& w) { return ConveyorFrom(w, "PlankConveyorIn")->current > 0; }, 3, 16},
      {"AShelfBeingStocked",
       {"--pref", "1PlayerHand4=int:4"},
       [](World& w, double t) {
         if (t == 0) PlayerTo(&ShelfOf(w, "ChairShelfStock")->loadPlace->GetObject());
       },
       [](World& w) { return Resting(w, "PlayerHand") < 4; }, 2, 20},
      {"AClientTakingGoodsOffAShelf",
       {"--pref", "1ChairShelfStock4=int:5"},
       [](World&, double) {},
       [](World& w) { return Resting(w, "ChairShelfStock") < 5; }, 3, 14},
      {"ASaleAtTheCounter",
       {"--pref", "1ChairShelfStock4=int:5"},
       [](World& w, double t) {
         if (t == 0) PlayerTo(&w.FindComponent<Counter>()->workArea->GetObject());
       },
       [](World& w) { return w.FindComponent<Counter>()->cashPoint->CashAmmount() > 0; }, 5, 12},
      {"ATravelWithNotesInTheAir",
       {"--pref", "1CounterCash_Cash=int:30"},
       [](World& w, double t) {
         if (t == 0) LevelManager::Instance()->StartOver(2);
         if (std::abs(t - 0.88) < 0.01) PlayerTo(&Pile(w, "CounterCash")->GetObject());
       },
       [](World& w) { return w.LevelIndex() == 2; }, 10, 4},
      {"ATravelWithGoodsInTheAir",
       {"--pref", "1PlayerHand4=int:4"},
       [](World& w, double t) {
         if (t == 0) LevelManager::Instance()->StartOver(2);
         if (std::abs(t - 0.84) < 0.01) PlayerTo(&ShelfOf(w, "ChairShelfStock")->loadPlace->GetObject());
       },
       [](World& w) { return w.LevelIndex() == 2; }, 10, 4},
  };
  return moments;
}

struct Stop {
  std::vector<Prefs::Entry> store;
  Ledger seen;
};

class StoppedAtAnyFrame : public testing::TestWithParam<Moment> {};

TEST_P(StoppedAtAnyFrame, NothingIsLostOrDoubled) {
  const Moment& m = GetParam();
  std::vector<std::string> args = FirstShopBought();
  args.insert(args.end(), {"--pref", "Cash=int:300"});
  args.insert(args.end(), m.prefs.begin(), m.prefs.end());
  std::deque<Stop> stops;
  SavedNames names;
  {
    GameRun g;
    ASSERT_TRUE(g.Start(args));
    ASSERT_TRUE(UntilLoaded(g));
    names = NamesOf(g.world());
    int left = -1;  // frames still to take once the moment has begun
    for (int frame = 0; left != 0; ++frame) {
      ASSERT_LT(frame, 60 * 50) << "the moment never came";
      m.play(g.world(), frame * 0.02);
      g.runner->Step();
      if (left < 0 && m.begun(g.world())) left = m.after + 1;
      stops.push_back({Prefs::All(), Count(g.world(), names)});
      if (left < 0 && static_cast<int>(stops.size()) > m.before) stops.pop_front();
      if (left > 0) --left;
    }
  }
  for (size_t i = 0; i < stops.size(); ++i) {
    GameRun again;
    ASSERT_TRUE(StartFrom(again, stops[i].store, {"--frame", "0.1"}));
    ASSERT_TRUE(UntilLoaded(again));
    EXPECT_EQ(Count(again.world(), names), stops[i].seen)
        << "stopped at frame " << static_cast<int>(i) - m.before << " of the moment";
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedAtAnyFrame, testing::ValuesIn(Moments()),
                         [](const testing::TestParamInfo<Moment>& p) { return std::string(p.param.id); });

// The stops above read the store between two frames, where each frame's writes are committed
// together; a process really killed there leaves the same: a burst in the air is still the pile's.
TEST(RestartTest, ARunKilledWhileABurstIsInTheAirKeepsItInThePile) {
  for (int frames : {2, 6, 10}) {
    TempDir data;
    ChildProcess child([&] {
      Options o;
      std::string err;
      std::vector<std::string> args = {"--headless", "--data", data.path};
      for (const std::string& a : FirstShopBought()) args.push_back(a);
      args.insert(args.end(), {"--pref", "Cash=int:300", "--pref", "1CounterCash_Cash=int:30"});
      if (ParseOptions(args, &o, &err) != 0) return false;
      Runner r;
      if (!r.Start(o, &err)) return false;
      r.RunFor(2.1);
      ThePlayer()->GetObject().SetPosition(Pile(r.GetWorld(), "CounterCash")->GetObject().Position());
      for (int i = 0; i < frames; ++i) r.Step();
      return true;  // killed right here, between two frames
    });
    ASSERT_TRUE(child.Ready());
    ASSERT_TRUE(child.Kill());
    std::string err;
    ASSERT_TRUE(Prefs::Open(data.path, &err)) << err;
    EXPECT_EQ(Prefs::GetInt("Cash") + Prefs::GetInt("1CounterCash_Cash"), 330) << frames << " frames on the pile";
    Prefs::Close();
  }
}

// What play has left the player, by name: the balance, every pile, every saved stack by kind,
// and the goods lying free to be picked up.
struct Holdings {
  int cash = 0;
  std::map<std::string, int> piles;
  std::map<std::string, std::array<int, kLootTypes>> stacks;
  int lying = 0;
  bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Holdings& h) {
  o << "cash " << h.cash << ", lying " << h.lying;
  for (auto& [id, n] : h.piles) o << ", " << id << " " << n;
  for (auto& [id, k] : h.stacks) {
    o << ", " << id;
    for (int n : k) o << " " << n;
  }
  return o;
}

Holdings HoldingsOf(World& w) {
  Holdings h;
  h.cash = GameManager::cash;
  for (CashPoints* c : w.FindComponents<CashPoints>(true))
    if (!c->onStart) h.piles[c->idName] = c->CashAmmount() + c->NotesInFlight();
  for (Packs* p : w.FindComponents<Packs>(true))
    if (p->forSave) h.stacks[p->idName] = p->SavedCounts();
  for (LootBehaviour* f : w.FindComponents<LootBehaviour>(true))
    if (LyingFree(f)) ++h.lying;
  return h;
}

TEST(RestartTest, ThreeRestartsInARowGiveNothingPlayDidNotEarn) {
  std::vector<std::string> args = FirstShopBought();
  args.insert(args.end(), {"--pref", "Cash=int:50", "--pref", "1CounterCash_Cash=int:12", "--pref",
                           "1ChairShelfCash_Cash=int:5", "--pref", "1PlankConveyorOut4=int:2", "--pref",
                           "1PlayerBack2=int:3"});
  GameRun g;
  ASSERT_TRUE(g.Start(args));
  Holdings left;
  for (int round = 0; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(UntilLoaded(g));
    World& w = g.world();
    if (round > 0) EXPECT_EQ(HoldingsOf(w), left) << "the start after round " << round - 1;
    if (round == 3) break;
    // The starter pile is put away once the counter stands.
    for (CashPoints* c : w.FindComponents<CashPoints>(true))
      if (c->onStart) EXPECT_FALSE(c->GetObject().ActiveInHierarchy());
    // Every place that hands out goods or cash to a player who walks onto it.
    std::vector<Ref<Object>> places;
    for (CashPoints* c : w.FindComponents<CashPoints>()) places.emplace_back(&c->GetObject());
    for (Conveyour* c : w.FindComponents<Conveyour>())
      if (c->go && c->takePlace) places.emplace_back(&c->takePlace->GetObject());
    for (LootBehaviour* f : w.FindComponents<LootBehaviour>())
      if (LyingFree(f)) places.emplace_back(&f->GetObject());
    Vector3 home = ThePlayer()->GetObject().Position();
    int before = GameManager::cash;
    for (Ref<Object>& p : places) {
      if (!p) continue;  // picked up on the way
      PlayerTo(p.Get());
      g.Run(1.5);
    }
    ThePlayer()->GetObject().SetPosition(home);
    g.Run(3);  // everything in the air lands
    left = HoldingsOf(w);
    if (round == 0) EXPECT_GT(left.cash, before);  // the walk did collect
    ASSERT_TRUE(g.Restart());
  }
}

TEST(RestartTest, TheMapButtonShowsAfterARestartAtAnyFrame) {
  // Level 1 with every place bought but the last, whose whole price has arrived, and 80 points:
  // the start-up builds the last place, whose star brings the points to 100.
  const std::vector<std::string> bought = {"Counter",       "buyConveyor_Plank", "buyShelf_Chair",
                                           "buyShelf_Chair2", "buyField_Wood",   "buyConveyor_Wood",
                                           "buyShelf_Sit",  "buyField_Glass",    "buyConveyor_Glass"};
  std::vector<std::string> args = {"--pref", "1SequenceStep=int:9", "--pref", "1buyShelf_VaseMoney=int:200",
                                   "--pref", "1ProgressBar=int:80"};
  for (const std::string& id : bought)
    args.insert(args.end(), {"--pref", "1Sell" + id + "=int:1", "--pref", "1task_" + id + "=int:1"});
  auto has = [](const std::vector<Prefs::Entry>& store, const std::string& key, int atLeast) {
    for (const Prefs::Entry& e : store)
      if (e.key == key) return e.i >= atLeast;
    return false;
  };
  auto shown = [] {
    WindowStateMain* m = CanvasManager::Instance()->stateMain();
    return m && m->buttonMap && m->buttonMap->GetObject().ActiveInHierarchy();
  };
  std::vector<std::vector<Prefs::Entry>> stops;
  {
    GameRun g;
    ASSERT_TRUE(g.Start(args));
    for (int frame = 0; frame < 6 * 50; ++frame) {
      g.runner->Step();
      stops.push_back(Prefs::All());
    }
    EXPECT_TRUE(shown());
  }
  // From just before the points are saved to just after the star has landed.
  size_t first = 0, last = 0;
  while (first < stops.size() && !has(stops[first], "1ProgressBar", 90)) ++first;
  while (last < stops.size() && !has(stops[last], "MapOpened", 1)) ++last;
  ASSERT_LT(last, stops.size());
  ASSERT_LT(first + 20, last);  // the star's flight
  for (size_t i = first - 2; i <= last + 2; ++i) {
    GameRun again;
    ASSERT_TRUE(StartFrom(again, stops[i], {"--frame", "0.1"}));
    ASSERT_TRUE(UntilLoaded(again));
    again.Run(2.5);
    EXPECT_TRUE(shown()) << "restarted from frame " << i;
  }
}

TEST(RestartTest, APurchaseEndingInTheOldLevelsLastFrameIsSavedUnderThatLevel) {
  std::vector<std::string> args = FirstShopBought();
  args.insert(args.end(), {"--pref", "Cash=int:1000"});
  auto site = [](World& w) { return Place(w, "buyShelf_Chair2")->buyArea.Get(); };
  // The frame in which the place's closing tween starts, walking onto it right after start-up.
  int closing = -1;
  {
    GameRun g;
    ASSERT_TRUE(g.Start(args));
    ASSERT_TRUE(UntilLoaded(g));
    PlayerTo(&site(g.world())->GetObject());
    for (int frame = 0; frame < 10 * 50 && closing < 0; ++frame) {
      g.runner->Step();
      if (site(g.world())->open) closing = frame;
    }
  }
  ASSERT_GT(closing, 40);
  // The old level freezes 50 frames after the journey is asked for; the tween lasts 25 frames.
  // Ask so that the two fall in the same frame, and a few frames either side of it.
  for (int ask = closing + 25 - 50 - 3; ask <= closing + 25 - 50 + 3; ++ask) {
    SCOPED_TRACE("journey asked for at frame " + std::to_string(ask));
    GameRun g;
    ASSERT_TRUE(g.Start(args));
    ASSERT_TRUE(UntilLoaded(g));
    PlayerTo(&site(g.world())->GetObject());
    for (int frame = 0; g.world().LevelIndex() == 1; ++frame) {
      ASSERT_LT(frame, 10 * 50);
      if (frame == ask) LevelManager::Instance()->StartOver(2);
      g.runner->Step();
    }
    g.Run(0.5);
    for (const Prefs::Entry& e : Prefs::All())
      EXPECT_TRUE(e.key.find("buyShelf_Chair2") == std::string::npos || e.key[0] == '1') << e.key;
    EXPECT_EQ(Prefs::GetInt("1buyShelf_Chair2Money"), 40);
    EXPECT_EQ(Prefs::GetInt("Cash"), 1000 - 40);
  }
}

}  // namespace
