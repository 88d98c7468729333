#include "stations/WorkArea.h"

#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/Tween.h"

void WorkArea::Read(FieldReader& r) {
  r.Get("sprite", sprite);
  r.Get("employeePosition", employeePosition);
  r.Get("white", white);
  r.Get("green", green);
  r.Get("fxArea", fxArea);
}

// The staff roster keeps the list of enabled work areas; it joins here once workers are hired.
void WorkArea::OnEnable() {}
void WorkArea::OnDisable() {}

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
  inside = false;
  if (Shape* s = sprite.Get()) {
    Tween::Scale(&s->GetObject(), 1.0f, 0.1f);
    s->color = white;
  }
  if (fxArea) fxArea->SetActive(true);
}
