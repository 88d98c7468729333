#include "core/IniAnal.h"

#include "core/LevelManager.h"

void IniAnal::OnStart() {
  // This is where the wait for the ad service goes, once per frame, when the game has ads. With
  // no ad service to wait for, the saved level opens at once.
  if (LevelManager* lm = LevelManager::Instance()) lm->StartGame();
}
