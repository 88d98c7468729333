#include "platform/Level.h"

// Every component type of the game, by subsystem, for the level loader.
void RegisterGameComponents() {}
