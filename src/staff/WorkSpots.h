#pragma once
// Markers of the spots where staff hand goods over, harvest and throw away. The hand-over and
// harvest spots list themselves with the staff roster while they are enabled.
#include <vector>

#include "characters/LootType.h"
#include "platform/Object.h"

class Packs;

class WorkExchange : public ComponentOf<WorkExchange> {
 public:
  static constexpr const char* kTypeName = "WorkExchange";
  Ref<Packs> packs;
  Ref<Object> stopPoint;
  bool isCasher = false;
  void OnEnable() override;
  void OnDisable() override;
  void Read(FieldReader& r) override;
};

class WorkPeeling : public ComponentOf<WorkPeeling> {
 public:
  static constexpr const char* kTypeName = "WorkPeeling";
  std::vector<Ref<Object>> peelPoints;
  LootType snow = LootType::Wood;
  Ref<Object> converterIceCream, converterCars;
  void OnEnable() override;
  void OnDisable() override;
  void Read(FieldReader& r) override;
};

class WorkTrash : public ComponentOf<WorkTrash> {
 public:
  static constexpr const char* kTypeName = "WorkTrash";
  Ref<Object> pack1, pack2;
  bool isTrasher = false;
  void Read(FieldReader& r) override;
};
