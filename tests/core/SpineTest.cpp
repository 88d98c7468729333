// Start-up, the cash ledger, travel between levels and the level-wide managers, played headless
// on the real level data.
#include <gtest/gtest.h>

#include <climits>

#include "GameHarness.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "core/LevelManager.h"
#include "platform/Analytics.h"
#include "platform/Prefs.h"
#include "platform/Web.h"
#include "platform/Widgets.h"
#include "ui/CanvasManager.h"

namespace {

std::string CashText(World& w) {
  Object* o = w.FindPath("Canvas/MainWindow/CashPanel/CashText");
  return o ? o->GetComponent<Text>()->text : "<none>";
}

TEST(SpineTest, FirstRunStartsAtZeroAndStoresIt) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(3);
  EXPECT_EQ(g.world().LevelIndex(), 1);
  EXPECT_EQ(GameManager::Cash(), 0);
  EXPECT_EQ(CashText(g.world()), "0");
  EXPECT_TRUE(Prefs::HasKey("Cash"));
  // The default of -1 tells a stored 0 from a key that was not written.
  EXPECT_EQ(Prefs::GetInt("Cash", -1), 0);
  EXPECT_FALSE(Prefs::HasKey("currentMap"));
  auto d = g.Dump();
  EXPECT_EQ(d["cash"], 0);
  EXPECT_EQ(d["windowState"], "Game");
  EXPECT_EQ(d["cover"], false);
}

// The store holds 77 from the start, but the ledger must read 0 until the level loads it. The two
// runs bracket that moment: 1.9 s falls short of the 2 s wait, and 2.1 s is past it.
TEST(SpineTest, NothingIsSelectedOrLoadedBeforeTheTwoSecondsEnd) {
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "Cash=int:77", "--pref", "Time=float:12.5"}));
  g.Run(1.9);  // the boot level hands over in its first frame; the level waits 2 s from there
  CanvasManager* cm = CanvasManager::Instance();
  EXPECT_EQ(cm->currentState, UIState::Main);
  EXPECT_TRUE(cm->CoverShown());
  EXPECT_EQ(GameManager::Cash(), 0);
  EXPECT_EQ(Prefs::GetInt("Cash"), 77);
  g.Run(0.2);
  EXPECT_EQ(cm->currentState, UIState::Game);
  EXPECT_FALSE(cm->CoverShown());
  EXPECT_EQ(GameManager::Cash(), 77);
  EXPECT_EQ(CashText(g.world()), "77");
  EXPECT_GE(GameManager::Instance()->time, 12.5f);
}

TEST(SpineTest, PlayTimeStaysTrueOverADayOfFrames) {
  // 24 hours of 0.02 s frames: the stored "Time" must be the time played, within 0.1 % (a float
  // that gains 0.02 s a frame is 2.3 % out by then, and stops at 2^19 s).
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "Time=float:100"}));
  // Gets past the 2 s wait, so the stored 100 is already part of the play time when the start
  // value is taken.
  g.Run(2.5);
  GameManager* gm = GameManager::Instance();
  ASSERT_FLOAT_EQ(g.world().DeltaTime(), 0.02f);
  const double start = gm->time;
  constexpr int kFrames = 24 * 3600 * 50;
  // Calls the manager alone, 4,320,000 times, without ticking the world. The frame time therefore
  // stays at the 0.02 s checked above.
  for (int i = 0; i < kFrames; ++i) gm->OnFrame();
  gm->SaveStatus();
  const double played = static_cast<double>(Prefs::GetFloat("Time")) - start;
  EXPECT_NEAR(played, 86400.0, 86400.0 * 0.001);
  EXPECT_NEAR(played, 86400.0, 0.05);  // in fact it is good to a float's step at that size
}

// A negative result becomes 0 whether it is set directly or reached by adding: 10 - 25 gives 0,
// not -15. The label and the store follow the clamped value.
TEST(SpineTest, CashIsClampedSavedAndRestoredWithPlayTime) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(2.5);
  GameManager::Cash(-5);
  EXPECT_EQ(GameManager::Cash(), 0);
  EXPECT_EQ(CashText(g.world()), "0");
  EXPECT_EQ(Prefs::GetInt("Cash", -1), 0);
  GameManager::Cash(10);
  GameManager::AddCash(-25);
  EXPECT_EQ(GameManager::Cash(), 0);
  GameManager::Cash(12345);
  EXPECT_EQ(CashText(g.world()), "12345");
  g.Run(1.0);
  float savedTime = Prefs::GetFloat("Time");
  EXPECT_GT(savedTime, 2.0f);
  ASSERT_TRUE(g.Restart());
  g.Run(2.5);
  EXPECT_EQ(GameManager::Cash(), 12345);
  EXPECT_GE(GameManager::Instance()->time, savedTime);
  // The new run lasts 2.5 s, about 2 s of it before the load. A limit of 1 s over the saved time
  // therefore shows that the wait is not counted as play time.
  EXPECT_LT(GameManager::Instance()->time, savedTime + 1.0f);
}

// 2147483640 + 100 would pass INT_MAX by 93, so the sum stops there instead of wrapping round to a
// negative balance. Adding INT_MIN then gives -1, which is clamped to 0.
TEST(SpineTest, AddCashSaturatesAtTheIntRange) {
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "Cash=int:2147483640"}));
  g.Run(2.5);
  GameManager::AddCash(100);
  EXPECT_EQ(GameManager::Cash(), INT_MAX);
  EXPECT_EQ(Prefs::GetInt("Cash"), INT_MAX);
  GameManager::AddCash(INT_MIN);
  EXPECT_EQ(GameManager::Cash(), 0);
}

TEST(SpineTest, CashThatLandsUnderTheCoverIsAddedToTheSavedBalance) {
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "Cash=int:100"}));
  g.Run(1.0);
  GameManager::AddCash(5);  // a note landing before the level has loaded its balance
  EXPECT_EQ(Prefs::GetInt("Cash"), 100);  // not written over before it was read
  // The load must add the stored 100 to the 5 already in the ledger. Plain assignment would lose
  // the note, and saving before the load would lose the 100.
  g.Run(1.5);
  EXPECT_EQ(GameManager::Cash(), 105);
  EXPECT_EQ(Prefs::GetInt("Cash"), 105);
}

TEST(SpineTest, TravelSendsTheEventStoresTheMapAndLoadsOneSecondLater) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(3);
  // Drops the events of the start-up, so the count of one below covers just the journey.
  AnalyticsSink::ClearRecent();
  LevelManager* lm = LevelManager::Instance();
  // Taken before the request, because the event carries the play time at the moment of leaving.
  float time = GameManager::Instance()->time;
  lm->StartOver(3);
  lm->StartOver(2);  // a second request while travelling is dropped
  EXPECT_EQ(Prefs::GetInt("currentMap"), 3);
  // The old level keeps its own prefix for the second it still runs.
  EXPECT_EQ(LevelKey("S_StaffCount"), "1S_StaffCount");
  // The two runs bracket the one-second delay: at 0.9 s level 1 still runs, at 1.1 s level 3 has
  // replaced it.
  g.Run(0.9);
  EXPECT_EQ(g.world().LevelIndex(), 1);
  EXPECT_EQ(g.world().TimeScale(), 1.0f);
  g.Run(0.2);
  EXPECT_EQ(g.world().LevelIndex(), 3);
  EXPECT_EQ(LevelKey("S_StaffCount"), "3S_StaffCount");
  ASSERT_EQ(AnalyticsSink::Recent().size(), 1u);
  const auto& e = AnalyticsSink::Recent()[0];
  EXPECT_EQ(e["event"], "started_new_level");
  // The event names the level being left, not the destination.
  EXPECT_EQ(e["params"]["level"], 1);
  EXPECT_NEAR(e["params"]["time"].get<double>(), time, 1e-3);
  g.Run(2.5);
  EXPECT_EQ(g.world().TimeScale(), 1.0f);
  EXPECT_EQ(g.Dump()["windowState"], "Game");
  // The next program start opens level 3 directly.
  ASSERT_TRUE(g.Restart());
  g.Run(0.5);
  EXPECT_EQ(g.world().LevelIndex(), 3);
  EXPECT_EQ(LevelManager::Instance()->currentLevel, 3);
}

// Levels 1 to 3 exist, so the bad values cover zero, a negative number, the first one past the end
// and one far past it. The stored 2 at the end shows that a valid map is still obeyed.
TEST(SpineTest, AStoredMapThatNamesNoLevelOpensLevelOne) {
  for (const char* bad : {"0", "-1", "4", "99"}) {
    GameRun g;
    ASSERT_TRUE(g.Start({"--pref", std::string("currentMap=int:") + bad}));
    g.Run(0.5);
    EXPECT_EQ(g.world().LevelIndex(), 1) << bad;
    EXPECT_EQ(LevelManager::Instance()->currentLevel, 1) << bad;
  }
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "currentMap=int:2"}));
  g.Run(0.5);
  EXPECT_EQ(g.world().LevelIndex(), 2);
}

// A manager type that no level places.
class LonelyManager : public Singleton<LonelyManager> {
 public:
  static constexpr const char* kTypeName = "LonelyManager";
};

// The first call to Instance creates the missing manager in the current level and later calls
// return that same one. After travel the lookup must give the new level's managers, not pointers
// into the destroyed level.
TEST(SpineTest, InstanceMakesOneManagerPerLevelAndForgetsTheOldLevels) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(2.5);
  LonelyManager* a = LonelyManager::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LonelyManager::Instance(), a);
  EXPECT_EQ(g.world().FindComponents<LonelyManager>().size(), 1u);
  GameManager* gm1 = GameManager::Instance();
  // A Ref turns false once its target is destroyed, which the raw pointer cannot show. After the
  // journey gm1 and a must not be dereferenced.
  Ref<GameManager> old(gm1);
  LevelManager::Instance()->StartOver(2);
  g.Run(1.1);
  EXPECT_FALSE(old);
  GameManager* gm2 = GameManager::Instance();
  ASSERT_NE(gm2, nullptr);
  EXPECT_EQ(gm2->GetObject().GetWorld().LevelIndex(), 2);
  EXPECT_NE(gm2->object()->Path(), "");
  LonelyManager* b = LonelyManager::Instance();
  // Not compared with the first pointer, since a new object may be given the old one's address.
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(g.world().FindComponents<LonelyManager>().size(), 1u);
}

TEST(SpineTest, WindowsSwitchBetweenGameAndUpgradeOnly) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(1.0);
  CanvasManager* cm = CanvasManager::Instance();
  // The request is kept rather than dropped: the state is still Main now and becomes Upgrade once
  // start-up ends, with no second call.
  cm->SetWindowState(UIState::Upgrade);  // before start-up: retried every frame
  EXPECT_EQ(cm->currentState, UIState::Main);
  g.Run(1.5);
  EXPECT_EQ(cm->currentState, UIState::Upgrade);
  Object* upgrade = g.world().FindPath("Canvas/UpgradeWindow");
  EXPECT_TRUE(upgrade->ActiveSelf());
  EXPECT_EQ(cm->GetObject().GetComponent<Canvas>()->sortingOrder, 5);
  cm->SetWindowState(UIState::Upgrade);
  EXPECT_EQ(cm->currentState, UIState::Upgrade);
  // The map is not a window state, so this request changes nothing and the upgrade window stays
  // open.
  cm->SetWindowState(UIState::Map);
  EXPECT_EQ(cm->currentState, UIState::Upgrade);
  EXPECT_FALSE(g.world().FindPath("Canvas/MapWindow/MapPanel")->ActiveSelf());
  cm->SetWindowState(UIState::Game);
  EXPECT_FALSE(upgrade->ActiveSelf());
  EXPECT_TRUE(g.world().FindPath("Canvas/MainWindow")->ActiveSelf());
  EXPECT_TRUE(g.world().FindPath("Canvas/GameWindow")->ActiveSelf());
  EXPECT_FALSE(g.world().FindPath("Canvas/ADWindow")->ActiveSelf());
  EXPECT_EQ(cm->GetObject().GetComponent<Canvas>()->sortingOrder, 0);
}

// Two stored flags drive this. MapOpened keeps the button visible after a restart, and
// MapButtonPressed keeps the arrow away once the player has used the button.
TEST(SpineTest, TheMapButtonAndItsArrow) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(2.5);
  World& w = g.world();
  Object* button = w.FindPath("Canvas/MainWindow/MapButton");
  Object* arrow = w.FindPath("Canvas/MainWindow/MapButton/MapArrow");
  EXPECT_FALSE(button->ActiveInHierarchy());
  EXPECT_FALSE(arrow->ActiveInHierarchy());  // no arrow before there is a button to point at
  CanvasManager::Instance()->RevealMapButton();
  EXPECT_TRUE(button->ActiveInHierarchy());
  EXPECT_TRUE(arrow->ActiveInHierarchy());
  EXPECT_EQ(Prefs::GetInt("MapOpened"), 1);
  // Half a second in, the button is still enlarged; by 1.5 s the pulse must have returned it to
  // its normal size.
  g.Run(0.5);
  EXPECT_GT(button->LocalScale().x, 1.1f);  // the pulse
  g.Run(1.0);
  EXPECT_NEAR(button->LocalScale().x, 1.0f, 1e-4);
  EXPECT_TRUE(Widgets::ClickByName(w, "MapButton"));
  EXPECT_TRUE(w.FindPath("Canvas/MapWindow/MapPanel")->ActiveSelf());
  EXPECT_FALSE(arrow->ActiveInHierarchy());
  EXPECT_EQ(Prefs::GetInt("MapButtonPressed"), 1);
  EXPECT_TRUE(Widgets::ClickByName(w, "MapExit"));
  EXPECT_FALSE(w.FindPath("Canvas/MapWindow/MapPanel")->ActiveSelf());
  ASSERT_TRUE(g.Restart());
  g.Run(2.5);
  EXPECT_TRUE(g.world().FindPath("Canvas/MainWindow/MapButton")->ActiveInHierarchy());
  EXPECT_FALSE(g.world().FindPath("Canvas/MainWindow/MapButton/MapArrow")->ActiveInHierarchy());
}

TEST(SpineTest, RateUsOpensThePageOnceAndRemembers) {
  std::vector<std::string> opened;
  // Records the address instead of opening a browser. The handler refers to the local list, so it
  // is removed again before the test ends.
  Web::SetOpener([&](const std::string& url) { opened.push_back(url); });
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(2.5);
  CanvasManager::Instance()->stateMain()->RevealRateUs();
  EXPECT_TRUE(Widgets::ClickByName(g.world(), "RateYes"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(Prefs::GetInt("RateUs"), 1);
  EXPECT_FALSE(g.world().FindPath("Canvas/MainWindow/RateUs")->ActiveSelf());
  // A click on a hidden button reports false, so the page cannot be opened a second time this way.
  EXPECT_FALSE(Widgets::ClickByName(g.world(), "RateYes"));  // hidden now
  Web::SetOpener(nullptr);
}

}  // namespace
