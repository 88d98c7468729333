/*
 * Opens a shut leaf for a character in the doorway and starts the one-second countdown that
 * Door::OnFrame ends by shutting it.
 */
#include "stations/Doors.h"

#include "core/ColliderTrigger.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Tween.h"
#include "stations/Door.h"

void Doors::Read(FieldReader& r) {
  r.Get("doors", doors);
  r.Get("openOut", openOut);
}

void Doors::OnTriggerStay(Collider* other) {
  Door* leaf = doors.Get();
  // The countdown is not renewed while the leaf is open.
  if (!leaf || leaf->opened) return;
  if (!ColliderTrigger::IsCharacter(other->GetObject())) return;
  Tween::LocalRotate(&leaf->GetObject(), Vector3{0, openOut ? 90.0f : -90.0f, 0}, 0.5f);
  leaf->opened = true;
  leaf->check = 1;
}
