#pragma once
// The converting station: raw goods dropped on its input zone ride the belt one by one, and
// every `max` arrivals make one finished item that jumps into the output stack.
#include <array>
#include <cstdint>
#include <vector>

#include "characters/LootType.h"
#include "stations/Building.h"

class Collider;
class ColliderTrigger;
class Packs;
class Shelf;
class Text;

class Conveyour : public ComponentOf<Conveyour, Building> {
 public:
  static constexpr const char* kTypeName = "Conveyour";
  static constexpr float kRideSeconds = 2.5f;

  Ref<ColliderTrigger> loadPlace;
  Ref<ColliderTrigger> takePlace;
  Ref<Packs> loadInventory;
  Ref<Packs> takeInventory;
  Ref<Object> deliverArea;
  std::vector<Ref<Shelf>> shelves;
  Ref<Object> loadPoint, takePoint;
  Ref<Object> endPoint;
  Ref<Text> counter;
  LootType inType = LootType::Wood;
  LootType outType = LootType::Plank;
  int max = 1;
  int current = 0;
  Ref<Object> spawnPoint;
  bool go = false;
  Ref<Object> tmp;

  void Initialize() override;
  void LoadArea(Collider* other);
  void TakeArea(Collider* other);
  void OnReach(Object* item);
  void CompleteBuild();

  void OnFrame() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  void RefreshCounter();
  uint64_t loadSub_ = 0, takeSub_ = 0;
  // Arrivals, by kind, counted towards the next finished item.
  std::array<int, kLootTypes> arrived_{};
};
