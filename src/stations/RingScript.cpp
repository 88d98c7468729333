/*
 * Destroys a touching object tagged RingTag unless its destruction is already under way.
 */
#include "stations/RingScript.h"

#include "platform/Physics.h"
#include "platform/World.h"

void RingScript::OnTriggerStay(Collider* other) {
  Object& o = other->GetObject();
  if (o.CompareTag("RingTag") && !o.IsDestroying()) GetWorld().Destroy(&o);
}
