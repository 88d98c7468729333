/*
 * Settles the bar first in each frame and then presses the surface, so what a press adds is paid
 * out in a later frame. Percent(v) clamps the bar and turns the roller, the ray hit feeds
 * DeformMeshPlane, whose count of newly pressed vertices raises the bar, and SpawnIceCream turns a
 * due portion into loot bound for the carrier's packs. The roller turns only once EnableMat has
 * recorded its rest rotation.
 */
#include "stations/PeelingDraw.h"

#include <algorithm>

#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/World.h"
#include "stations/DefMesh.h"
#include "stations/PeelRing.h"

void PeelingDraw::Read(FieldReader& r) {
  r.Get("rayPoint", rayPoint);
  r.Get("peelPercent", peelPercent);
  r.GetCount("maxCount", maxCount);
  r.Get("p1", p1);
  r.Get("p2", p2);
  r.Get("p3", p3);
  r.Get("roll", roll);
  r.Get("iceCream", iceCream);
  r.Get("ring", ring);
  r.Get("iceBallsPacks", iceBallsPacks);
  r.Get("crasher", crasher);
  r.Get("indPeeler", indPeeler);
  r.Get("roller", roller);
  r.Get("matParticles", matParticles);
  r.Get("force", force);
  r.Get("peelRadius", peelRadius);
  if (maxCount < 1) r.Fail("maxCount", "a full bar pays at least 1 item");
  if (peelPercent < 0) r.Fail("peelPercent", "0 or more");
  if (peelRadius < 0) r.Fail("peelRadius", "0 or more");
}

void PeelingDraw::OnCreate() {
  EnableMat();
  GetObject().SetActive(false);
}

void PeelingDraw::EnableMat() {
  Object* r = roller.Get();
  if (!r) return;
  std::vector<Shape*> shapes = r->GetComponentsInChildren<Shape>(true);
  mat.Set(shapes.empty() ? nullptr : shapes[0]);
  matOutline.Set(shapes.size() < 2 ? nullptr : shapes[1]);
  // Recorded only once: a later call would take an already rolled pose as rest, and the turns
  // would add up.
  if (!rollerRestSet_) {
    rollerRest_ = r->LocalRotation();
    rollerRestSet_ = true;
  }
}

void PeelingDraw::Percent(float v) {
  percent = std::clamp(v, 0.0f, 1.0f);
  if (crasher)
    UpdateRollPos(0);
  else if (mat)
    UpdateRollPos(percent);
}

void PeelingDraw::UpdateRollPos(float perc) {
  rollPercent_ = perc;
  // Both shapes of the roller sit on the roller node, so turning it rolls body and outline alike.
  if (Object* r = roller.Get(); r && rollerRestSet_)
    r->SetLocalRotation(rollerRest_ * Quaternion::AngleAxis(perc * 360.0f, Vector3::Right()));
}

PeelRing* PeelingDraw::ActiveRing() const {
  if (indPeeler < 0 || indPeeler >= static_cast<int>(ring.size())) return nullptr;
  return ring[static_cast<size_t>(indPeeler)].Get();
}

void PeelingDraw::OnFrame() {
  Percent(percent);
  if (crasher) {
    if (percent >= kGlassPortion) {
      SpawnIceCream(kGlassPortion);
      // The bar is emptied whatever the pay-out returned, so a portion that found no room in the
      // stack is spent too.
      Percent(0);
    }
  } else if (percent >= 1) {
    SpawnIceCream(1);
    Percent(0);
  }
  World& w = GetWorld();
  if (w.TimeScale() <= 0) return;  // paused: a pending pay-out still happens, pressing does not
  Object* from = rayPoint ? rayPoint.Get() : &GetObject();
  RaycastHit hit;
  if (!w.Physics().Raycast(from->Position(), -from->Up(), kRayLength, &hit)) return;
  DefMesh* surface = hit.collider ? hit.collider->GetObject().GetComponent<DefMesh>() : nullptr;
  if (!surface) return;
  int fresh = surface->DeformMeshPlane(hit.point);
  if (fresh < 1) return;
  // Raised past 1 here on purpose: the next frame's write clamps it and pays the bar out.
  percent += peelPercent * static_cast<float>(fresh);
  // Counts from the next press on, since this one is already done. A ring with an x scale of 1
  // gives 0.5.
  if (PeelRing* active = ActiveRing()) surface->radius = active->GetObject().LocalScale().x / 2;
}

int PeelingDraw::SpawnIceCream(float perc) {
  Packs* target = iceBallsPacks.Get();
  // Written as !(perc > 0) so that a NaN is turned away as well.
  if (!(perc > 0) || !target || !iceCream) return 0;
  int room = target->max - target->CountFill();
  if (room <= 0) return 0;
  // The cast drops the fraction, so the count runs from 1 to maxCount. With maxCount 6, a glass
  // portion gives 0.1 * 5 + 1 = 1.5, so 1 item, and a full bar gives 6.
  int count = static_cast<int>(std::clamp(perc, 0.0f, 1.0f) * static_cast<float>(maxCount - 1) + 1.0f);
  count = std::min(count, room);
  World& w = GetWorld();
  Object* at = roll ? roll.Get() : &GetObject();
  Vector3 spawnAt = at->Position() + Vector3{0, 0.75f, 0};
  Object* parent = GameManager::Instance()->SpawnParent();
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    Object* made = w.Instantiate(*iceCream, parent, spawnAt, Quaternion::Identity());
    Loot* loot = made ? made->GetComponent<Loot>() : nullptr;
    if (!loot) {
      // An item without Loot can't fly to the stack and would stay behind in the level.
      if (made) w.Destroy(made);
      continue;
    }
    if (LootBehaviour* flyer = loot->CreateDropper(); flyer && flyer->GrabResource(target, 0)) ++sent;
  }
  return sent;
}
