#pragma once
#include <string>
#include <vector>

// The interface windows; also the index of each window on the canvas.
enum class UIState { Main = 0, Game = 1, Upgrade = 2, AD = 3, Map = 4, Cheats = 5 };
constexpr int kUIStates = 6;

inline const std::vector<std::string>& UIStateNames() {
  static const std::vector<std::string> names = {"Main", "Game", "Upgrade", "AD", "Map", "Cheats"};
  return names;
}
