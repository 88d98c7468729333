/*
 * Carries out upgrades chosen by name. A purchase first asks CanRun, then calls Run, which passes
 * the name to one effect method. The effects raise shared speed and money values or go through the
 * player and the worker manager, and those that change a setting save it straight away.
 */
#include "construction/UpgradeSystem.h"

#include <algorithm>

#include "characters/Player.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "staff/WorkerManager.h"
#include "staff/Workers.h"
#include "stations/CashPoints.h"
#include "stations/UpgraderPoint.h"

void UpgradeSystem::Read(FieldReader& r) {
  r.Get("playerUpgrades", playerUpgrades);
  r.Get("staffUpgrades", staffUpgrades);
  r.Get("hrUI", hrUI);
  r.Get("upgrUI", upgrUI);
}

// UIUpdate::Read accepts only these names, so a new operation must be added both here and to the
// chain in Run.
const std::vector<std::string>& UpgradeSystem::Operations() {
  static const std::vector<std::string> ops = {"UpgradePlayerSpeed",  "UpgradePlayerMoney", "UpgradePlayerCapacity",
                                               "UpgradePlayerShovel", "UpgradeStaffSpeed",  "UpgradeStaffBuy",
                                               "UpgradeStaffCapacity"};
  return ops;
}

bool UpgradeSystem::Run(const std::string& op) {
  if (op == "UpgradePlayerSpeed") UpgradePlayerSpeed();
  else if (op == "UpgradePlayerMoney") UpgradePlayerMoney();
  else if (op == "UpgradePlayerCapacity") UpgradePlayerCapacity();
  else if (op == "UpgradePlayerShovel") UpgradePlayerShovel();
  else if (op == "UpgradeStaffSpeed") UpgradeStaffSpeed();
  else if (op == "UpgradeStaffBuy") UpgradeStaffBuy();
  else if (op == "UpgradeStaffCapacity") UpgradeStaffCapacity();
  else return false;
  return true;
}

namespace {
Player* ThePlayer() { return GameManager::Instance()->player.Get(); }
}  // namespace

bool UpgradeSystem::CanRun(const std::string& op) const {
  if (op == "UpgradePlayerShovel") {
    const Player* p = ThePlayer();
    // A next tool must exist: with 3 children, peelerId 1 passes (2 < 3) and peelerId 2 does not.
    return p && p->peelerPoint && p->peelerId + 1 < p->peelerPoint->ChildCount();
  }
  if (op == "UpgradeStaffBuy") {
    const WorkerManager* wm = WorkerManager::Instance();
    return wm->workerPref && wm->Hired() < WorkerManager::kMaxStaff;
  }
  // Both effects save through the player; without one, the speed would rise but not be stored.
  if (op == "UpgradePlayerSpeed" || op == "UpgradePlayerCapacity") return ThePlayer() != nullptr;
  // The remaining listed operations can run at any time; an unknown name gives false.
  return std::find(Operations().begin(), Operations().end(), op) != Operations().end();
}

void UpgradeSystem::UpgradePlayerSpeed() {
  Player::extraSpeed += kSpeedStep;
  if (Player* p = ThePlayer()) p->Save();
}

void UpgradeSystem::UpgradePlayerMoney() {
  CashPoints::multiplyerValue += kMoneyStep;
  // Written now, with the purchase, not at the next payment of some pile.
  CashPoints::Save();
}

void UpgradeSystem::UpgradePlayerCapacity() {
  if (Player* p = ThePlayer()) {
    p->ChangeCapacity(1);
    p->Save();
  }
}

void UpgradeSystem::UpgradePlayerShovel() {
  if (Player* p = ThePlayer()) {
    p->ChangeShovel(0);
    p->Save();
  }
}

void UpgradeSystem::UpgradeStaffSpeed() {
  Workers::extraSpeed += kSpeedStep;
  // Saved with or without anyone hired: the next worker hired walks at the speed paid for.
  WorkerManager::Instance()->SaveSettings();
}

void UpgradeSystem::UpgradeStaffBuy() {
  // Hire receives null when the staff point or its spawn place is not set.
  Object* at = staffUpgrades && staffUpgrades->spawnWorkers ? staffUpgrades->spawnWorkers.Get() : nullptr;
  WorkerManager::Instance()->Hire(at);
}

void UpgradeSystem::UpgradeStaffCapacity() {
  WorkerManager* wm = WorkerManager::Instance();
  // The change comes before SaveSettings so that the raised capacity is what gets stored.
  wm->ChangeStaffCapacity(1);
  wm->SaveSettings();
}
