#pragma once
// What the runner needs from the game: its component types, and the hooks that scripts reach.
class World;

// Registers every component type, the engine's and the game's, for the level loader.
void RegisterAllComponents();
// Puts the game's globals as they are at program start (a Runner is one program run).
void ResetGameGlobals();
// A script's "ad" line: finishes the ad that is showing (watched to the end, or closed early).
// False when no ad is showing.
bool ScriptAdAction(World& world, bool watched);
