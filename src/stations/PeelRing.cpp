/*
 * Copies one shape's colour onto the bands of a ring; a null source leaves them unchanged.
 */
#include "stations/PeelRing.h"

#include "platform/Level.h"
#include "platform/Shape.h"
#include "stations/RingScript.h"

void PeelRing::Read(FieldReader& r) {
  r.Get("peels", peels);
  r.Get("trigger", trigger);
}

void PeelRing::ChangeMat(const Shape* mat) {
  if (!mat) return;
  for (Ref<Shape>& p : peels)
    if (Shape* s = p.Get()) s->color = mat->color;
}
