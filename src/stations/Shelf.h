#pragma once
// A shelf holds the stock of one kind for customers: the player fills it from the hands, a
// customer at one of its standing points takes one item, and every item taken drops a tip on the
// shelf's own cash pile.
#include <cstdint>
#include <string>

#include "characters/LootType.h"
#include "stations/Building.h"

class CashPoints;
class Collider;
class ColliderTrigger;
class Packs;
class Text;

class Shelf : public ComponentOf<Shelf, Building> {
 public:
  static constexpr const char* kTypeName = "Shelf";

  Ref<ColliderTrigger> loadPlace;
  Ref<ColliderTrigger> takePlace;
  Ref<Text> counter;
  Ref<Packs> inventory;
  LootType storeType = LootType::Chair;
  Ref<CashPoints> cash;
  int shelfIncome = 1;
  // Its children, in order, are the standing points; a point is taken while it has a child.
  Ref<Object> pointToCome;
  Ref<Object> deliverArea;
  bool builded = false;
  bool canGather = false;

  void Initialize() override;
  Object* FindOrder() const;
  int FreePoints() const;
  bool CheckEmpty() const;
  bool CheckFull() const;
  void LoadArea(Collider* other);
  void TakeArea(Collider* other);
  void RefreshCounter();
  void GiveTips();

  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  // The count the label text was last made for, and that text: a client standing at the shelf
  // asks for it in every step.
  uint64_t loadSub_ = 0, takeSub_ = 0;
};
