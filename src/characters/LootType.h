#pragma once
// The seven item kinds. Every per-kind array has kLootTypes entries indexed by the value.
#include <string>
#include <vector>

enum class LootType { Money = 0, Wood = 1, Plank = 2, Glass = 3, Chair = 4, Sit = 5, Vase = 6 };
constexpr int kLootTypes = 7;

inline const std::vector<std::string>& LootTypeNames() {
  static const std::vector<std::string> names = {"Money", "Wood", "Plank", "Glass", "Chair", "Sit", "Vase"};
  return names;
}
inline const std::string& LootTypeName(LootType t) { return LootTypeNames()[static_cast<size_t>(t)]; }
