/*
 * Turns a thumb's offset or another stick into an input vector of length at most 1. Poll picks the
 * source and hands thumb events to the virtual pointer methods, which a derived control may
 * extend; Horizontal and Vertical then read input_, snapped if asked.
 */
#include "platform/Joystick.h"

#include <cmath>

#include "platform/World.h"

namespace {
float Snap(float v) {
  if (std::fabs(v) < 0.5f) return 0;
  return v > 0 ? 1.0f : -1.0f;
}
}  // namespace

void Joystick::ReadJoystick(FieldReader& r) {
  r.Get("handleRange", handleRange);
  r.Get("deadZone", deadZone);
  r.Get("snapX", snapX);
  r.Get("snapY", snapY);
  r.Get("background", background);
  r.Get("handle", handle);
}

float Joystick::Horizontal() const { return snapX ? Snap(input_.x) : input_.x; }
float Joystick::Vertical() const { return snapY ? Snap(input_.y) : input_.y; }

void Joystick::OnPointerDown(Vector2 p) {
  down_ = true;
  OnDrag(p);
}

void Joystick::OnDrag(Vector2 p) {
  Vector2 d = (p - center_) * (handleRange > 0 ? 1.0f / handleRange : 0.0f);
  // With a range of 150, a thumb 75 pixels to the right gives 0.5; beyond 150 the length is cut to
  // 1 and the direction kept.
  float len = d.Length();
  if (len > 1) d = d * (1.0f / len);
  input_ = len < deadZone ? Vector2{} : d;
  if (handle) handle->SetLocalPosition({input_.x * handleRange, input_.y * handleRange, 0});
}

void Joystick::OnPointerUp(Vector2) {
  down_ = false;
  input_ = {};
  if (handle) handle->SetLocalPosition({});
}

void Joystick::Poll() {
  World& w = GetWorld();
  // Steps and frame are told apart, so several steps in one frame share one reading.
  if (polledFrame_ == w.FrameCount() && polledInStep_ == w.InPhysicsStep()) return;
  polledFrame_ = w.FrameCount();
  polledInStep_ = w.InPhysicsStep();
  const InputState& in = w.Input();
  if (in.pointerDown && !down_) {
    OnPointerDown(in.pressPoint);
    OnDrag(in.thumbPoint);
  } else if (in.pointerDown) {
    OnDrag(in.thumbPoint);
  } else if (down_) {
    OnPointerUp(in.thumbPoint);
  }
  if (!down_) {
    Vector2 s = OtherInput(in);
    float len = s.Length();
    if (len > 1) s = s * (1.0f / len);
    input_ = len < deadZone ? Vector2{} : s;
  }
}
