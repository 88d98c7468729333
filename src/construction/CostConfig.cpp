/*
 * Loads a price list and checks its limits in one routine, shared by the asset's own component and
 * by objects that copy the list through a reference.
 */
#include "construction/CostConfig.h"

#include "platform/Level.h"

namespace {
void ReadList(FieldReader& r, std::vector<int>& cost) {
  r.Get("cost", cost);
  if (cost.empty()) r.Fail("cost", "a price list needs at least one price");
  if (static_cast<int>(cost.size()) > CostConfig::kMaxLevels)
    r.Fail("cost", "at most " + std::to_string(CostConfig::kMaxLevels) + " prices");
  // Only the upper bound is checked here: a price of 0 or below passes, since it means a free
  // level.
  for (size_t i = 0; i < cost.size(); ++i)
    if (cost[i] > CostConfig::kMaxPrice)
      r.Fail("cost/" + std::to_string(i), "a price is at most " + std::to_string(CostConfig::kMaxPrice));
}
}  // namespace

void CostConfigAsset::Read(FieldReader& r) { ReadList(r, config.cost); }

void CostConfig::ReadRef(FieldReader& r, const char* field, CostConfig& out) {
  const Template* t = nullptr;
  r.Get(field, t);
  if (!t) return;
  // Read where the price list is written, so a fault in it is reported there.
  if (!t->ReadRootComponent("CostConfig", [&](FieldReader& list) { ReadList(list, out.cost); }))
    r.Fail(field, "\"#" + t->name + "\" is not a price list (it has no CostConfig)");
  out.name = t->name;
}
