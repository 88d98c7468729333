/*
 * Opens the upgrade window when a collider tagged Player enters the zone and goes back to the game
 * window when it leaves, with the player's busy flag set in between.
 */
#include "stations/UpgraderPoint.h"

#include "characters/Player.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "services/AdsController.h"
#include "ui/CanvasManager.h"

void UpgraderPoint::Read(FieldReader& r) {
  r.Get("forPlayer", forPlayer);
  r.Get("spawnWorkers", spawnWorkers);
}

void UpgraderPoint::OnTriggerEnter(Collider* other) {
  Object& o = other->GetObject();
  if (!o.CompareTag("Player")) return;
  CanvasManager* cm = CanvasManager::Instance();
  cm->SetWindowState(UIState::Upgrade);
  // With forPlayer true this shows the upgrade system's upgrUI page, with false its hrUI page.
  cm->ChangeUpgradeState(forPlayer);
  if (Player* p = o.GetComponentInParent<Player>()) p->busy = true;
}

void UpgraderPoint::OnTriggerExit(Collider* other) {
  Object& o = other->GetObject();
  if (!o.CompareTag("Player")) return;
  AdsController::ShowInterstitial("exit_room");
  CanvasManager::Instance()->SetWindowState(UIState::Game);
  if (Player* p = o.GetComponentInParent<Player>()) p->busy = false;
}
