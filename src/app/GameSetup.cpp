#include "app/GameSetup.h"

#include "platform/Level.h"

void RegisterGameComponents();

void RegisterAllComponents() {
  RegisterPlatformComponents();
  RegisterGameComponents();
}

bool ScriptAdAction(World&, bool) {
  // The ad services are not in the game yet, so an ad is never showing.
  return false;
}
