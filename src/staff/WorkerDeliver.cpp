/*
 * Runs a carrier as a small state machine that OnFrame steps: searching picks a conveyor, arrival
 * there turns into loading, a full stack or a drained output sends it to a shelf, and an emptied
 * stack sends it back to waiting. A new trip sets both the target and the state, since the arrival
 * test uses the one and the choice of what to do next uses the other.
 */
#include "staff/WorkerDeliver.h"

#include "characters/Packs.h"
#include "core/GameManager.h"
#include "platform/Animator.h"
#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/World.h"
#include "staff/WorkerManager.h"
#include "stations/Conveyour.h"
#include "stations/Shelf.h"

void WorkerDeliver::Read(FieldReader& r) {
  ReadWorker(r);
  if (job != WorkerJob::Deliver) r.Fail("job", "a delivery worker's job is Deliver");
}

void WorkerDeliver::OnEnable() { WorkerManager::Instance()->AddWorker(this); }

void WorkerDeliver::OnDisable() {
  if (WorkerManager::Exists()) WorkerManager::Instance()->RemoveWorker(this);
}

void WorkerDeliver::OnStart() {
  state = workState::searchWork;
  GoToWait();
}

bool WorkerDeliver::Takes(const Shelf* s, LootType kind) {
  if (!s || !s->builded || !s->inventory || !s->GetObject().ActiveInHierarchy()) return false;
  return !s->inventory->Full() && Packs::CheckNeededLoot(kind, s->inventory.Get());
}

bool WorkerDeliver::canShelfTakeItem(Conveyour* c) const {
  if (!c) return false;
  for (const Ref<Shelf>& s : c->shelves)
    if (Takes(s.Get(), c->outType)) return true;
  return false;
}

// Gives an index into the conveyor's shelves, or -1 when none fits. Earlier shelves win, so the
// order of that list is the priority.
int WorkerDeliver::GetShelf(Conveyour* c) const {
  if (!c) return -1;
  for (size_t i = 0; i < c->shelves.size(); ++i) {
    Shelf* s = c->shelves[i].Get();
    if (!s || !s->builded || !s->inventory || s->inventory->Full()) continue;
    // Only a shelf that takes something in the load: a worker never waits for good at a shelf
    // that will not have its goods.
    for (int k = 0; k < kLootTypes; ++k)
      if (CheckType(static_cast<LootType>(k)) && Packs::CheckNeededLoot(static_cast<LootType>(k), s->inventory.Get()))
        return static_cast<int>(i);
  }
  return -1;
}

bool WorkerDeliver::CheckType(LootType type) const {
  return inventory && inventory->countTypeFill[static_cast<size_t>(type)] > 0;
}

void WorkerDeliver::SearchForWork() {
  // With no conveyor started yet there is nothing to draw from: the worker keeps waiting.
  std::vector<Ref<Object>>& list = GameManager::Instance()->conveyours;
  if (list.empty()) return;
  // One random conveyor is tried per call; an unsuitable one leaves the state alone, and OnFrame
  // draws again on the next frame.
  int i = GetWorld().RandomRange(0, static_cast<int>(list.size()));
  Object* o = list[static_cast<size_t>(i)].Get();
  Conveyour* c = o ? o->GetComponent<Conveyour>() : nullptr;
  if (!c || !c->takeInventory || !c->deliverArea) return;
  if (c->takeInventory->CountFill() < 1 || c->deliverArea->ChildCount() > 0 || !canShelfTakeItem(c)) return;
  conveyour.Set(c);
  // The stack takes from the conveyor only what its shelves sell.
  if (inventory) inventory->neededLoot = {c->outType};
  SetTarget(c->deliverArea.Get());
  state = workState::goToConveyer;
}

void WorkerDeliver::GoToShelf() {
  Conveyour* c = conveyour.Get();
  int i = GetShelf(c);
  if (i < 0) return;
  Shelf* s = c->shelves[static_cast<size_t>(i)].Get();
  // Returning early keeps the state, so a loaded worker stays where it is and OnFrame asks again
  // until the shelf's zone is free.
  if (!s->deliverArea || s->deliverArea->ChildCount() > 0 || !CheckType(s->storeType)) return;
  shelf.Set(s);
  SetTarget(s->deliverArea.Get());
  state = workState::goToShelf;
}

void WorkerDeliver::TakeLoadToAShelf() {
  // The first suitable shelf is taken. If there is none the state stays searchWork, and the search
  // is repeated each frame while the load lasts.
  for (const Ref<Object>& r : GameManager::Instance()->shelves) {
    Shelf* s = r ? r->GetComponent<Shelf>() : nullptr;
    if (!s || !s->deliverArea || s->deliverArea->ChildCount() > 0 || !CheckType(s->storeType)) continue;
    if (!Takes(s, s->storeType)) continue;
    if (inventory) inventory->neededLoot = {s->storeType};
    shelf.Set(s);
    SetTarget(s->deliverArea.Get());
    state = workState::goToShelf;
    return;
  }
}

void WorkerDeliver::SendToWait() {
  GoToWait();
  state = workState::searchWork;
}

void WorkerDeliver::OnFrame() {
  bool arrived = checkDistanceToTarget();
  if (arrived) {
    MoveState(false);
    if (state == workState::goToConveyer) {
      state = workState::addItems;
    } else if (state == workState::goToShelf) {
      Shelf* s = shelf.Get();
      // Goods left over at a shelf that has filled up go to another of the conveyor's shelves.
      if (s && Carried() > 0 && s->CheckFull()) GoToShelf();
    }
  } else {
    MoveState(true);
  }
  Animator* anim = characterAnimator.Get();
  // A loaded worker returns before the empty-stack rules further down, so goToShelf has two
  // readings: with goods it is a trip under way, without goods a finished one.
  if (Carried() > 0) {
    if (anim && anim->AnimationSet() != itemMove) SetAnimationSet(itemMove);
    if (state == workState::searchWork) TakeLoadToAShelf();
    if (state == workState::goToShelf && !arrived)
      if (NavAgent* a = agent.Get(); a && target) a->SetDestination(target->Position());
    if (state == workState::addItems) {
      Conveyour* c = conveyour.Get();
      bool outEmpty = !c || !c->takeInventory || c->takeInventory->CountFill() <= 0;
      // It need not wait for a full load: with room for 3 and an output that runs dry after 2, it
      // leaves with 2.
      if (inventory->Full() || outEmpty) GoToShelf();
    }
    return;
  }
  if (anim && anim->AnimationSet() != freeMove) SetAnimationSet(freeMove);
  if (state == workState::searchWork) SearchForWork();
  if (state == workState::goToShelf) {
    SendToWait();
  } else if (state == workState::goToConveyer || state == workState::addItems) {
    Conveyour* c = conveyour.Get();
    if (!c) {
      SendToWait();
      return;
    }
    // The output may have been emptied, or the shelves filled, since this conveyor was chosen, so
    // both are checked again each frame while the stack is empty.
    if (!c->takeInventory || c->takeInventory->CountFill() <= 0) SendToWait();
    else if (!canShelfTakeItem(c)) SendToWait();
  }
}
