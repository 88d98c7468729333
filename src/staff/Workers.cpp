/*
 * Walks a hired character between level points and keeps the shared staff upgrades in the
 * preferences. OnCreate takes the waiting point as the first target, and OnStart then restores the
 * stored speed and capacity. SetTarget and GoToWait steer the nav agent and record the goal in
 * `target`, which DistanceToTarget measures against.
 */
#include "staff/Workers.h"

#include <cmath>

#include "characters/Packs.h"
#include "platform/Animator.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Nav.h"
#include "platform/Prefs.h"
#include "staff/WorkerManager.h"

void Workers::ReadWorker(FieldReader& r) {
  ReadCharacter(r);
  r.GetEnum("job", job, WorkerJobNames());
  r.Get("inventory", inventory);
  r.Get("delay", delay);
  // Written as a negated test so that a NaN speed fails too.
  if (!(speed > 0) || speed > 50) r.Fail("speed", "a worker walks at more than 0 and at most 50");
}

void Workers::Read(FieldReader& r) { ReadWorker(r); }

void Workers::OnCreate() {
  Initialize();
  if (WorkerManager* wm = WorkerManager::Instance()) target = wm->workerWaitingPoint;
}

void Workers::OnStart() { Load(); }

void Workers::Load() {
  if (Prefs::HasKey("S_Speed")) extraSpeed = WorkerManager::StoredSpeed();
  // Workers with other jobs keep the capacity their stack already has.
  if (job == WorkerJob::Deliver && inventory && Prefs::HasKey("S_inventoryCap")) {
    inventory->max = WorkerManager::StaffCapacity(inventory->max);
    Log::Warning(GetObject().name + "--" + std::to_string(inventory->max));
  }
  // extraSpeed may just have changed, so the agent is told again: speed 4 with a factor of 1.5
  // walks at 6. A standing worker stays at 0.
  if (NavAgent* a = agent.Get()) a->SetSpeed(isMoving ? WalkSpeed() : 0);
}

void Workers::Save() {
  Prefs::SetFloat("S_Speed", extraSpeed);
  if (inventory) Prefs::SetInt("S_inventoryCap", inventory->max);
}

void Workers::ChangeCapacity(int count) {
  if (inventory) inventory->max += count;
  Save();
}

void Workers::SetTarget(Object* targ) {
  // Null leaves the current parent, destination and goal untouched.
  if (!targ) return;
  if (NavAgent* a = agent.Get()) a->SetDestination(targ->Position());
  GetObject().SetParent(targ, true);
  MoveState(true);
  target.Set(targ);
}

void Workers::GoToWait() {
  WorkerManager* wm = WorkerManager::Instance();
  Object* wait = wm ? wm->workerWaitingPoint.Get() : nullptr;
  if (!wait) {
    MoveState(false);
    return;
  }
  Vector3 d = wait->Position() - GetObject().Position();
  // Height is dropped so that a raised waiting point can still be reached: 1 aside and 2 up counts
  // as 1, within kArriveWait, where the full distance would be about 2.24.
  d.y = 0;
  if (d.Length() < kArriveWait) {
    MoveState(false);
    if (Animator* anim = characterAnimator.Get()) anim->Play("Idle");
    GetObject().SetParent(wait, true);
    return;
  }
  MoveState(true);
  GetObject().SetParent(wait, true);
  target.Set(wait);
  if (NavAgent* a = agent.Get()) a->SetDestination(wait->Position());
  work = false;
}

float Workers::DistanceToTarget() const {
  Object* t = target.Get();
  // Far beyond both arrival distances, so a missing target does not pass for an arrival.
  if (!t) return 1e9f;
  Vector3 d = t->Position() - GetObject().Position();
  d.y = 0;
  return d.Length();
}

int Workers::Carried() const { return inventory ? inventory->CountFill() : 0; }

Packs* Workers::PickupStack(LootType kind) {
  // Only what its stack is meant for: a delivery worker on its way to a chair shelf leaves a
  // stray vase where it lies, or it would carry it for ever.
  Packs* p = inventory.Get();
  return p && Packs::CheckNeededLoot(kind, p) ? p : nullptr;
}
