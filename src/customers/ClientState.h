#pragma once
// Where a client is in its visit, from choosing a shelf to leaving the shop.
#include <string>
#include <vector>

enum class ClientState { ToShelves = 0, ToShop = 1, WaitToPay = 2, Angry = 3, ToExit = 4 };

inline const std::vector<std::string>& ClientStateNames() {
  static const std::vector<std::string> names = {"ToShelves", "ToShop", "WaitToPay", "Angry", "ToExit"};
  return names;
}
