/*
 * Polls a stack or cash condition each frame and, with a trigger volume or an outside call as
 * other ways in, turns it into one advance of the unlock sequence. All of them end in Activate,
 * where a stored key lets only the first call through.
 */
#include "progression/SequenceStep.h"

#include "characters/Packs.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "progression/SequenceSystem.h"
#include "stations/CashPoints.h"

void SequenceStep::Read(FieldReader& r) {
  r.Get("nameID", nameID);
  r.Get("isWaitForInventory", isWaitForInventory);
  r.GetEnum("lootType", lootType, LootTypeNames());
  r.Get("inventory", inventory);
  r.Get("waitForEmpty", waitForEmpty);
  r.Get("onAwake", onAwake);
  r.Get("waitCashFull", waitCashFull);
  r.Get("waitCashEmpty", waitCashEmpty);
  r.Get("triggerIntro", triggerIntro);
  if (nameID.empty()) r.Fail("nameID", "a task needs a nameID");
  r.UniqueName("nameID", nameID, "places");
  ClaimLevelKey(r, "nameID", nameID);
  if (isWaitForInventory && !r.Has("inventory")) r.Fail("inventory", "a task that watches a stack needs the stack");
}

void SequenceStep::Triggered() {
  if (onAwake) Activate();
}

void SequenceStep::Activate() {
  // Before the level's start-up has restored the sequence, a task has nothing to move.
  if (!SequenceSystem::Instance()->Initialized()) return;
  std::string key = LevelKey(nameID);
  // Test the key before writing it: OnFrame calls this every frame while the condition holds, and
  // without the key one full stack would run through step after step.
  if (!Prefs::HasKey(key)) SequenceSystem::Instance()->StepAwake();
  Prefs::SetInt(key, 1);
}

bool SequenceStep::ConditionHolds() const {
  // The stack outranks both piles, and waitCashEmpty outranks waitCashFull.
  if (isWaitForInventory) {
    if (!inventory) return false;
    int n = inventory->countTypeFill[static_cast<size_t>(lootType)];
    return waitForEmpty ? n <= 0 : n >= 1;
  }
  if (waitCashEmpty) return waitCashEmpty->CashAmmount() <= 0;
  if (waitCashFull) return waitCashFull->CashAmmount() >= 1;
  return false;
}

void SequenceStep::OnFrame() {
  if (ConditionHolds()) Activate();
}

void SequenceStep::OnTriggerEnter(Collider* other) {
  if (triggerIntro && other->GetObject().CompareTag("Player")) Activate();
}
