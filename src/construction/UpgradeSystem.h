#pragma once
// The upgrade catalogue's effects: what each entry of the upgrade window does when it is bought.
// Each operation changes one thing and writes its own keys at once.
#include <string>
#include <vector>

#include "platform/Object.h"

class UpgraderPoint;

class UpgradeSystem : public ComponentOf<UpgradeSystem> {
 public:
  static constexpr const char* kTypeName = "UpgradeSystem";
  static constexpr float kSpeedStep = 0.1f;
  static constexpr float kMoneyStep = 0.1f;

  Ref<UpgraderPoint> playerUpgrades;
  Ref<UpgraderPoint> staffUpgrades;
  Ref<Object> hrUI;
  Ref<Object> upgrUI;

  void UpgradePlayerSpeed();
  void UpgradePlayerMoney();
  void UpgradePlayerCapacity();
  void UpgradePlayerShovel();
  void UpgradeStaffSpeed();
  // Hires a delivery worker from the staff roster's template, the one it recreates at start-up.
  void UpgradeStaffBuy();
  void UpgradeStaffCapacity();

  // The operations an entry may name, and running one by name (false: no such operation).
  static const std::vector<std::string>& Operations();
  bool Run(const std::string& operation);
  // Whether the operation can change anything now (a next tool to take, room in the roster): a
  // purchase that would come to nothing is not paid for.
  bool CanRun(const std::string& operation) const;

  void Read(FieldReader& r) override;
};
