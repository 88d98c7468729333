#pragma once
// A floor zone beside a staffed station that the player pays, level after level, to make that
// station's worker better: more carrying for a harvester, a bigger bonus per sale for a cashier.
// It takes cash the way a construction site does, while the player stands on it.
#include <array>
#include <string>

#include "characters/Loot.h"
#include "characters/LootType.h"
#include "construction/CostConfig.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class Collider;
class LootWindow;
class Packs;
class WorkerCounter;
class WorkerGather;
class Workers;
struct Template;

enum class UpgradeType { UpgradePeeler = 0, UpgradeCounter = 1 };

class UpgradeZone : public ComponentOf<UpgradeZone>, public PaymentTarget {
 public:
  static constexpr const char* kTypeName = "UpgradeZone";
  static constexpr int kPeelerStep = 5;    // stack places a harvester gains a level
  static constexpr int kCounterStep = 15;  // bonus a cashier gains a level

  std::string idName;
  Ref<Object> areaVisual;
  CostConfig _cost;
  Ref<Workers> worker;
  int currentLevel = 0;
  UpgradeType upgradeType = UpgradeType::UpgradePeeler;
  const Template* fx = nullptr;
  int money = 0;
  bool momentum = false;
  bool canUpgrade = false;
  bool canDeliver = false;
  Ref<Packs> inv;
  Ref<LootWindow> lootVisual;
  std::array<int, kLootTypes> floatLoot{};
  float timeTrigger = 1;
  bool go = false;
  bool waitTillExit = false;
  float delay = 0;

  void Initialize();
  void Refresh() { floatLoot.fill(0); }
  void LoadUpgrade();
  void LoadCost();
  void SaveUpgrade();
  void SaveCost();
  void FillingVisual();
  void Upgrade();
  // Every listed level is bought: the zone shows "MAX" and takes no more cash.
  bool Maxed() const { return _cost.Maxed(currentLevel); }
  int Price() const { return _cost.Price(currentLevel); }
  // Cash that has left the balance for the current level: arrived, or still flying.
  int Taken() const { return money + floatLoot[0]; }
  std::string UpgradeKey() const;
  std::string MoneyKey() const;

  void ReceivePayment(int amount) override;
  void OnEnable() override;
  void OnPhysicsStep() override;
  void OnTriggerEnter(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;

 private:
  void Apply(int levels);
  Sequence Refill();
  Sequence OpenAfterEntering();
  Ref<WorkerGather> gatherer_;
  Ref<WorkerCounter> cashier_;
};
