#pragma once
// The on-screen joystick control. It reads the frame's InputState: a thumb on the screen (its
// offset from where the joystick's background sits, over the handle's range) or a stick from
// keys and scripts. Derived controls decide where the background goes.
#include "platform/Input.h"
#include "platform/Level.h"
#include "platform/Object.h"

class Joystick : public Component {
 public:
  float handleRange = 150;  // canvas pixels from the centre to full deflection
  float deadZone = 0;       // below this length the input is zero
  bool snapX = false;       // each axis to -1, 0 or 1
  bool snapY = false;
  Ref<Object> background;
  Ref<Object> handle;

  float Horizontal() const;
  float Vertical() const;
  Vector2 Direction() const { return {Horizontal(), Vertical()}; }
  bool Pressed() const { return down_; }
  Vector2 Center() const { return center_; }

  virtual void OnPointerDown(Vector2 canvasPoint);
  virtual void OnDrag(Vector2 canvasPoint);
  virtual void OnPointerUp(Vector2 canvasPoint);

  // Reads this frame's input once (the physics steps and the frame both ask).
  void Poll();
  void OnPhysicsStep() override { Poll(); }
  void OnFrame() override { Poll(); }

 protected:
  void ReadJoystick(FieldReader& r);
  // A stick that comes from somewhere other than a thumb (keys, scripts, steering).
  virtual Vector2 OtherInput(const InputState& in) { return in.held && !in.pointerDown ? in.stick : Vector2{}; }
  Vector2 input_;
  Vector2 center_;
  bool down_ = false;
  uint64_t polledFrame_ = ~0ull;
  bool polledInStep_ = false;
};
