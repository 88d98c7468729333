#pragma once
// A JSON picture of the game at a moment, for tests and for checking a headless run.
#include <string>

#include <nlohmann/json.hpp>

class World;

nlohmann::json MakeDump(World& world);
bool WriteDump(World& world, const std::string& file, std::string* error);

// The widget tree as the dump shows it: name, path, shown, text, fill.
nlohmann::json WidgetsJson(World& world);
// What the game adds to the dump (cash, window state, stacks, sites ...).
void AddGameDump(World& world, nlohmann::json& dump);
