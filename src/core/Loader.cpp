#include "core/Loader.h"

#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/World.h"
#include "ui/CanvasManager.h"

void Loader::Read(FieldReader& r) {
  r.Get("_buyPlaces", _buyPlaces);
  r.Get("_upgradeZones", _upgradeZones);
}

void Loader::OnCreate() {
  StartSequence(StartLoader());
  GetWorld().SetTimeScale(1);
}

Sequence Loader::StartLoader() {
  co_await Wait(2.0f);
  Load();
}

void Loader::Load() {
  CanvasManager::Instance()->Initialize();
  GameManager::Instance()->Initialize();
  // The unlock sequence, construction sites, upgrade zones, the camera, boosters and staff join
  // this order as they come into the game.
  CanvasManager::Instance()->Fade();
  loaded_ = true;
}
