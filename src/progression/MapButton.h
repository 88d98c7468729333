#pragma once
// One location card of the map: opens its location (for cash or a rewarded ad), travels there,
// and keeps the location's passive income until the player takes it. Every level carries the
// same cards, so all of a card's state is stored under the location's name, not the level's.
#include <string>

#include "construction/CostConfig.h"
#include "platform/Math.h"
#include "platform/Object.h"

class Button;
class Image;
class Text;

class MapButton : public ComponentOf<MapButton> {
 public:
  static constexpr const char* kTypeName = "MapButton";
  static constexpr float kTick = 60;                 // game seconds a tick of income
  static constexpr int kMaxIncome = 1000000000;      // what a card can hold, far beyond play

  Ref<Button> levelButton;
  std::string levelName;
  int levelId = 0;
  Ref<Button> enterButton;
  Ref<Button> incomeTake;
  Ref<Button> incomeUpgradeButton;
  Ref<Button> buyButton;
  Ref<Button> buyButtonAd;
  int price = 0;
  Ref<Object> windowBuy;
  Ref<Object> windowEnter;
  Ref<Object> windowReveal;
  Ref<Image> filler;
  Ref<Text> fillerText;
  Ref<Text> incomeText;
  Ref<Text> incT;
  CostConfig costs;
  int currentLevel = 1;
  Ref<Object> arrowTutorialBuy;
  Ref<Object> arrowTutorialEnter;
  int passiveIncome = 0;
  bool buyOnStart = false;
  float time = kTick;
  // The card's title and the price on its buy button; filled in from the fields above.
  Ref<Text> nameText;
  Ref<Text> priceText;

  int Rate() const { return 10 * currentLevel; }
  int Capacity() const { return 550 + 50 * currentLevel; }
  // The highest income level the price list leads to.
  int MaxLevel() const { return costs.Levels() > 1 ? costs.Levels() : 1; }
  bool Opened() const { return opened_; }

  void Initialized();
  void Load();
  void IncomeScript(float dt);
  void Reveal();
  void TakeIncome();
  void UpgradeIncome();
  void ChangeLevel();
  void OpenNewMap(bool t);
  void OpenNewMapAd();
  void UpgradeIncomeAd();
  void OpenMap();
  void RefreshBuy();
  // Income earned while the game was closed for `seconds`: whole ticks at the rate, filling the
  // card up to its capacity at most. Returns what was credited (0 for a closed location).
  int CreditAway(long long seconds);

  // The stored keys of a location.
  static std::string OpenedKey(const std::string& n) { return n + "opened"; }
  static std::string CountKey(const std::string& n) { return n + "incomeCount"; }
  static std::string LevelKey(const std::string& n) { return n + "income"; }
  static std::string TimeKey(const std::string& n) { return "IncomeTime" + n; }

  void Read(FieldReader& r) override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  bool opened_ = false;
  bool buyColorKept_ = false;
  Color buyColor_;
  void ShowView();
  void ShowIncome();
  void ShowLevel();
};
