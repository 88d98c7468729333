#include "core/LevelKeys.h"

#include "core/LevelManager.h"
#include "platform/World.h"

std::string LevelKey(const std::string& suffix) {
  int level = 1;
  if (LevelManager* lm = LevelManager::Instance())
    level = lm->currentLevel;
  else if (World* w = World::Get(); w && w->LevelIndex() >= 1)
    level = w->LevelIndex();  // a level opened without the boot level (tests)
  return std::to_string(level) + suffix;
}
