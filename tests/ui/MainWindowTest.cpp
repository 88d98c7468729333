// The main window's switches and links, clicked in the real level 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../GameHarness.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/Prefs.h"
#include "platform/Web.h"
#include "platform/Widgets.h"
#include "ui/WindowState.h"

namespace {

struct Opened {
  std::vector<std::string> pages;
  Opened() {
    Web::SetOpener([this](const std::string& url) { pages.push_back(url); });
  }
  ~Opened() { Web::SetOpener(nullptr); }
};

Image* Light(World& w) { return w.FindPath("Canvas/MainWindow/HapticsSwitch/Light")->GetComponent<Image>(); }

TEST(MainWindowTest, TheHapticsSwitchTurnsVibroOnAndOffAndItsLightShowsIt) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  run.Run(3);
  EXPECT_FALSE(Prefs::HasKey("VIBRO"));
  EXPECT_EQ(Light(run.world())->color.a, 0.0f);
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "HapticsSwitch"));
  EXPECT_EQ(Prefs::GetInt("VIBRO", -1), 1);
  EXPECT_EQ(Light(run.world())->color.a, 1.0f);
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "HapticsSwitch"));
  EXPECT_EQ(Prefs::GetInt("VIBRO", -1), 0);
  EXPECT_EQ(Light(run.world())->color.a, 0.0f);
  // Switched on, the light is lit again from the first frame of the next run.
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "HapticsSwitch"));
  ASSERT_TRUE(run.Restart());
  run.Run(3);
  EXPECT_EQ(Prefs::GetInt("VIBRO", -1), 1);
  EXPECT_EQ(Light(run.world())->color.a, 1.0f);
}

TEST(MainWindowTest, ThePrivacyAndRateUsLinksOpenTheirPages) {
  Opened opened;
  GameRun run;
  ASSERT_TRUE(run.Start());
  run.Run(3);
  auto* main = run.world().FindPath("Canvas/MainWindow")->GetComponent<WindowStateMain>();
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "PrivacyLink"));
  EXPECT_EQ(opened.pages, std::vector<std::string>{main->privacyUrl});
  // The rate-us link shows the popup; its "Rate" button opens the page and puts the popup away.
  Object* popup = run.world().FindPath("Canvas/MainWindow/RateUs");
  EXPECT_FALSE(popup->ActiveSelf());
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "RateLink"));
  EXPECT_TRUE(popup->ActiveSelf());
  ASSERT_TRUE(Widgets::ClickByName(run.world(), "RateYes"));
  EXPECT_EQ(opened.pages, (std::vector<std::string>{main->privacyUrl, main->rateUsUrl}));
  EXPECT_EQ(Prefs::GetInt("RateUs", 0), 1);
  EXPECT_FALSE(popup->ActiveSelf());
}

TEST(MainWindowTest, TheCheatRowSlowsTheCameraAndSavesTheGameLoop) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  run.Run(3);
  // The cheat row shows only in test mode; its calls are the level data's all the same.
  auto* smooth = run.world().FindPath("Canvas/CheatsWindow/AddMoney/SmoothCam")->GetComponent<Button>();
  auto* save = run.world().FindPath("Canvas/CheatsWindow/AddMoney/SaveLoop")->GetComponent<Button>();
  ASSERT_EQ(smooth->onClick.size(), 1u);
  smooth->onClick[0].Invoke();
  EXPECT_FLOAT_EQ(CameraManager::Instance()->mainCamera->defaultBlend, 2.0f);
  EXPECT_FALSE(Prefs::HasKey("Game_Loop"));
  ASSERT_EQ(save->onClick.size(), 1u);
  save->onClick[0].Invoke();
  EXPECT_EQ(Prefs::GetInt("Game_Loop", -1), GameManager::Instance()->GameLoop);
}

}  // namespace
