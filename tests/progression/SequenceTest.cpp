// The unlock sequence and the level progress bar.
#include <gtest/gtest.h>

#include "GameHarness.h"
#include "characters/Packs.h"
#include "core/LevelKeys.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "progression/ProgressBar.h"
#include "progression/SequenceStep.h"
#include "progression/SequenceSystem.h"

namespace {

// Four steps over objects A..E, built in code on a plain World.
struct Steps {
  World w;
  SequenceSystem* seq;
  std::map<std::string, Object*> o;
  Steps() {
    Prefs::DeleteAll();
    for (const char* n : {"A", "B", "C", "D", "E"}) o[n] = w.CreateObject(n);
    seq = w.CreateObject("Seq")->AddComponent<SequenceSystem>();
    auto step = [&](std::vector<const char*> open, std::vector<const char*> close) {
      SequenceData d;
      for (auto* n : open) d.forOpen.emplace_back(o[n]);
      for (auto* n : close) d.forClose.emplace_back(o[n]);
      seq->actionStep.push_back(d);
    };
    step({"A"}, {"A"});       // 0: A shows, then goes when the level moves on
    step({"B", "C"}, {"C"});  // 1
    step({"D", "A"}, {});     // 2: A comes back
    step({"E"}, {});          // 3
  }
  std::string Shown() {
    std::string s;
    for (auto& [n, obj] : o)
      if (obj->ActiveSelf()) s += n;
    return s;
  }
  SequenceStep* Task(const std::string& id) {
    auto* t = w.CreateObject("Task" + id)->AddComponent<SequenceStep>();
    t->nameID = id;
    return t;
  }
};

TEST(SequenceTest, ARestartShowsWhatPlayShowed) {
  for (int reached = 0; reached < 4; ++reached) {
    std::string played;
    {
      Steps s;
      s.seq->Initialize();
      for (int i = 0; i < reached; ++i) s.seq->StepAwake();
      played = s.Shown();
      EXPECT_EQ(Prefs::GetInt("1SequenceStep", 0), reached);
    }
    Steps again;  // the store still holds the step; the objects start as the level gives them
    Prefs::SetInt("1SequenceStep", reached);
    again.seq->Initialize();
    EXPECT_EQ(again.Shown(), played) << "step " << reached;
  }
  Steps s;
  s.seq->Initialize();
  EXPECT_EQ(s.Shown(), "A");
  s.seq->StepAwake();
  s.seq->StepAwake();
  EXPECT_EQ(s.Shown(), "ABD");  // C closed with step 1, A opened again by step 2
}

TEST(SequenceTest, TasksMoveTheSequenceOnceForGood) {
  Steps s;
  SequenceStep* early = s.Task("early");
  early->Activate();  // before the level's start-up: nothing to move
  EXPECT_EQ(s.seq->currentStep, 0);
  EXPECT_FALSE(Prefs::HasKey("1early"));
  s.seq->Initialize();
  SequenceStep* a = s.Task("first");
  SequenceStep* twin = s.Task("first");
  a->Activate();
  twin->Activate();
  a->Activate();
  EXPECT_EQ(s.seq->currentStep, 1);
  EXPECT_EQ(Prefs::GetInt("1first"), 1);
  SequenceStep* quiet = s.Task("quiet");
  quiet->onAwake = false;
  quiet->Triggered();  // a site built with a task that does not react to it
  EXPECT_EQ(s.seq->currentStep, 1);
  for (const char* id : {"x", "y", "z", "w"}) s.Task(id)->Activate();
  EXPECT_EQ(s.seq->currentStep, 3);  // the last step: the sequence stays there
  EXPECT_EQ(Prefs::GetInt("1SequenceStep"), 3);
}

TEST(SequenceTest, ANegativeSavedStepCountsAsTheFirst) {
  Steps s;
  Prefs::SetInt("1SequenceStep", -4);
  s.seq->Initialize();
  EXPECT_EQ(s.seq->currentStep, 0);
  EXPECT_EQ(s.Shown(), "A");
  s.seq->StepAwake();
  EXPECT_EQ(s.seq->currentStep, 1);
}

TEST(SequenceTest, AnEmptyStackTaskFiresInItsFirstFrame) {
  Steps s;
  s.seq->Initialize();
  Packs* stack = s.w.CreateObject("Stack")->AddComponent<Packs>();
  SequenceStep* t = s.Task("empty");
  t->isWaitForInventory = true;
  t->waitForEmpty = true;
  t->lootType = LootType::Plank;
  t->inventory.Set(stack);
  s.w.Tick(0.02f);
  EXPECT_EQ(s.seq->currentStep, 1);
  s.w.Tick(0.02f);
  EXPECT_EQ(s.seq->currentStep, 1);
}

// The bar in the game window of the real level 2.
struct Bar : GameRun {
  ProgressBar* bar = nullptr;
  Bar(std::vector<std::string> args = {}) {
    args.push_back("--pref");
    args.push_back("currentMap=int:2");
    if (!Start(args)) return;
    Run(2.5);
    bar = world().FindComponent<ProgressBar>();
  }
  std::string Counter() { return bar->fillerText->text; }
};

TEST(ProgressBarTest, PointsCountAtOnceAndTheStarOnlyShowsThem) {
  Bar b;
  ASSERT_NE(b.bar, nullptr);
  b.bar->UpdateProgressBar(30);
  EXPECT_EQ(Prefs::GetInt("2ProgressBar"), 30);  // saved before the star lands
  b.Run(1.0);
  EXPECT_NE(b.Counter(), "30/100");
  b.Run(1.1);
  EXPECT_EQ(b.Counter(), "30/100");
  EXPECT_NEAR(b.bar->fillerProg->fillAmount, 0.3f, 1e-5);
  EXPECT_EQ(b.bar->spawnerStar->ChildCount(), 0);
  // Two awards half a second apart: two stars, both counted, none left over.
  b.bar->UpdateProgressBar(5);
  b.Run(0.5);
  b.bar->UpdateProgressBar(5);
  b.Run(2.5);
  EXPECT_EQ(b.Counter(), "40/100");
  EXPECT_EQ(b.bar->spawnerStar->ChildCount(), 0);
}

TEST(ProgressBarTest, NinetyPointsRevealTheMapAndARestartShowsThePoints) {
  Bar b({"--pref", "2ProgressBar=int:85"});
  ASSERT_NE(b.bar, nullptr);
  EXPECT_EQ(b.Counter(), "85/100");
  Object* map = b.world().FindPath("Canvas/MainWindow/MapButton");
  EXPECT_FALSE(map->ActiveSelf());
  b.bar->UpdateProgressBar(10);
  b.Run(2.0);
  EXPECT_EQ(b.Counter(), "95/100");
  EXPECT_TRUE(map->ActiveSelf());
  b.bar->UpdateProgressBar(25);
  b.Run(2.0);
  EXPECT_EQ(b.Counter(), "120/100");  // never capped; the bar stays full
  EXPECT_FLOAT_EQ(b.bar->fillerProg->fillAmount, 1.0f);
  // A star still in the air when the program ends: its points were saved all the same.
  b.bar->UpdateProgressBar(3);
  ASSERT_TRUE(b.Restart());
  b.Run(2.5);
  EXPECT_EQ(b.world().FindComponent<ProgressBar>()->fillerText->text, "123/100");
}

}  // namespace
