#include "ui/SquishAnimation.h"

#include "platform/Level.h"
#include "platform/Tween.h"
#include "platform/World.h"

void SquishAnimation::Read(FieldReader& r) { r.GetEnum("state", state, {"Idle", "Work"}); }

void SquishAnimation::ChangeState(AnimationState st) {
  if (st == current) return;
  current = st;
  Vector3 strength;
  if (st == AnimationState::Work) strength = {0.1f, -0.1f, 0.1f};
  else if (st != AnimationState::Idle) return;
  // Only the newest look stays: what the last change started is stopped first.
  Object* o = &GetObject();
  GetWorld().Tweening().Kill(o);
  Tween::Scale(o, 1.0f, 0.1f).OnComplete([o, strength] {
    Tween::ShakeScale(o, 0.7f, strength, 7, 90, true).SetLoops(-1);
  });
}
