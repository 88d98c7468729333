#pragma once
// A JSON picture of the game at a moment, for tests and for checking a headless run.
#include <string>

#include <nlohmann/json.hpp>

class World;

nlohmann::json MakeDump(World& world);
bool WriteDump(World& world, const std::string& file, std::string* error);
