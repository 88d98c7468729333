// The autoplayer and ads: it sits through full-screen ads to their end and takes every other
// free-build offer.
#include <gtest/gtest.h>

#include "GameHarness.h"
#include "app/Bot.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "platform/LocalAdNetwork.h"
#include "platform/Prefs.h"
#include "services/AdsController.h"

namespace {

TEST(BotAdsTest, TakesAnOfferWatchesTheAdToItsEndAndDeclinesTheNext) {
  GameRun g;
  ASSERT_TRUE(g.Start({"--bot", "--pref", "Cash=int:0", "--ad", "rewarded_seconds=4"}));
  g.Run(3);
  Bot* bot = g.runner->GetBot();
  auto offer = [&](const std::string& path) {
    auto* site = g.world().FindPath(path)->GetComponent<ConstructionSite>();
    site->RewardState(true);
    site->canvasUI->SetActive(true);
    return site;
  };
  offer("Places/Counter/CounterSite");
  g.Run(1);
  ASSERT_TRUE(LocalAdNetwork::Active()->Showing());
  g.Run(2);
  EXPECT_TRUE(LocalAdNetwork::Active()->Showing());  // still watching: the reward is not earned yet
  g.Run(3);
  EXPECT_FALSE(LocalAdNetwork::Active()->Showing());
  EXPECT_EQ(bot->AdsWatched(), 1);
  EXPECT_EQ(Prefs::GetInt("1SellCounter"), 1);
  g.Run(2);
  // The next site the shop shows, whichever it is by now.
  ConstructionSite* second = nullptr;
  for (ConstructionSite* c : g.world().FindComponents<ConstructionSite>())
    if (c != nullptr && !c->open && c->canvasUI) second = c;
  ASSERT_NE(second, nullptr);
  second->RewardState(true);
  second->canvasUI->SetActive(true);
  const std::string key = "1Sell" + second->construction->idName;
  g.Run(1);
  EXPECT_FALSE(second->rewardState);
  EXPECT_EQ(bot->OffersDeclined(), 1);
  EXPECT_EQ(Prefs::GetInt(key), 0);
}

TEST(BotAdsTest, SitsThroughAnInterstitial) {
  GameRun g;
  ASSERT_TRUE(g.Start({"--bot"}));
  g.Run(35);
  int before = g.runner->GetBot()->AdsWatched();
  AdsController::ShowInterstitial("exit_room");
  g.Run(0.5);
  ASSERT_TRUE(LocalAdNetwork::Active()->Showing());
  g.Run(3);
  EXPECT_TRUE(LocalAdNetwork::Active()->Showing());  // five seconds long
  g.Run(3);
  EXPECT_FALSE(LocalAdNetwork::Active()->Showing());
  EXPECT_EQ(g.runner->GetBot()->AdsWatched(), before + 1);
}

}  // namespace
