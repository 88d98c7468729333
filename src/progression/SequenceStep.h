#pragma once
// A task of the unlock sequence: it moves the sequence to its next step the first time it fires,
// and never again in the life of the saved game.
#include <string>

#include "characters/LootType.h"
#include "platform/Object.h"

class Packs;
class CashPoints;
class Collider;

class SequenceStep : public ComponentOf<SequenceStep> {
 public:
  static constexpr const char* kTypeName = "SequenceStep";

  std::string nameID;
  bool isWaitForInventory = false;
  LootType lootType = LootType::Money;
  Ref<Packs> inventory;
  bool waitForEmpty = false;
  bool onAwake = true;
  Ref<CashPoints> waitCashFull;
  Ref<CashPoints> waitCashEmpty;
  bool triggerIntro = false;

  void Triggered();
  void Activate();
  bool ConditionHolds() const;

  void OnFrame() override;
  void OnTriggerEnter(Collider* other) override;
  void Read(FieldReader& r) override;
};
