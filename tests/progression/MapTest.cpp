// The map's location cards, played headless on the real levels: opening a location, travelling,
// the income on the cards and what they earned while the game was closed.
#include <gtest/gtest.h>

#include <ctime>

#include "GameHarness.h"
#include "core/GameManager.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "progression/MapButton.h"
#include "services/AdsController.h"
#include "ui/CanvasManager.h"
#include "ui/WindowState.h"

namespace {

// Plays the map window in a headless game, pressing its buttons by widget name and checking the
// card texts, the balance and the saved values. The helpers turn a card number into a widget path
// under one panel, so the tests read what the player would see, while the saved keys show what
// would survive a restart. Tests that press map buttons open the window first; the others read
// cards in the closed window, whose texts are filled in all the same. Game time passes only
// through Run, and a restart or a trip changes the level, so the world is fetched again
// afterwards.
const char* kPanel = "Canvas/MapWindow/MapPanel";

std::string TextAt(World& w, const std::string& path) {
  Object* o = w.FindPath(path);
  Text* t = o ? o->GetComponent<Text>() : nullptr;
  return t ? t->text : "<none>";
}
std::string Card(int n, const std::string& rest) { return std::string(kPanel) + "/Card" + std::to_string(n) + "/" + rest; }
std::string FillText(World& w, int n) { return TextAt(w, Card(n, "Detail/Enter/Bar/FillText")); }
// True only if the object and all its parents are active. With the map closed every card part
// counts as not shown, which is why checks after a restart or a trip use ActiveSelf instead.
bool Shown(World& w, const std::string& path) {
  Object* o = w.FindPath(path);
  return o && o->ActiveInHierarchy();
}
// Gives null when the card or its component is missing; the tests use the result unchecked, so the
// card number must exist in the level.
MapButton* CardOf(World& w, int n) {
  Object* o = w.FindPath(std::string(kPanel) + "/Card" + std::to_string(n));
  return o ? o->GetComponent<MapButton>() : nullptr;
}
// The button is revealed first because it stays hidden until the level's progress brings it out.
// ASSERT needs a void function and leaves only this one, so a failure here does not stop the
// caller.
void OpenMap(World& w) {
  CanvasManager::Instance()->RevealMapButton();
  ASSERT_TRUE(Widgets::ClickByName(w, "MapButton"));
  ASSERT_TRUE(Shown(w, kPanel));
}
// A run past the level's set-up, with the map opened by the main window's button.
bool StartWithMap(GameRun& g, const std::vector<std::string>& args = {}) {
  if (!g.Start(args)) return false;
  g.Run(2.5);
  OpenMap(g.world());
  // Checked again because a failed ASSERT inside OpenMap only returns here; the result lets the
  // calling test stop.
  return Shown(g.world(), kPanel);
}
// A saved clock that many real seconds in the past, as text: 3600 means an hour ago, and a
// negative number puts the clock ahead of now.
std::string ClockAgo(long long seconds) {
  return "IncomeClock=string:" + std::to_string(static_cast<long long>(std::time(nullptr)) - seconds);
}

TEST(MapTest, OnlyTheOpenLocationEarnsAndTheTakeButtonPaysItOnce) {
  GameRun g;
  ASSERT_TRUE(StartWithMap(g));
  World& w = g.world();
  EXPECT_EQ(TextAt(w, Card(1, "Name")), "Workshop");
  EXPECT_EQ(TextAt(w, Card(1, "Detail/Enter/Level")), "lvl1");
  EXPECT_EQ(TextAt(w, Card(1, "Detail/Enter/Rate")), "+10/min");
  EXPECT_EQ(FillText(w, 1), "0 / 600");
  EXPECT_TRUE(Shown(w, Card(1, "Detail/Enter")));
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Buy")));
  EXPECT_FALSE(Shown(w, Card(2, "Detail/Enter")));
  EXPECT_EQ(TextAt(w, Card(2, "Detail/Buy/BuyButton/Price")), "2500");
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Buy/BuyAdButton")));  // too little cash: the ad is offered
  EXPECT_FALSE(Widgets::ClickByName(w, "Card2/Detail/Buy/BuyButton"));
  EXPECT_LT(w.FindPath(Card(2, "Detail/Buy/BuyButton"))->GetComponent<Image>()->color.g, 0.65f);  // greyed
  EXPECT_FALSE(Widgets::ClickByName(w, "Card1/Detail/Enter/TakeButton"));  // nothing to take yet
  // Just over a minute, so exactly one payment of 10 falls due; the 2.5 seconds of set-up do not
  // bring a second one closer than about 56 seconds.
  g.Run(61);
  EXPECT_EQ(FillText(w, 1), "10 / 600");
  EXPECT_EQ(Prefs::GetInt("WorkshopincomeCount"), 10);
  EXPECT_FALSE(Prefs::HasKey("HarbourincomeCount"));  // closed locations earn nothing
  EXPECT_EQ(CardOf(w, 2)->passiveIncome, 0);
  // Read before the press, so the check is on the difference and not on a fixed balance.
  int cash = GameManager::Cash();
  EXPECT_TRUE(Widgets::ClickByName(w, "Card1/Detail/Enter/TakeButton"));
  EXPECT_EQ(GameManager::Cash(), cash + 10);
  EXPECT_EQ(FillText(w, 1), "0 / 600");
  EXPECT_FALSE(Widgets::ClickByName(w, "Card1/Detail/Enter/TakeButton"));
  EXPECT_EQ(GameManager::Cash(), cash + 10);
  // The default of -1 tells a stored 0 from a key that was never written.
  EXPECT_EQ(Prefs::GetInt("WorkshopincomeCount", -1), 0);
  EXPECT_TRUE(Widgets::ClickByName(w, "MapExit"));
  EXPECT_FALSE(Shown(w, kPanel));
  EXPECT_EQ(AdsController::LastPlacement(), "exit_map");
}

TEST(MapTest, TheCardsAskForTheirRewardedAdsByPlacement) {
  GameRun g;
  ASSERT_TRUE(StartWithMap(g));
  World& w = g.world();
  ASSERT_TRUE(Widgets::ClickByName(w, "Card2/Detail/Buy/BuyAdButton"));
  EXPECT_EQ(AdsController::LastPlacement(), "Open Second Map");
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Buy")));  // no ad watched: nothing opens
  EXPECT_FALSE(Prefs::HasKey("Harbouropened"));
  ASSERT_TRUE(Widgets::ClickByName(w, "Card1/Detail/Enter/UpgradeButton"));
  EXPECT_EQ(AdsController::LastPlacement(), "Upgrade IncomeWorkshop");
  EXPECT_EQ(TextAt(w, Card(1, "Detail/Enter/Level")), "lvl1");
}

// Income and level are judged separately. A count above the limit is kept, as 750 at level 3,
// which holds 700; a negative count falls back to 0, and levels 0 and 99 fall back to 1.
TEST(MapTest, EachStoredValueComesBackOnItsOwnAndDamagedOnesKeepTheValueInForce) {
  struct Case {
    std::vector<std::string> prefs;
    std::string fill, level;
  };
  const Case cases[] = {
      // uncollected income with no income raise ever made
      {{"WorkshopincomeCount=int:250"}, "250 / 600", "lvl1"},
      {{"WorkshopincomeCount=int:750", "Workshopincome=int:3"}, "750 / 700", "lvl3"},
      {{"WorkshopincomeCount=int:-5", "Workshopincome=int:99"}, "0 / 600", "lvl1"},
      {{"Workshopincome=int:0"}, "0 / 600", "lvl1"},
  };
  for (const Case& c : cases) {
    GameRun g;
    std::vector<std::string> args;
    // Each saved value needs its own --pref in front of it.
    for (const std::string& p : c.prefs) args.insert(args.end(), {"--pref", p});
    ASSERT_TRUE(g.Start(args));
    g.Run(2.5);
    EXPECT_EQ(FillText(g.world(), 1), c.fill) << c.prefs[0];
    EXPECT_EQ(TextAt(g.world(), Card(1, "Detail/Enter/Level")), c.level) << c.prefs[0];
  }
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "WorkshopincomeCount=int:750", "--pref", "Workshopincome=int:3"}));
  g.Run(2.5);
  Object* fill = g.world().FindPath(Card(1, "Detail/Enter/Bar/Fill"));
  // 750 / 700 is about 1.07, so the fill has to be clamped while the text still shows 750.
  EXPECT_FLOAT_EQ(fill->GetComponent<Image>()->fillAmount, 1.0f);  // never more than a full bar
}

// The price of 2500 is compared with the cash at the moment of the press, not with what the card
// showed when it was last refreshed.
TEST(MapTest, BuyingALocationChecksTheBalanceAtThePressAndOpensOnlyThatLocation) {
  GameRun g;
  ASSERT_TRUE(StartWithMap(g, {"--pref", "Cash=int:3000"}));
  World& w = g.world();
  EXPECT_FALSE(Shown(w, Card(2, "Detail/Buy/BuyAdButton")));
  ASSERT_TRUE(Shown(w, std::string(kPanel) + "/MapArrow"));
  GameManager::Cash(100);  // the balance fell while the card was shown
  // The result of the click is left unchecked: the button may still look affordable, and what
  // matters is that no cash, key or card changes.
  Widgets::ClickByName(w, "Card2/Detail/Buy/BuyButton");
  EXPECT_EQ(GameManager::Cash(), 100);
  EXPECT_FALSE(Prefs::HasKey("Harbouropened"));
  EXPECT_FALSE(Prefs::HasKey("YesMapIsOpen"));
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Buy")));
  GameManager::Cash(3000);
  // Brings the card in line with the new balance, so that the button can be pressed again. The
  // purchase then leaves 3000 - 2500 = 500.
  CardOf(w, 2)->RefreshBuy();
  ASSERT_TRUE(Widgets::ClickByName(w, "Card2/Detail/Buy/BuyButton"));
  EXPECT_EQ(GameManager::Cash(), 500);
  EXPECT_EQ(Prefs::GetInt("Cash"), 500);
  EXPECT_EQ(Prefs::GetInt("Harbouropened"), 1);
  EXPECT_EQ(Prefs::GetInt("YesMapIsOpen"), 1);
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Enter")));
  EXPECT_TRUE(Shown(w, Card(2, "Detail/Enter/EnterButton/EnterArrow")));
  EXPECT_TRUE(Shown(w, Card(3, "Detail/Buy")));
  EXPECT_FALSE(Widgets::ClickByName(w, "Card2/Detail/Buy/BuyButton"));  // bought once, for good
  EXPECT_EQ(GameManager::Cash(), 500);

  ASSERT_TRUE(g.Restart());
  g.Run(2.5);
  World& w2 = g.world();
  // The map is closed after a restart, so the card's own active flag is what tells that the
  // location is open.
  EXPECT_TRUE(Shown(w2, Card(2, "Detail/Enter")) || w2.FindPath(Card(2, "Detail/Enter"))->ActiveSelf());
  EXPECT_TRUE(w2.FindPath(Card(3, "Detail/Buy"))->ActiveSelf());  // a third location stays closed
  EXPECT_FALSE(w2.FindPath(Card(3, "Detail/Enter"))->ActiveSelf());
  EXPECT_FALSE(w2.FindPath(std::string(kPanel) + "/MapArrow")->ActiveSelf());
}

TEST(MapTest, TravelKeepsTheBalanceAndTheCardsAndARestartOpensTheLastLocation) {
  GameRun g;
  ASSERT_TRUE(StartWithMap(g, {"--pref", "Cash=int:900", "--pref", "Harbouropened=int:1", "--pref",
                          "WorkshopincomeCount=int:40"}));
  World& w = g.world();
  EXPECT_FALSE(Widgets::ClickByName(w, "Card3/Detail/Enter/EnterButton"));  // closed: no way in
  ASSERT_TRUE(Widgets::ClickByName(w, "Card2/Detail/Enter/EnterButton"));
  // The saved number is one less than the level index: card 2 stores 1 and loads level 2.
  EXPECT_EQ(Prefs::GetInt("OpenNewLocation"), 1);
  g.Run(3.5);  // a second on the way, then the level sets itself up
  EXPECT_EQ(g.world().LevelIndex(), 2);
  EXPECT_EQ(GameManager::Cash(), 900);
  // Only about six seconds have been played, less than a minute, so the 40 must arrive unchanged.
  EXPECT_EQ(FillText(g.world(), 1), "40 / 600");
  EXPECT_TRUE(g.world().FindPath(Card(2, "Detail/Enter"))->ActiveSelf());
  EXPECT_FALSE(g.world().FindPath(Card(2, "Detail/Enter/EnterButton/EnterArrow"))->ActiveSelf());
  ASSERT_TRUE(g.Restart());
  g.Run(2.5);
  EXPECT_EQ(g.world().LevelIndex(), 2);
  EXPECT_EQ(GameManager::Cash(), 900);
  OpenMap(g.world());
  ASSERT_TRUE(Widgets::ClickByName(g.world(), "Card1/Detail/Enter/EnterButton"));
  g.Run(3.5);
  EXPECT_EQ(g.world().LevelIndex(), 1);
  EXPECT_EQ(GameManager::Cash(), 900);
}

// A raise needs the cash but does not take it: with 600 in hand and 500 needed, the balance stays
// 600.
TEST(MapTest, RaisingTheIncomeOnlyComparesTheBalance) {
  GameRun g;
  ASSERT_TRUE(g.Start());
  g.Run(2.5);
  MapButton* card = CardOf(g.world(), 1);
  card->UpgradeIncome();  // 500 needed
  EXPECT_EQ(card->currentLevel, 1);
  EXPECT_FALSE(Prefs::HasKey("Workshop"));
  GameManager::Cash(600);
  card->UpgradeIncome();
  EXPECT_EQ(card->currentLevel, 2);
  EXPECT_EQ(GameManager::Cash(), 600);
  // Two keys are written: this one holds 1 after the first raise, the other holds the new level,
  // 2.
  EXPECT_EQ(Prefs::GetInt("Workshop"), 1);
  EXPECT_EQ(Prefs::GetInt("Workshopincome"), 2);
  EXPECT_EQ(TextAt(g.world(), Card(1, "Detail/Enter/Level")), "lvl2");
  EXPECT_EQ(TextAt(g.world(), Card(1, "Detail/Enter/Rate")), "+20/min");
  g.Run(61);
  EXPECT_EQ(FillText(g.world(), 1), "20 / 650");
  GameManager::Cash(1000000);
  // Three calls lead from level 2 to level 5; the other seven must change nothing.
  for (int i = 0; i < 10; ++i) card->UpgradeIncome();
  EXPECT_EQ(card->currentLevel, card->MaxLevel());  // the price list ends the raises
  EXPECT_EQ(card->MaxLevel(), 5);
}

// Time away is paid by the minute up to what each card holds. Ten minutes give the workshop 10 *
// 10 = 100 and the second card 100 + 10 * 30 = 400; an hour would bring that card to 1900, so it
// stops at 700.
TEST(MapTest, IncomeWhileAwayIsCreditedOnceCappedAndNeverForAClockSetBack) {
  struct Case {
    long long ago;
    // The sawmill figures are checked on card 2, whose saved values use the Harbour keys; card 3
    // is the closed one.
    int workshop, sawmill;  // stored on the cards after the start
  };
  // The sawmill is open at income level 3 (30 a minute, holds 700) with 100 on its card; the
  // harbour is closed.
  const Case cases[] = {
      {3600, 600, 700},                 // an hour: 600 and 1800 earned, each card filled up
      {365LL * 24 * 3600, 600, 700},    // a year: no more than a full card
      {10 * 60, 100, 400},              // ten minutes
      {30, 0, 100},                     // closed and opened at once
      {-3600, 0, 100},                  // a clock set back
  };
  for (const Case& c : cases) {
    GameRun g;
    ASSERT_TRUE(g.Start({"--pref", ClockAgo(c.ago), "--pref", "Harbouropened=int:1", "--pref", "Harbourincome=int:3",
                         "--pref", "HarbourincomeCount=int:100"}));
    g.Run(2.5);
    World& w = g.world();
    EXPECT_EQ(CardOf(w, 1)->passiveIncome, c.workshop) << c.ago;
    EXPECT_EQ(CardOf(w, 2)->passiveIncome, c.sawmill) << c.ago;
    EXPECT_EQ(CardOf(w, 3)->passiveIncome, 0) << c.ago;
    EXPECT_EQ(Prefs::GetInt("HarbourincomeCount"), c.sawmill) << c.ago;
    EXPECT_EQ(GameManager::Cash(), 0);  // the income waits on the cards
    // The panel reports what was credited after the cap, without the 100 already there: for an
    // hour 600 + 700 - 100 = 1200, not the 2400 earned.
    int earned = c.workshop + c.sawmill - 100;
    EXPECT_EQ(Shown(w, "Canvas/MapWindow/AwayPanel"), earned > 0) << c.ago;
    if (earned > 0) {
      EXPECT_EQ(TextAt(w, "Canvas/MapWindow/AwayPanel/Amount"), "+" + std::to_string(earned));
      EXPECT_TRUE(Widgets::ClickByName(w, "AwayOk"));
      EXPECT_FALSE(Shown(w, "Canvas/MapWindow/AwayPanel"));
    }
    // Started again at once: nothing more.
    ASSERT_TRUE(g.Restart());
    g.Run(2.5);
    EXPECT_EQ(CardOf(g.world(), 1)->passiveIncome, c.workshop) << c.ago;
    EXPECT_EQ(CardOf(g.world(), 2)->passiveIncome, c.sawmill) << c.ago;
    EXPECT_FALSE(Shown(g.world(), "Canvas/MapWindow/AwayPanel"));
  }
  GameRun g;
  ASSERT_TRUE(g.Start({"--pref", "IncomeClock=string:soon"}));
  g.Run(2.5);
  // Text that is no number gives no time away, so nothing is credited.
  EXPECT_EQ(CardOf(g.world(), 1)->passiveIncome, 0);
  EXPECT_NE(Prefs::GetString("IncomeClock"), "soon");  // a damaged clock is replaced by a good one
}

}  // namespace
