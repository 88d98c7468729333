/*
 * Joins the runner to the game: it registers component types before levels load, puts static game
 * state back to its starting values, passes a script's ad answer to the active ad network, and
 * adds game values to the dump. The dump reads the same statics that ResetGameGlobals sets, plus
 * whichever managers exist at that moment.
 */
#include "app/GameSetup.h"

#include "app/Demo.h"
#include "app/Dump.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "characters/Packs.h"
#include "staff/WorkerCounter.h"
#include "staff/WorkerDeliver.h"
#include "staff/WorkerGather.h"
#include "staff/WorkerManager.h"
#include "staff/Workers.h"
#include "stations/CashPoints.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/Attribution.h"
#include "platform/Level.h"
#include "platform/LocalAdNetwork.h"
#include "services/AdsController.h"
#include "services/AdsManager.h"
#include "platform/World.h"
#include "ui/CanvasManager.h"

void RegisterGameComponents();

void RegisterAllComponents() {
  // The flag lasts for the whole process, so a second Runner skips registration.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPlatformComponents();
  RegisterGameComponents();
  RegisterDemoComponents();
}

// These are statics that outlive a World, so without this a second run in one process would start
// with the first one's cash and boosts.
void ResetGameGlobals() {
  GameManager::cash = 0;
  GameManager::multyCash = 1;
  Player::extraSpeed = 1;
  Player::speedBoost = 1;
  CashPoints::multiplyerValue = 1;
  Workers::extraSpeed = 1;
  Client::angerSwitch = nullptr;
  AdsController::Reset();
  Attribution::Reset();
  Social::Reset();
}

bool ScriptAdAction(World&, bool watched) {
  LocalAdNetwork* net = LocalAdNetwork::Active();
  // With no active network the answer is false, the same as when the network refuses it.
  return net && net->Answer(watched);
}

void AddGameDump(World& world, nlohmann::json& d) {
  (void)world;
  d["cash"] = GameManager::cash;
  if (LevelManager* lm = LevelManager::Instance()) d["currentLevel"] = lm->currentLevel;
  if (Loader* loader = world.FindComponent<Loader>()) d["loaded"] = loader->Loaded();
  // What the upgrades changed, as the game holds it now.
  if (GameManager::Exists()) {
    // The speed is static and so is present even without a player; the hand, back and tool keys
    // appear only when there is something to read them from.
    nlohmann::json player = {{"speed", Player::extraSpeed}};
    if (Player* p = GameManager::Instance()->player.Get()) {
      if (p->inventory) player["hand"] = p->inventory->max;
      if (p->iceBalls) player["back"] = p->iceBalls->max;
      player["tool"] = p->peelerId;
    }
    d["player"] = player;
  }
  d["income"] = CashPoints::multiplyerValue;
  nlohmann::json staff = {{"speed", Workers::extraSpeed}, {"workers", world.FindComponents<WorkerDeliver>().size()}};
  if (WorkerManager::Exists()) {
    staff["hired"] = WorkerManager::Instance()->Hired();
    staff["capacity"] = WorkerManager::Instance()->Capacity();
  }
  // Every counter writes the same key, so with several the last one found is kept, and with none
  // the key is absent.
  for (WorkerCounter* c : world.FindComponents<WorkerCounter>()) staff["cashierBonus"] = c->multiplyer;
  for (WorkerGather* g : world.FindComponents<WorkerGather>())
    if (g->inventory) staff["gathererStack"] = g->inventory->max;
  d["staff"] = staff;
  if (LocalAdNetwork* net = LocalAdNetwork::Active())
    d["ads"] = {{"ready", AdsManager::Ready()},
                {"showing", net->Showing() ? AdKindName(net->ShowingKind()) : ""},
                {"banner", net->BannerShown()}};
  if (CanvasManager::Exists()) {
    CanvasManager* cm = CanvasManager::Instance();
    // The state's number is the index into the names, so that list must keep the order of the
    // enum's values.
    d["windowState"] = UIStateNames()[static_cast<size_t>(cm->currentState)];
    d["cover"] = cm->CoverShown();
  }
}
