// The tutorial: arrows that complete their step once, a step list that shows one arrow at a time
// and resumes where it was, the camera trip, the site gate and the screen-edge arrow; and level
// 1's first play followed arrow by arrow through the joystick.
#include <gtest/gtest.h>

#include <cmath>

#include "GameHarness.h"
#include "characters/FloatingJoystick.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "services/AnalyticsManager.h"
#include "services/MetricsComp.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "platform/Analytics.h"
#include "platform/CameraRig.h"
#include "platform/Input.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "progression/TutorialArrow.h"
#include "progression/TutorialSystem.h"

namespace {

int TutorialEvents(const std::string& id) {
  int n = 0;
  for (const auto& e : AnalyticsSink::Recent())
    if (e["event"] == "tutorial" && e["params"]["step_name"] == id) ++n;
  return n;
}

std::vector<std::string> TutorialEventOrder() {
  std::vector<std::string> out;
  for (const auto& e : AnalyticsSink::Recent())
    if (e["event"] == "tutorial") out.push_back(e["params"]["step_name"].get<std::string>());
  return out;
}

// Arrows built in code on a plain World, each like the level's: world visuals as its first and
// third child, a camera view that starts hidden, a tip, an overlay and an edge arrow.
struct Arrows {
  World w;
  TutorialSystem* system = nullptr;
  Arrows() {
    Prefs::DeleteAll();
    AnalyticsSink::ClearRecent();
    Object* analytics = w.CreateObject("Analytics");
    AnalyticsManager* am = analytics->AddComponent<AnalyticsManager>();
    analytics->AddComponent<MetricsComp>();
    analytics->AddComponent<AttributionComp>();
    am->Init();
    system = w.CreateObject("Tutorial")->AddComponent<TutorialSystem>();
  }
  TutorialArrow* Make(const std::string& id, bool active = true) {
    Object* o = w.CreateObject("Arrow_" + id);
    if (!active) o->SetActive(false);  // made hidden, as the level makes its arrows
    Object* pointer = w.CreateObject("Pointer", o);
    Object* screen = w.CreateObject("Screen", o);
    w.CreateObject("Ring", o);
    Object* view = w.CreateObject("View", o);
    view->SetActive(false);
    Object* back = w.CreateObject("Back", screen);
    back->SetActive(false);
    Object* edge = w.CreateObject("Edge", screen);
    Object* tip = w.CreateObject("Tip", screen);
    TutorialArrow* a = o->AddComponent<TutorialArrow>();
    a->idName = id;
    a->text = "Go to " + id;
    a->arrowTransform.Set(pointer);
    a->camBlock.Set(view);
    a->uiBack.Set(back->AddComponent<Image>());
    a->uiArrow.Set(edge->AddComponent<Image>());
    a->tipText.Set(tip->AddComponent<Text>());
    return a;
  }
  void Run(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.02) w.Tick(0.02f);
  }
  std::string Shown() const {
    std::string s;
    for (const Ref<TutorialArrow>& a : system->arrows)
      if (a && a->GetObject().ActiveSelf()) s += a->idName;
    return s;
  }
};

TEST(TutorialArrowTest, AHidingByPlayCompletesTheStepOnceAndAGoingLevelNever) {
  Arrows s;
  TutorialArrow* a = s.Make("shelf");
  s.Run(0.1);
  a->GetObject().SetActive(false);
  EXPECT_EQ(Prefs::GetString("Arrow_Tutorial_shelf"), "shelf");
  EXPECT_EQ(TutorialEvents("shelf"), 1);
  a->GetObject().SetActive(true);  // shown again by the level: it still points...
  s.Run(0.1);
  a->GetObject().SetActive(false);  // ...but is not reported twice
  EXPECT_EQ(TutorialEvents("shelf"), 1);

  // A level unloaded (travel) or a program closing takes its shown arrows with it: no step done.
  TutorialArrow* travel = s.Make("travel");
  s.Run(0.1);
  s.w.Destroy(&travel->GetObject());
  s.Run(0.1);
  EXPECT_FALSE(Prefs::HasKey("Arrow_Tutorial_travel"));
  {
    World closing;
    Object* o = closing.CreateObject("Arrow_quit");
    o->AddComponent<TutorialArrow>()->idName = "quit";
    closing.Tick(0.02f);
  }
  EXPECT_FALSE(Prefs::HasKey("Arrow_Tutorial_quit"));
  EXPECT_EQ(TutorialEventOrder(), std::vector<std::string>{"shelf"});

  // KeepKeys stores the key without a report.
  TutorialArrow* kept = s.Make("kept");
  kept->KeepKeys();
  kept->GetObject().SetActive(false);
  EXPECT_EQ(Prefs::GetString("Arrow_Tutorial_kept"), "kept");
  EXPECT_EQ(TutorialEvents("kept"), 0);
}

TEST(TutorialArrowTest, ItsTriggerHidesItForAnyoneAndOnlyWhenAsked) {
  Arrows s;
  TutorialArrow* quiet = s.Make("quiet");
  TutorialArrow* spot = s.Make("spot");
  spot->isTriggered = true;
  s.Run(0.1);
  Object* crate = s.w.CreateObject("Crate");  // not the player: whatever comes in counts
  Collider* c = crate->AddComponent<BoxCollider>();
  quiet->OnTriggerEnter(c);
  spot->OnTriggerEnter(c);
  EXPECT_TRUE(quiet->GetObject().ActiveSelf());
  EXPECT_FALSE(spot->GetObject().ActiveSelf());
  EXPECT_EQ(TutorialEvents("spot"), 1);
}

TEST(TutorialArrowTest, ItsFirstShowingTakesTheCameraToTheMarkAndBack) {
  Arrows s;
  TutorialArrow* a = s.Make("trip", false);
  a->GetObject().SetActive(true);
  Object* tip = &a->tipText->GetObject();
  EXPECT_EQ(a->tipText->text, "Go to trip");
  s.Run(0.9);
  EXPECT_FALSE(a->camBlock->ActiveSelf());
  s.Run(0.2);
  EXPECT_TRUE(a->camBlock->ActiveSelf());  // after a second: the camera travels to the mark
  EXPECT_TRUE(a->uiBack->GetObject().ActiveSelf());
  s.Run(1.8);
  EXPECT_TRUE(a->camBlock->ActiveSelf());
  EXPECT_TRUE(tip->ActiveSelf());
  s.Run(0.2);
  EXPECT_FALSE(a->camBlock->ActiveSelf());  // two seconds there, then back
  EXPECT_FALSE(a->uiBack->GetObject().ActiveSelf());
  s.Run(1.0);
  EXPECT_FALSE(tip->ActiveSelf());  // the tip goes after four seconds
  // Hidden and shown again in the same level: the tip comes back, the trip does not.
  a->GetObject().SetActive(false);
  a->GetObject().SetActive(true);
  EXPECT_TRUE(tip->ActiveSelf());
  s.Run(2.0);
  EXPECT_FALSE(a->camBlock->ActiveSelf());

  TutorialArrow* still = s.Make("still", false);
  still->time = 0;
  still->GetObject().SetActive(true);
  s.Run(3.5);
  EXPECT_FALSE(still->camBlock->ActiveSelf());
  EXPECT_FALSE(still->Touring());
}

TEST(TutorialArrowTest, AnArrowThatGoesDuringTheTripGivesTheCameraBack) {
  for (bool destroyed : {false, true}) {
    Arrows s;
    // A view placed elsewhere in the level, so hiding the arrow does not hide it by itself.
    Object* view = s.w.CreateObject("SharedView");
    view->AddComponent<VirtualCamera>()->priority = 50;
    view->SetActive(false);
    TutorialArrow* a = s.Make("gone", false);
    a->camBlock.Set(view);
    a->GetObject().SetActive(true);
    s.Run(1.5);
    ASSERT_TRUE(view->ActiveSelf()) << destroyed;
    ASSERT_TRUE(a->Touring());
    if (destroyed)
      s.w.Destroy(&a->GetObject());
    else
      a->GetObject().SetActive(false);
    s.Run(0.1);
    EXPECT_FALSE(view->ActiveSelf()) << "destroyed " << destroyed;
    s.Run(3);
    EXPECT_FALSE(view->ActiveSelf()) << "destroyed " << destroyed;
  }
}

TEST(TutorialArrowTest, ASiteArrowShowsOnlyWhileTheRestOfThePriceIsAffordable) {
  Arrows s;
  Object* placeObj = s.w.CreateObject("Place");
  BuyPlace* place = placeObj->AddComponent<BuyPlace>();
  place->idName = "Hall";
  ConstructionSite* site = s.w.CreateObject("Site", placeObj)->AddComponent<ConstructionSite>();
  site->cost = 300;
  site->money = 100;
  place->buyArea.Set(site);
  Object* playerObj = s.w.CreateObject("Player");
  Player* player = playerObj->AddComponent<Player>();
  GameManager::Instance()->player.Set(player);
  TutorialArrow* a = s.Make("hall", false);
  a->place.Set(place);
  a->GetObject().SetActive(true);
  Object* pointer = a->GetObject().GetChild(0);
  Object* ring = a->GetObject().GetChild(2);
  struct Case {
    int cash;
    bool busy;
    bool shown;
  };
  for (Case c : {Case{200, false, false}, Case{201, false, true}, Case{150, false, false}, Case{1000, true, false},
                 Case{1000, false, true}}) {
    GameManager::Cash(c.cash);
    player->busy = c.busy;
    s.Run(0.05);
    EXPECT_EQ(pointer->ActiveSelf(), c.shown) << c.cash << " busy " << c.busy;
    EXPECT_EQ(ring->ActiveSelf(), c.shown) << c.cash << " busy " << c.busy;
    EXPECT_TRUE(a->GetObject().ActiveSelf());
    if (!c.shown) {
      EXPECT_FALSE(a->uiArrow->GetObject().ActiveSelf());
    }
  }
  site->GetObject().SetActive(false);  // a site the level has not opened yet: nothing to walk to
  s.Run(0.05);
  EXPECT_FALSE(pointer->ActiveSelf());
  site->GetObject().SetActive(true);
  s.Run(0.05);
  EXPECT_TRUE(pointer->ActiveSelf());
  EXPECT_EQ(TutorialEvents("hall"), 0);  // gating is not hiding: no step done
  Prefs::SetInt("1SellHall", 1);          // bought: the step is done
  s.Run(0.05);
  EXPECT_FALSE(a->GetObject().ActiveSelf());
  EXPECT_EQ(TutorialEvents("hall"), 1);
  GameManager::Cash(0);
}

TEST(TutorialArrowTest, AStepThatWaitsForGoodsIsDoneWhenEnoughHaveCome) {
  Arrows s;
  Packs* back = s.w.CreateObject("Back")->AddComponent<Packs>();
  TutorialArrow* a = s.Make("planks");
  a->doneStack.Set(back);
  a->doneLoot = LootType::Plank;
  a->doneCount = 3;
  back->countTypeFill[static_cast<size_t>(LootType::Wood)] = 5;  // another kind does not count
  back->countTypeFill[static_cast<size_t>(LootType::Plank)] = 2;
  s.Run(0.1);
  EXPECT_TRUE(a->GetObject().ActiveSelf());
  back->countTypeFill[static_cast<size_t>(LootType::Plank)] = 3;
  s.Run(0.05);
  EXPECT_FALSE(a->GetObject().ActiveSelf());
  EXPECT_EQ(TutorialEvents("planks"), 1);
}

TEST(TutorialArrowTest, TheEdgeArrowSitsOnTheBorderTowardsAMarkOffScreen) {
  const Vector2 screen{1080, 1920}, arrow{100, 100};
  struct Case {
    Vector2 p, t;
    bool shown;
    Vector2 at;
    float degrees;
  };
  const Case cases[] = {
      {{540, 960}, {700, 1200}, false, {700, 1200}, 56.31f},  // on screen: no edge arrow
      {{540, 960}, {3000, 960}, true, {980, 960}, 0},         // right, level with the player
      {{540, 960}, {-2000, 960}, true, {50, 960}, 180},       // left
      {{540, 960}, {540, 5000}, true, {540, 1820}, 90},       // straight above: the upright line
      {{540, 960}, {540, -900}, true, {540, 50}, -90},        // straight below
      {{540, 960}, {1540, 2960}, true, {970, 1820}, 63.43f},  // up and right: leaves by the top
  };
  for (const Case& c : cases) {
    TutorialArrow::EdgePoint e = TutorialArrow::EdgeArrow(c.p, c.t, screen, arrow);
    EXPECT_EQ(e.shown, c.shown) << c.t.x << "," << c.t.y;
    if (c.shown) {
      EXPECT_NEAR(e.at.x, c.at.x, 0.5f) << c.t.x << "," << c.t.y;
      EXPECT_NEAR(e.at.y, c.at.y, 0.5f) << c.t.x << "," << c.t.y;
    }
    EXPECT_NEAR(e.degrees, c.degrees, 0.05f) << c.t.x << "," << c.t.y;
  }
}

TEST(TutorialSystemTest, OneArrowAtATimeAndTheStepIsSavedAsPlayMovesOn) {
  Arrows s;
  for (const char* id : {"a", "b", "c"}) s.system->arrows.emplace_back(s.Make(id));  // all shown by the level
  s.system->Initialize();
  EXPECT_EQ(s.Shown(), "a");
  EXPECT_TRUE(AnalyticsSink::Recent().empty());  // clearing the stage is no step done
  s.Run(0.1);
  s.system->arrows[0]->GetObject().SetActive(false);  // the player did what the arrow asked
  EXPECT_EQ(s.Shown(), "b");
  EXPECT_EQ(Prefs::GetInt("TutorialStep"), 1);
  s.system->NextTutorialStep();  // moved on by the level: the step counts but is not saved here
  EXPECT_EQ(s.Shown(), "c");
  EXPECT_EQ(Prefs::GetInt("TutorialStep"), 1);
  EXPECT_EQ(TutorialEventOrder(), (std::vector<std::string>{"a", "b"}));
  s.system->arrows[2]->GetObject().SetActive(false);
  EXPECT_TRUE(s.system->Finished());
  EXPECT_EQ(Prefs::GetInt("TutorialStep"), 3);
  s.system->NextTutorialStep();  // past the last arrow: nothing to show, nothing happens
  EXPECT_EQ(s.system->currentStep, 3);
  EXPECT_EQ(s.Shown(), "");
  s.system->arrows[1]->GetObject().SetActive(true);  // an old arrow shown and hidden again
  s.system->arrows[1]->GetObject().SetActive(false);
  EXPECT_EQ(s.system->currentStep, 3);
}

TEST(TutorialSystemTest, ASavedStepOutOfRangeIsHarmless) {
  struct Case {
    int saved;
    const char* shown;
  };
  for (Case c : {Case{-5, "a"}, Case{0, "a"}, Case{1, "b"}, Case{2, ""}, Case{3, ""}, Case{1 << 30, ""}}) {
    Arrows s;
    for (const char* id : {"a", "b"}) s.system->arrows.emplace_back(s.Make(id, false));
    Prefs::SetInt("TutorialStep", c.saved);
    s.system->Initialize();
    EXPECT_EQ(s.Shown(), c.shown) << c.saved;
    s.system->NextTutorialStep();
    s.system->NextTutorialStep();
    s.system->NextTutorialStep();
    EXPECT_EQ(s.Shown(), "") << c.saved;
    EXPECT_EQ(s.system->Current(), nullptr) << c.saved;
  }
  Arrows s;  // a step stored as text by a damaged store: the tutorial starts from the first arrow
  s.system->arrows.emplace_back(s.Make("a", false));
  Prefs::SetString("TutorialStep", "seven");
  s.system->Initialize();
  EXPECT_EQ(s.Shown(), "a");
}

// ---- level 1 ------------------------------------------------------------------------------------

// The arrow the level shows now, if the player can see it (a site arrow waits for the cash).
TutorialArrow* ShownArrow() {
  if (!TutorialSystem::Exists()) return nullptr;
  TutorialArrow* a = TutorialSystem::Instance()->Current();
  if (!a || !a->GetObject().ActiveInHierarchy()) return nullptr;
  if (a->GetObject().ChildCount() > 0 && !a->GetObject().GetChild(0)->ActiveSelf()) return nullptr;
  return a;
}

// Plays like a newcomer who does nothing but follow the arrows: finds the shown arrow by its
// name, walks to its mark with the joystick the way round the counters and belts (by the
// navmesh, as a person walks round what stands in the way), and on a field walks about the
// mark; until the step list reaches `step` or `limit` game seconds have passed.
void FollowArrows(GameRun& run, int step, double limit) {
  World& w = run.world();
  double end = w.Time() + limit;
  int sweep = 0;
  while (w.Time() < end) {
    TutorialSystem* ts = TutorialSystem::Exists() ? TutorialSystem::Instance() : nullptr;
    if (ts && ts->Initialized() && ts->currentStep >= step) return;
    InputState& in = w.Input();
    in.held = false;
    in.stick = {};
    Object* mark = nullptr;
    if (TutorialArrow* a = ShownArrow()) mark = w.Find(a->GetObject().name);
    if (mark) {
      GameManager* gm = GameManager::Instance();
      Vector3 at = gm->player->GetObject().Position();
      Vector3 to = mark->Position();
      bool field = ShownArrow()->doneStack && ShownArrow()->doneLoot == LootType::Plank;
      Vector3 d = to - at;
      d.y = 0;
      if (field && d.Length() < 2.0f) {
        float ang = static_cast<float>(sweep++) * 0.3f;  // round the field's middle, cutting planks
        in.stick = {std::cos(ang), std::sin(ang)};
        in.held = true;
      } else if (d.Length() > 0.4f) {
        std::vector<Vector3> corners;
        Vector3 next = to;
        if (w.Nav().FindPath(at, to, &corners))
          for (const Vector3& c : corners) {
            Vector3 e = c - at;
            e.y = 0;
            if (e.Length() > 0.3f) {
              next = c;
              break;
            }
          }
        in.stick = StickAlong(next - at, gm->cameraMain.Get());
        in.held = true;
      }
    }
    run.Run(0.1);
  }
}

const std::vector<std::string> kFirstPlay = {"10_takeCash",      "20_buyCounter",   "21_buyConveyor_Plank",
                                             "22_buyShelf_Chair", "30_harvest_Plank", "31_load_Conveyor",
                                             "32_take_Chair",    "33_stock_Shelf",  "34_serve_Counter",
                                             "35_collect_Cash"};

TEST(TutorialLevelTest, FollowingTheArrowsLeadsFromTheStarterCashToTheFirstSales) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  AnalyticsSink::ClearRecent();
  run.Run(2.5);
  ASSERT_TRUE(TutorialSystem::Exists());
  TutorialSystem* ts = TutorialSystem::Instance();
  ASSERT_EQ(ts->arrows.size(), 23u);
  EXPECT_EQ(ts->arrows[2]->Key(), "Arrow_Tutorial_21_buyConveyor_Plank");
  ASSERT_NE(ShownArrow(), nullptr);
  EXPECT_EQ(ShownArrow()->idName, "10_takeCash");

  FollowArrows(run, 2, 60);  // the cash picked up, the counter built: the first purchase
  ASSERT_EQ(ts->currentStep, 2);
  EXPECT_EQ(Prefs::GetInt("1SellCounter"), 1);
  FollowArrows(run, static_cast<int>(kFirstPlay.size()), 400);
  ASSERT_EQ(ts->currentStep, static_cast<int>(kFirstPlay.size()));
  EXPECT_EQ(Prefs::GetInt("TutorialStep"), static_cast<int>(kFirstPlay.size()));
  for (const std::string& id : kFirstPlay) EXPECT_EQ(Prefs::GetString("Arrow_Tutorial_" + id), id);
  EXPECT_FALSE(Prefs::HasKey("Arrow_Tutorial_40_buyShelf_Chair2"));
  EXPECT_EQ(TutorialEventOrder(), kFirstPlay);
  EXPECT_GT(GameManager::Cash(), 0);  // the first sale's cash, collected
}

TEST(TutorialLevelTest, ARestartResumesAtTheSameArrowAndAFinishedTutorialNeverShows) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  run.Run(2.5);
  FollowArrows(run, 1, 40);  // the starter cash picked up
  ASSERT_EQ(TutorialSystem::Instance()->currentStep, 1);
  run.Run(1);  // and landed in the balance
  ASSERT_TRUE(run.Restart());
  AnalyticsSink::ClearRecent();
  run.Run(2.5);
  ASSERT_NE(ShownArrow(), nullptr);
  EXPECT_EQ(ShownArrow()->idName, "20_buyCounter");
  run.Run(1);
  EXPECT_TRUE(TutorialEventOrder().empty());  // nothing reported again, nothing done on the way

  ASSERT_TRUE(run.Restart({"--pref", "TutorialStep=int:23"}));
  run.Run(4);
  for (const Ref<TutorialArrow>& a : TutorialSystem::Instance()->arrows)
    EXPECT_FALSE(a->GetObject().ActiveSelf()) << a->idName;
  for (const Widgets::WidgetInfo& wi : Widgets::Collect(run.world()))
    if (wi.path.find("Tutorial/") == 0) {
      EXPECT_FALSE(wi.shown) << wi.path;
    }
}

TEST(TutorialLevelTest, TheEdgeArrowPointsFromThePlayerToAFieldOffScreen) {
  std::vector<std::string> args = FirstShopBought();
  args.insert(args.end(), {"--pref", "TutorialStep=int:4"});
  GameRun run;
  ASSERT_TRUE(run.Start(args));
  run.Run(7);  // the level up, the harvest arrow shown, its camera trip over
  TutorialArrow* a = ShownArrow();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->idName, "30_harvest_Plank");
  ASSERT_FALSE(a->Touring());
  Object& edge = a->uiArrow->GetObject();
  Object& player = GameManager::Instance()->player->GetObject();
  player.SetPosition({8, 0, 8});  // far up and right of the field
  run.Run(0.2);
  ASSERT_TRUE(edge.ActiveSelf());
  Rect r = Widgets::ScreenRectOf(edge);
  Vector2 mid = r.Center();
  EXPECT_TRUE(std::fabs(mid.x - r.width / 2) < 1 || std::fabs(mid.y - r.height / 2) < 1)
      << "on the left or bottom border: " << mid.x << "," << mid.y;
  float turn = edge.LocalRotation().EulerAngles().z;  // the picture points up; turned towards down-left
  float pointing = std::fmod(turn + 90 + 720, 360.0f);
  EXPECT_GT(pointing, 180);
  EXPECT_LT(pointing, 270);
  player.SetPosition(a->GetObject().Position() + Vector3{1, 0, 3});  // the field in view
  run.Run(0.2);
  EXPECT_FALSE(edge.ActiveSelf());
}

}  // namespace
