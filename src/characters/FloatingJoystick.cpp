/*
 * Shows the stick's background where a press lands and hides it on release, leaving the handle to
 * the base Joystick. While a goto target is set, OtherInput replaces the base's other input with a
 * stick computed from the ground direction between player and target.
 */
#include "characters/FloatingJoystick.h"

#include "characters/Player.h"
#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/Widgets.h"
#include "platform/World.h"

void FloatingJoystick::Read(FieldReader& r) {
  ReadJoystick(r);
  r.Get("arriveDistance", arriveDistance);
}

void FloatingJoystick::OnEnable() {
  if (background) background->SetActive(false);
  StartJoystic();
}

void FloatingJoystick::StartJoystic() {
  // One press and release at the origin, so the control starts hidden with zero input.
  OnPointerDown({0, 0});
  OnPointerUp({0, 0});
}

void FloatingJoystick::OnPointerDown(Vector2 p) {
  center_ = p;
  if (background) {
    if (Widget* w = background->GetComponent<Widget>()) w->anchoredPosition = p;
    background->SetActive(true);
  }
  Joystick::OnPointerDown(p);
}

void FloatingJoystick::OnPointerUp(Vector2 p) {
  if (background) background->SetActive(false);
  Joystick::OnPointerUp(p);
}

Vector2 FloatingJoystick::OtherInput(const InputState& cin) {
  InputState& in = GetWorld().Input();
  if (in.gotoTarget.empty()) return Joystick::OtherInput(cin);
  GameManager* gm = GameManager::Instance();
  Object* player = gm->player ? &gm->player->GetObject() : nullptr;
  Object* target = GetWorld().Find(in.gotoTarget);
  // The target name is kept here, so steering begins once both objects can be found.
  if (!player || !target) return {};
  Vector3 d = target->Position() - player->Position();
  d.y = 0;
  if (d.Length() < arriveDistance) {
    in.gotoTarget.clear();  // there
    return {};
  }
  return StickAlong(d, gm->cameraMain.Get());
}

Vector2 StickAlong(Vector3 direction, const Camera* camera) {
  Vector3 right = Vector3::Right(), forward = Vector3::Forward();
  if (camera) {
    right = camera->GetObject().Right();
    right.y = 0;
    right = right.Normalized();
    // Right is flattened and normalised first, so a tilted camera does not shorten the axis. Right
    // (1, 0, 0) crossed with up (0, 1, 0) gives (0, 0, 1).
    forward = Cross(right, Vector3::Up());
  }
  direction.y = 0;
  Vector3 n = direction.Normalized();
  return {Dot(n, right), Dot(n, forward)};
}
