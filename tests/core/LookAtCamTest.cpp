// Labels in the level turn to face the camera, whatever turns: the camera, the label's parent,
// or the label itself by some other code.
#include <gtest/gtest.h>

#include <cmath>

#include "core/CameraManager.h"
#include "platform/World.h"

namespace {

// Panels are read from the side their forward axis points to: a label faces the camera when it
// points back along the camera's view, upright as the camera is.
float Misalignment(const Object& label, const Object& cam) {
  return (label.Forward() + cam.Forward()).Length() + (label.Up() - cam.Up()).Length();
}

TEST(LookAtCamTest, FollowsTheCameraTheParentAndAnyOtherTurn) {
  World w;
  Object* cam = w.CreateObject("Cam");
  cam->SetLocalRotation(Quaternion::Euler(35, 20, 0));
  Object* stand = w.CreateObject("Stand");
  Object* label = w.CreateObject("Label", stand);
  LookAtCam* look = label->AddComponent<LookAtCam>();
  look->target.Set(cam);
  auto frame = [&] { w.Tick(1.0f / 60); };

  frame();
  EXPECT_LT(Misalignment(*label, *cam), 1e-4f);
  cam->SetLocalRotation(Quaternion::Euler(50, -30, 0));
  frame();
  EXPECT_LT(Misalignment(*label, *cam), 1e-4f) << "the camera turned";
  stand->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  frame();
  EXPECT_LT(Misalignment(*label, *cam), 1e-4f) << "the parent turned";
  label->SetLocalRotation(Quaternion::Identity());
  frame();
  EXPECT_LT(Misalignment(*label, *cam), 1e-4f) << "the label was turned away";
  Quaternion settled = label->LocalRotation();
  frame();
  EXPECT_EQ(label->LocalRotation(), settled);
  cam->SetLocalPosition({3, 2, -4});  // following the player, without turning
  frame();
  EXPECT_EQ(label->LocalRotation(), settled);
  cam->SetLocalPosition({4, 2, -4});
  stand->SetLocalRotation(Quaternion::Euler(0, -45, 0));
  frame();
  EXPECT_LT(Misalignment(*label, *cam), 1e-4f) << "the parent turned while the camera moved";
}

}  // namespace
