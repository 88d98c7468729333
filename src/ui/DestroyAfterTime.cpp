/*
 * On start, schedules its own object's destruction; a negative lifetime counts as 0.
 */
#include "ui/DestroyAfterTime.h"

#include <algorithm>

#include "platform/Level.h"
#include "platform/World.h"

void DestroyAfterTime::Read(FieldReader& r) { r.Get("lifetime", lifetime); }

void DestroyAfterTime::OnStart() { GetWorld().Destroy(&GetObject(), std::max(0.0f, lifetime)); }
