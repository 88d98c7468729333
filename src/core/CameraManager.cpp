#include "core/CameraManager.h"

#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/Level.h"

void CameraManager::Read(FieldReader& r) {
  r.Get("mainCam", mainCam);
  r.Get("greedCam", greedCam);
  r.Get("mainCamera", mainCamera);
}

void CameraManager::CafeView() {
  if (mainCamera) mainCamera->SetDefaultBlend(0.5f);
  if (mainCam) mainCam->GetObject().SetActive(true);
  if (greedCam) greedCam->GetObject().SetActive(false);
}

void CameraManager::WorkView() {
  if (mainCamera) mainCamera->SetDefaultBlend(0.5f);
  if (mainCam) mainCam->GetObject().SetActive(true);
  if (greedCam) greedCam->GetObject().SetActive(true);
}

void CameraManager::CamSmooth(float smooth) {
  if (mainCamera) mainCamera->SetDefaultBlend(smooth);
}

bool CameraManager::InWorkView() const { return greedCam && greedCam->GetObject().ActiveInHierarchy(); }

void LookAtCam::Read(FieldReader& r) {
  r.Get("target", target);
  r.Get("atCamera", atCamera);
}

void LookAtCam::OnCreate() {
  if (atCamera)
    if (Camera* c = GameManager::Instance()->cameraMain.Get()) target.Set(&c->GetObject());
}

void LookAtCam::OnAfterFrame() {
  Object* t = target.Get();
  if (!t) return;
  Object& self = GetObject();
  const bool selfStill = !selfWatch_.Moved(self);
  if (selfStill && !targetWatch_.Moved(*t)) return;
  Quaternion r = t->Rotation();
  const bool sameFacing = turned_ && r == lastTarget_;
  if (!sameFacing) {
    // Looking from here towards here plus the target's backward direction.
    facing_ = Quaternion::LookRotation(r * -Vector3::Forward(), r * Vector3::Up());
    lastTarget_ = r;
  }
  // A target that moved without turning (the camera following the player) is faced already by a
  // label that nothing has moved since it last turned.
  if (!sameFacing || !selfStill) self.SetRotation(facing_);
  turned_ = true;
  targetWatch_.Look(*t);  // after the turn: turning this object moves the target if it hangs below
  selfWatch_.Look(self);
}

void ObjectTransformCopy::Read(FieldReader& r) {
  r.Get("x", x);
  r.Get("y", y);
  r.Get("z", z);
  r.Get("copyRotation", copyRotation);
  r.Get("copyScale", copyScale);
  r.Get("surfaceObject", surfaceObject);
}

void ObjectTransformCopy::OnPhysicsStep() {
  Object& self = GetObject();
  Vector3 p = self.Position();
  coord_x = p.x;
  coord_y = p.y;
  coord_z = p.z;
  Object* s = surfaceObject.Get();
  if (!s) return;
  Vector3 sp = s->Position();
  if (x) coord_x = sp.x;
  if (y) coord_y = sp.y;
  if (z) coord_z = sp.z;
  if (copyRotation) self.SetRotation(s->Rotation());
  if (copyScale) self.SetLocalScale(s->LocalScale());
  self.SetPosition({coord_x, coord_y, coord_z});
}
