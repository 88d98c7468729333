/*
 * Drives a harvester through repeated passes: PeelerWork picks a path, steps along its waypoints
 * and then heads for the exchange point, while OnFrame adds the start-up delay and puts the tool
 * away once the stack is full. peelProcess marks a pass and deliverProcess the unloading after it;
 * with both false and an empty stack a new pass can begin. CombatMode and PeacefullMode switch the
 * tool and leave those two flags alone.
 */
#include "staff/WorkerGather.h"

#include "characters/Packs.h"
#include "platform/CarvedTerrain.h"
#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/World.h"
#include "stations/PeelingDraw.h"

void WorkerGather::Read(FieldReader& r) {
  ReadWorker(r);
  r.Get("peeler", peeler);
  r.Get("peelerPoint", peelerPoint);
  r.Get("peelPoints", peelPoints);
  r.Get("cutter", cutter);
  r.Get("exchangePoint", exchangePoint);
  if (job != WorkerJob::Gather) r.Fail("job", "a gather worker's job is Gather");
}

// A harvester has no waiting point: it starts from where the level puts it.
void WorkerGather::OnCreate() { Initialize(); }

void WorkerGather::ShowTool(bool shown) {
  if (PeelingDraw* tool = peeler.Get()) tool->GetObject().SetActive(shown);
  if (CircleClipper* c = cutter.Get()) c->SetEnabled(shown);
}

void WorkerGather::CombatMode() {
  SetAnimationSet(carryMove);
  ShowTool(true);
  if (CircleClipper* c = cutter.Get())
    if (PeelingDraw* tool = peeler.Get()) c->diameter = tool->peelRadius;
  // Whatever it carried onto the field is left behind: the tool harvests into an empty stack.
  if (inventory) inventory->ClearPack();
  b = false;
  work = true;
}

void WorkerGather::PeacefullMode() {
  SetAnimationSet(freeMove);
  if (PeelingDraw* tool = peeler.Get()) {
    tool->EnableMat();
    // The remaining percent is handed on before Percent(0) resets it; the other order would lose
    // it.
    if (tool->percent > 0) tool->SpawnIceCream(tool->percent);
    tool->Percent(0);
  }
  ShowTool(false);
  b = false;
  work = false;
}

void WorkerGather::OnFrame() {
  if (delay >= 0) {
    delay -= GetWorld().DeltaTime();
    return;
  }
  PeelerWork();
  // PeacefullMode clears work, so a full stack triggers this once and not on every frame.
  if (inventory && inventory->Full() && work) PeacefullMode();
}

void WorkerGather::Head(Object* point) {
  if (!point) return;
  target.Set(point);
  if (NavAgent* a = agent.Get()) a->SetDestination(point->Position());
}

void WorkerGather::PeelerWork() {
  // Measured before a new target is set, so at most one waypoint is passed per frame.
  bool close = DistanceToTarget() < kArrive;
  MoveState(!close);
  Packs* stack = inventory.Get();
  int carried = Carried();
  if (!peelProcess) {
    if (deliverProcess) {
      // A pass that harvested nothing ends here at once, without reaching the exchange point.
      if (carried <= 0) deliverProcess = false;
      return;
    }
    if (carried > 0) return;  // waits to be unloaded
    Object* paths = peelPoints.Get();
    int n = paths ? std::min(paths->ChildCount(), 2) : 0;
    if (n <= 0) return;
    myPeelPoint.Set(paths->GetChild(GetWorld().RandomRange(0, n)));
    peelProcess = true;
    inWork = true;
    step = 0;
    Object* path = myPeelPoint.Get();
    Head(path->ChildCount() > 0 ? path->GetChild(0) : exchangePoint.Get());
    // A path without waypoints counts as already walked.
    if (path->ChildCount() == 0) {
      peelProcess = false;
      deliverProcess = true;
    }
    return;
  }
  if (stack && stack->Full()) {
    Head(exchangePoint.Get());
    deliverProcess = true;
    peelProcess = false;
    return;
  }
  if (!close) return;
  Object* path = myPeelPoint.Get();
  int last = path ? path->ChildCount() - 1 : -1;
  // With three waypoints last is 2: step runs 0, 1, 2, and arrival at the third sends the worker
  // to the exchange point.
  if (step < last) {
    ++step;
    Head(path->GetChild(step));
  } else {
    Head(exchangePoint.Get());
    peelProcess = false;
    deliverProcess = true;
  }
}
