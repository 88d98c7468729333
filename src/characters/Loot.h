#pragma once
// An item: its kind, its money value and its icon. To move between stacks it is wrapped in a
// flyer (LootBehaviour).
#include <string>

#include "characters/LootType.h"
#include "platform/Object.h"

struct Template;
class LootBehaviour;

class Loot : public ComponentOf<Loot> {
 public:
  static constexpr const char* kTypeName = "Loot";

  std::string myPicture;
  int price = 1;
  const Template* lootDroper = nullptr;
  LootType myLootType = LootType::Money;
  const Template* fx = nullptr;

  void Tween();
  void BackToNormal();
  LootBehaviour* CreateDropper();
  void SpawnFX();

  void OnCreate() override { Tween(); }
  void Read(FieldReader& r) override;
};

// Something that owns a receiving stack and is paid by the cash notes that land in it (a
// construction site, an upgrade zone).
class PaymentTarget {
 public:
  virtual ~PaymentTarget() = default;
  virtual void ReceivePayment(int amount) = 0;
};

// Something that sends cash notes to the player (a cash pile) and keeps counting a note as its
// own until it lands, when the balance takes it over: a note in the air is in exactly one store.
class NoteSource {
 public:
  virtual ~NoteSource() = default;
  virtual void NoteLanded(int amount) = 0;
};
