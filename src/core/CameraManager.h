#pragma once
// Switches the camera between the shop view and the work view (harvesting), and two small
// helpers that keep objects aligned with the camera or with another object.
#include "core/Singleton.h"
#include "platform/Binding.h"

class VirtualCamera;
class CameraBrain;

class CameraManager : public Singleton<CameraManager> {
 public:
  static constexpr const char* kTypeName = "CameraManager";
  Ref<VirtualCamera> mainCam;
  Ref<VirtualCamera> greedCam;
  Ref<CameraBrain> mainCamera;

  void Initialize() {}
  void CafeView();
  void WorkView();
  void CamSmooth(float smooth);
  static void DeclareOperations(OperationTable<CameraManager>& ops) { ops.Add("CamSmooth", &CameraManager::CamSmooth); }
  bool InWorkView() const;

  void Read(FieldReader& r) override;
};

class LookAtCam : public ComponentOf<LookAtCam> {
 public:
  static constexpr const char* kTypeName = "LookAtCam";
  Ref<Object> target;
  bool atCamera = false;
  void OnCreate() override;
  void OnAfterFrame() override;
  void Read(FieldReader& r) override;

 private:
  // What the last turn was made from: while this object's pose has not changed since and the
  // target has not turned, the label already faces the camera; while the target has not turned,
  // the rotation to face it is the same.
  bool turned_ = false;
  MovedSince targetWatch_, selfWatch_;
  Quaternion lastTarget_, facing_;
};

class ObjectTransformCopy : public ComponentOf<ObjectTransformCopy> {
 public:
  static constexpr const char* kTypeName = "ObjectTransformCopy";
  bool x = false, y = false, z = false;
  float coord_x = 0, coord_y = 0, coord_z = 0;
  bool copyRotation = false;
  bool copyScale = false;
  Ref<Object> surfaceObject;
  void OnPhysicsStep() override;
  void Read(FieldReader& r) override;
};
