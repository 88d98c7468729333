#pragma once
// A pointer probe on a camera: while the primary pointer is held, the surface under it is pressed
// and a ring marker is left where it was pressed.
#include "platform/CameraRig.h"
#include "platform/Object.h"
#include "platform/Physics.h"

struct Template;

class Cam : public ComponentOf<Cam> {
 public:
  static constexpr const char* kTypeName = "Cam";
  static constexpr float kRayLength = 1000;

  ViewRay ray;
  RaycastHit hit;
  Ref<Camera> cam;
  const Template* ring = nullptr;

  void OnCreate() override;
  void OnPhysicsStep() override;
  void Read(FieldReader& r) override;
};
