#pragma once
// The floor zone of a place for sale: while the player stands on it, cash leaves the balance in
// growing steps and flies in; when the whole price has arrived the place is built.
#include <array>

#include "characters/Loot.h"
#include "characters/LootType.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class BuyPlace;
class Packs;
class LootWindow;
class Button;
class Collider;
struct Template;

// The free-build offer of a site, kept in one template that every site carries as a child: the
// dialog (a screen canvas whose first child is its panel), its two buttons, and the badge that
// stands in for the price while the offer is up. A site takes whatever of it the level data did
// not set on the site itself.
class SiteOffer : public ComponentOf<SiteOffer> {
 public:
  static constexpr const char* kTypeName = "SiteOffer";
  Ref<Object> canvasUI;
  Ref<Button> buttonYes;
  Ref<Button> buttonNo;
  Ref<Object> rewardBuy;
  void Read(FieldReader& r) override;
};

class ConstructionSite : public ComponentOf<ConstructionSite>, public PaymentTarget {
 public:
  static constexpr const char* kTypeName = "ConstructionSite";

  Ref<Object> areaVisual;
  int cost = 100;
  int money = 0;
  Ref<BuyPlace> construction;
  bool forTutorial = false;
  bool momentum = false;
  bool canConstruct = false;
  bool canDeliver = false;
  Ref<Packs> inv;
  Ref<LootWindow> lootVisual;
  std::array<int, kLootTypes> floatLoot{};
  const Template* fx = nullptr;
  Ref<Button> buttonYes;
  Ref<Button> buttonNo;
  Ref<Object> canvasUI;
  Ref<Object> moneyBuy;
  Ref<Object> rewardBuy;
  float timeTrigger = 0.7f;
  bool rewardState = false;
  bool go = false;
  uint64_t showAd = 0;
  float delay = 0;
  bool open = false;

  void Initialize();
  void Refresh();
  void LoadCost();
  void SaveCost();
  void FillingVisual();
  void ConstructInProgress(bool prog);
  void ShowAdReward();
  void RewardState(bool state);
  Sequence ShowAdOffer(int seconds);
  Sequence HideAdOffer();
  // Cash that has left the balance for this site: arrived, or still flying.
  int Taken() const { return money + floatLoot[0]; }

  void ReceivePayment(int amount) override;
  void OnEnable() override;
  void OnPhysicsStep() override;
  void OnTriggerEnter(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;

 private:
  uint64_t hideAd_ = 0;
  bool completed_ = false;
};
