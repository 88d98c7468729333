#pragma once
// A price list by level, kept as a data asset that several objects refer to: a template file
// entry carrying a CostConfig component ("#HirePrices"). Each referring object keeps its own copy
// of the list, read when the level is built.
//
// A list of N prices allows N purchases: entry n is the price of the purchase made with n already
// bought, and after N purchases the list is used up. A price of 0 or below is free.
#include <string>
#include <vector>

#include "platform/Object.h"

class FieldReader;

struct CostConfig {
  static constexpr int kMaxLevels = 100;
  static constexpr int kMaxPrice = 1000000000;

  std::string name;  // the asset it was read from
  std::vector<int> cost;

  int Levels() const { return static_cast<int>(cost.size()); }
  bool Maxed(int level) const { return level >= Levels(); }
  // The price of the purchase made at `level` (0 once the list is used up).
  int Price(int level) const { return level >= 0 && level < Levels() ? cost[static_cast<size_t>(level)] : 0; }
  // The stored level of a purchase count, as far as this list allows it.
  int Clamp(int level) const { return level < 0 ? 0 : level > Levels() ? Levels() : level; }

  // Reads the asset named by `field` ("#Name") into `out`; a missing field leaves `out` empty.
  static void ReadRef(FieldReader& r, const char* field, CostConfig& out);
};

// The component that makes a template a price list.
class CostConfigAsset : public ComponentOf<CostConfigAsset> {
 public:
  static constexpr const char* kTypeName = "CostConfig";
  CostConfig config;
  void Read(FieldReader& r) override;
};
