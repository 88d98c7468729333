#include "core/Loader.h"

#include "construction/BuyPlace.h"
#include "construction/UpgradeZone.h"
#include "staff/WorkerManager.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/World.h"
#include "progression/SequenceSystem.h"
#include "progression/TutorialSystem.h"
#include "stations/OpenOnStart.h"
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
  SequenceSystem::Instance()->Initialize();
  for (Ref<BuyPlace>& place : _buyPlaces)
    if (place) place->Initialize();
  OpenOnStart::OpenAll(GetWorld());  // the stations a level opens with, where the sites start theirs
  for (Ref<UpgradeZone>& zone : _upgradeZones)
    if (zone) zone->Initialize();
  CameraManager::Instance()->Initialize();
  // Boosters join the order here once they are in the game.
  WorkerManager::Instance()->Initialize();
  // The arrows last: a site arrow reads its site, which the places have just restored.
  if (TutorialSystem::Exists()) TutorialSystem::Instance()->Initialize();
  CanvasManager::Instance()->Fade();
  loaded_ = true;
}
