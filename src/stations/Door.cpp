#include "stations/Door.h"

#include "platform/Tween.h"
#include "platform/World.h"

void Door::OnFrame() {
  if (!opened) return;
  check -= GetWorld().DeltaTime();
  if (check > 0) return;
  // Shut even if someone still stands in the doorway: the next step that reports them opens it.
  Tween::LocalRotate(&GetObject(), Vector3{0, 0, 0}, 0.5f);
  opened = false;
}
