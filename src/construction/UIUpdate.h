#pragma once
// One entry of the upgrade window: its name, its price ("FREE" when nothing is due, "MAX" once the
// price list is used up), a row of level pips, a buy button and an ad button. Each purchase pays
// the price, runs the entry's effect, counts the level up and stores it, all in one store change.
#include <string>
#include <vector>

#include "construction/CostConfig.h"
#include "platform/Math.h"
#include "platform/Object.h"

class Button;
class Image;
class Text;
class WindowStateUpgrade;

class UIUpdate : public ComponentOf<UIUpdate> {
 public:
  static constexpr const char* kTypeName = "UIUpdate";

  std::string id;
  std::string upgradeName;
  CostConfig _costs;
  Ref<Button> buttonBuy;
  Ref<Button> buttonAd;
  Ref<Text> cost;
  int level = 0;  // purchases made, 0 to the number of prices
  std::string task;  // the UpgradeSystem operation a purchase runs
  std::vector<Ref<Image>> img;
  // The empty places behind the pips; only as many show as the list has prices.
  std::vector<Ref<Image>> pipSlots;
  Ref<WindowStateUpgrade> system;
  bool maximus = false;
  bool forWorker = true;
  // What the entry is called on screen, and where that shows.
  std::string title;
  Ref<Text> titleText;
  // Its icon: a badge in the colour of what it improves, with a short sign on it.
  Ref<Image> icon;
  Color iconColor{1, 1, 1};
  std::string sign;
  Ref<Text> signText;

  int Level() const { return level; }
  void Level(int n);
  int Price() const { return _costs.Price(level); }

  void GreyCash(bool t);
  void UpdateCost();
  void ShowAdReward();
  void UpdateCostForAd();
  void Save();
  void Load();
  void RefreshLevelIndicator(int n);
  std::string SaveKey() const;

  void OnCreate() override;
  void OnEnable() override;
  void Read(FieldReader& r) override;

 private:
  void Purchase(int paid);
  void ShowPrice();
  // The buy button's own colour, and the grey it turns once nothing is left to buy.
  void PaintBuy(bool active);
  Color buyColor_;
  bool buyColorKept_ = false;
  WindowStateUpgrade* Window();
};
