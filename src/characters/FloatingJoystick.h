#pragma once
// The floating joystick: its background appears where the thumb goes down and the handle
// follows the thumb. Scripts and the bot steer it towards a named object ("goto").
#include "platform/Joystick.h"

class Camera;

// The stick that walks the player along a direction on the ground, as seen through `camera`
// (the player moves relative to the view; no camera: the world's axes).
Vector2 StickAlong(Vector3 direction, const Camera* camera);

class FloatingJoystick : public ComponentOf<FloatingJoystick, Joystick> {
 public:
  static constexpr const char* kTypeName = "FloatingJoystick";
  // How near the player must come to a "goto" target before the stick lets go.
  float arriveDistance = 0.35f;

  void StartJoystic();
  void OnPointerDown(Vector2 canvasPoint) override;
  void OnPointerUp(Vector2 canvasPoint) override;
  void OnEnable() override;
  void Read(FieldReader& r) override;

 protected:
  Vector2 OtherInput(const InputState& in) override;
};
