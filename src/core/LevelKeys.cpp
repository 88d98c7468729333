/*
 * Builds saved keys from the current level number, taken from the LevelManager, else from the open
 * level's index, else 1, and lets the loader refuse level data whose keys would clash.
 */
#include "core/LevelKeys.h"

#include "core/LevelManager.h"
#include "platform/Level.h"
#include "platform/World.h"

std::string LevelKey(const std::string& suffix) {
  int level = 1;
  if (LevelManager* lm = LevelManager::Instance())
    level = lm->currentLevel;
  else if (World* w = World::Get(); w && w->LevelIndex() >= 1)
    level = w->LevelIndex();  // a level opened without the boot level (tests)
  return std::to_string(level) + suffix;
}

void ClaimLevelKey(FieldReader& r, const char* field, const std::string& suffix) {
  for (const char* own : {kSequenceStepKey, kProgressBarKey})
    if (suffix == own) r.Fail(field, "makes the saved key \"" + suffix + "\", which the game keeps for itself");
  r.UniqueKey(field, suffix);
}
