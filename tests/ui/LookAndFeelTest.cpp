// What a player sees and hears of level 1 beyond the rules: the sound switch in the main
// window and the choice it keeps, the start-up cover's loading bar and the veil that fades the
// level in, and the sounds a sale makes.
#include <gtest/gtest.h>

#include "GameHarness.h"
#include "core/GameManager.h"
#include "platform/Audio.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"

namespace {

std::string LabelOf(World& w, const std::string& name) {
  Object* o = w.FindPath(name);
  Text* t = o ? o->GetComponent<Text>() : nullptr;
  return t ? t->text : "<none>";
}

void OpenLevel1(GameRun& run) {
  for (int i = 0; i < 200 && !run.world().Find("Player"); ++i) run.Run(0.02);
  run.Run(3);  // past the start-up cover
}

TEST(SoundSwitchTest, ThePressTurnsTheSoundOffAndOnAndTheStoreKeepsIt) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  OpenLevel1(run);
  EXPECT_FALSE(Audio::Muted());
  EXPECT_EQ(LabelOf(run.world(), "Canvas/MainWindow/SoundButton/Label"), "SOUND ON");
  EXPECT_FALSE(Prefs::HasKey("Sound"));  // nothing stored until the player chooses

  ASSERT_TRUE(Widgets::ClickByName(run.world(), "SoundButton"));
  EXPECT_TRUE(Audio::Muted());
  EXPECT_EQ(LabelOf(run.world(), "Canvas/MainWindow/SoundButton/Label"), "SOUND OFF");
  EXPECT_EQ(Prefs::GetInt("Sound", -1), 0);

  // A new start keeps the choice.
  ASSERT_TRUE(run.Restart());
  Audio::SetMuted(false);
  OpenLevel1(run);
  EXPECT_TRUE(Audio::Muted());
  EXPECT_EQ(LabelOf(run.world(), "Canvas/MainWindow/SoundButton/Label"), "SOUND OFF");
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "SoundButton"));
  EXPECT_FALSE(Audio::Muted());
  EXPECT_EQ(Prefs::GetInt("Sound", -1), 1);
}

TEST(SoundSwitchTest, AStrangeStoredValueReadsAsOn) {
  GameRun run;
  ASSERT_TRUE(run.Start({"--pref", "Sound=string:loud"}));
  OpenLevel1(run);
  EXPECT_FALSE(Audio::Muted());
  EXPECT_EQ(LabelOf(run.world(), "Canvas/MainWindow/SoundButton/Label"), "SOUND ON");
}

TEST(StartCoverTest, TheBarFillsWhileTheCoverIsUpAndTheVeilFadesAfter) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  for (int i = 0; i < 200 && !run.world().Find("Player"); ++i) run.Run(0.02);
  World& w = run.world();
  Object* black = w.FindPath("Canvas/Black");
  Object* veil = w.FindPath("Canvas/CoverVeil");
  ASSERT_TRUE(black && veil);
  run.Run(1.0);
  Image* fill = w.FindPath("Canvas/Black/Cover/Bar/Fill")->GetComponent<Image>();
  EXPECT_TRUE(black->ActiveSelf());
  EXPECT_GT(fill->fillAmount, 0.3f);
  EXPECT_LT(fill->fillAmount, 0.8f);
  EXPECT_EQ(veil->GetComponent<Image>()->color.a, 0);  // nothing over the cover
  run.Run(1.1);
  EXPECT_FALSE(black->ActiveSelf());
  EXPECT_TRUE(veil->ActiveSelf());
  float a = veil->GetComponent<Image>()->color.a;
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 1);
  run.Run(0.6);
  EXPECT_FALSE(veil->ActiveSelf());  // gone, and takes no touches
}

TEST(CashPanelTest, ThePanelPunchesWhenTheBalanceGrowsAndSettlesBack) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  OpenLevel1(run);
  Object* panel = run.world().FindPath("Canvas/MainWindow/CashPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->LocalScale(), Vector3::One());
  GameManager::AddCash(5);
  run.Run(0.06);
  EXPECT_NE(panel->LocalScale(), Vector3::One());
  run.Run(0.5);
  EXPECT_NEAR(panel->LocalScale().x, 1, 1e-4f);
  EXPECT_NEAR(panel->LocalScale().y, 1, 1e-4f);
  // Paying out is no reason to cheer.
  GameManager::Cash(GameManager::cash - 3);
  run.Run(0.06);
  EXPECT_NEAR(panel->LocalScale().x, 1, 1e-4f);
  EXPECT_EQ(LabelOf(run.world(), "Canvas/MainWindow/CashPanel/CashText"), std::to_string(GameManager::cash));
}

TEST(ShopSoundsTest, ASaleSoundsItsSteps) {
  GameRun run;
  std::vector<std::string> args = FirstShopBought();
  args.push_back("--bot");
  ASSERT_TRUE(run.Start(args));
  Audio::ResetCounts();
  run.Run(240);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Pickup), 0);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Drop), 0);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Cash), 0);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Served), 0);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Pay), 0);
  EXPECT_GT(Audio::PlayedCount(Audio::Effect::Build), 0);
}

}  // namespace
