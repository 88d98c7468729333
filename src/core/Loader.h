#pragma once
// Brings a level's managers up in their fixed order two seconds after the level loads, behind
// the black cover, then lifts the cover.
#include <vector>

#include "platform/Object.h"
#include "platform/Sequence.h"

class BuyPlace;
class UpgradeZone;

class Loader : public ComponentOf<Loader> {
 public:
  static constexpr const char* kTypeName = "Loader";

  std::vector<Ref<BuyPlace>> _buyPlaces;
  std::vector<Ref<UpgradeZone>> _upgradeZones;

  Sequence StartLoader();
  void Load();
  bool Loaded() const { return loaded_; }

  void Read(FieldReader& r) override;
  void OnCreate() override;

 private:
  bool loaded_ = false;
};
