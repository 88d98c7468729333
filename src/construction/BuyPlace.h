#pragma once
// A place that is opened by selling it: a hidden building plus the construction site that takes
// its price.
#include <string>

#include "platform/Object.h"

class Building;
class ConstructionSite;

class BuyPlace : public ComponentOf<BuyPlace> {
 public:
  static constexpr const char* kTypeName = "BuyPlace";

  bool openOnStart = false;
  Ref<ConstructionSite> buyArea;
  Ref<Building> visual;
  int cost = 100;
  std::string idName;
  bool doShake = true;
  bool sold = false;
  int progressbarCost = 0;
  bool go = false;

  void Initialize();
  void CreateConstruction();
  void Build();
  void SaveConstruction();
  bool Bought() const;
  // The building is shown and started once per level start, whatever calls for it.
  void Reveal();

  void OnEnable() override;
  void Read(FieldReader& r) override;

 private:
  void RecordSale();  // the "Sell" key and the report, without the flush
  void Shake();
  // The "Sell" key of this place in the current level. Bought() is asked several times a second,
  // so the key is kept with the level prefix and the name it was made from, and made again only
  // when one of them changes.
  const std::string& SellKey() const;
  bool revealed_ = false;
  mutable std::string sellKey_, sellKeyLevel_, sellKeyName_;
};
