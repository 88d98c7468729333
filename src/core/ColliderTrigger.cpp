/*
 * Filters trigger contacts by tag and passes those of characters on as events; entering and
 * leaving also start a 0.2-second tween of the marker, to 1.3 times its scale or back to 1.
 */
#include "core/ColliderTrigger.h"

#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Tween.h"

void ColliderTrigger::Read(FieldReader& r) { r.Get("areaVisual", areaVisual); }

void ColliderTrigger::OnTriggerEnter(Collider* other) {
  if (!IsCharacter(other->GetObject())) return;
  ColliderEnter.Raise(other);
  // The marker is optional: without one the event still goes out.
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.3f, 0.2f);
}

void ColliderTrigger::OnTriggerExit(Collider* other) {
  if (!IsCharacter(other->GetObject())) return;
  ColliderExit.Raise(other);
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.0f, 0.2f);
}

void ColliderTrigger::OnTriggerStay(Collider* other) {
  if (!IsCharacter(other->GetObject())) return;
  ColliderStay.Raise(other);
}
