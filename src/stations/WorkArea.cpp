/*
 * Keeps the inside flag and the marker's look in step with trigger reports from colliders tagged
 * Player or Worker. Stay reports raise the flag and highlight the marker; an exit lowers it and
 * restores the look. Enabling the area lists it in the worker manager's workAreas, and disabling
 * takes it out.
 */
#include "stations/WorkArea.h"

#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/Tween.h"
#include "staff/WorkerManager.h"

#include <algorithm>

void WorkArea::Read(FieldReader& r) {
  r.Get("sprite", sprite);
  r.Get("employeePosition", employeePosition);
  r.Get("white", white);
  r.Get("green", green);
  r.Get("fxArea", fxArea);
}

void WorkArea::OnEnable() {
  auto& list = WorkerManager::Instance()->workAreas;
  // The search keeps a second enabling from listing the area twice.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.emplace_back(this);
}

void WorkArea::OnDisable() {
  if (!WorkerManager::Exists()) return;
  std::erase_if(WorkerManager::Instance()->workAreas, [this](const Ref<WorkArea>& r) { return !r || r == this; });
}

void WorkArea::OnTriggerStay(Collider* other) {
  if (!Counts(other->GetObject())) return;
  // Refreshed on every step someone stays; the marker only needs telling when it changes.
  if (!inside) {
    if (Shape* s = sprite.Get()) {
      Tween::Scale(&s->GetObject(), 1.3f, 0.1f);
      s->color = green;
    }
    if (fxArea) fxArea->SetActive(false);
  }
  inside = true;
}

void WorkArea::OnTriggerExit(Collider* other) {
  if (!Counts(other->GetObject())) return;
  // Cleared even when a second occupant remains; their next stay report sets it again.
  inside = false;
  if (Shape* s = sprite.Get()) {
    Tween::Scale(&s->GetObject(), 1.0f, 0.1f);
    s->color = white;
  }
  if (fxArea) fxArea->SetActive(true);
}
