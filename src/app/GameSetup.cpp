#include "app/GameSetup.h"

#include "app/Demo.h"
#include "app/Dump.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "staff/Workers.h"
#include "stations/CashPoints.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/Level.h"
#include "platform/World.h"
#include "ui/CanvasManager.h"

void RegisterGameComponents();

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPlatformComponents();
  RegisterGameComponents();
  RegisterDemoComponents();
}

void ResetGameGlobals() {
  GameManager::cash = 0;
  GameManager::multyCash = 1;
  Player::extraSpeed = 1;
  Player::speedBoost = 1;
  CashPoints::multiplyerValue = 1;
  Workers::extraSpeed = 1;
  Client::angerSwitch = nullptr;
}

bool ScriptAdAction(World&, bool) {
  // The ad services are not in the game yet, so an ad is never showing.
  return false;
}

void AddGameDump(World& world, nlohmann::json& d) {
  (void)world;
  d["cash"] = GameManager::cash;
  if (LevelManager* lm = LevelManager::Instance()) d["currentLevel"] = lm->currentLevel;
  if (Loader* loader = world.FindComponent<Loader>()) d["loaded"] = loader->Loaded();
  if (CanvasManager::Exists()) {
    CanvasManager* cm = CanvasManager::Instance();
    d["windowState"] = UIStateNames()[static_cast<size_t>(cm->currentState)];
    d["cover"] = cm->CoverShown();
  }
}
