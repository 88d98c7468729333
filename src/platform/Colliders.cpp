/*
 * Joins colliders and bodies to the physics world and turns collider fields into world-space
 * shapes. Enabling registers a component; disabling, destroying or deleting it takes it out while
 * physics_ is set. For a shape, the base class works out the object's world pose and hands it to
 * the subclass's MakeShape, while a setter that changes a field reports through FieldChanged.
 */
#include "platform/Colliders.h"

#include <cmath>

#include "platform/Level.h"
#include "platform/PhysicsWorld.h"
#include "platform/World.h"

// ---- components --------------------------------------------------------------------------------

Collider::~Collider() {
  if (physics_) physics_->Forget(this);
}

// WorldPose carries the local centre into world space, so MakeShape gets a finished position and
// applies rotation and scale to the extents only.
WorldShape Collider::GetWorldShape() const {
  Vector3 worldCenter, scale;
  Quaternion rotation;
  GetObject().WorldPose(center_, &worldCenter, &rotation, &scale);
  return MakeShape(worldCenter, rotation, scale);
}

void Collider::OnEnable() { GetWorld().Physics().AddCollider(this); }
void Collider::OnDisable() {
  if (physics_) physics_->RemoveCollider(this);
}
void Collider::OnDestroy() {
  if (physics_) physics_->RemoveCollider(this);
}

// Fields are read while the object is built, before any collider of it takes part.
void Collider::Read(FieldReader& r) {
  r.Get("isTrigger", isTrigger_);
  r.Get("center", center_);
}

// With physics_ null there is nothing to notify: fields set before joining are simply kept.
void Collider::FieldChanged() {
  if (physics_) physics_->Touch(object());
}

// Box takes half extents. Abs keeps them positive under mirroring: size 2 at scale -3 gives 3.
WorldShape BoxCollider::MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const {
  return WorldShape::Box(worldCenter, rotation, Abs(Scale(size_, lossyScale)) * 0.5f);
}

Vector3 BoxCollider::ShapeFields() const { return size_; }

void BoxCollider::Read(FieldReader& r) {
  Collider::Read(r);
  r.Get("size", size_);
}

WorldShape SphereCollider::MakeShape(Vector3 worldCenter, Quaternion, Vector3 lossyScale) const {
  // A sphere stays round under uneven scale by taking the largest axis: radius 0.5 at scale (1,
  // -3, 2) becomes 1.5.
  return WorldShape::Sphere(worldCenter, std::fabs(radius_) * MaxAbs(lossyScale));
}

Vector3 SphereCollider::ShapeFields() const { return {radius_, 0, 0}; }

void SphereCollider::Read(FieldReader& r) {
  Collider::Read(r);
  r.Get("radius", radius_);
}

WorldShape CapsuleCollider::MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const {
  float r = std::fabs(radius_) * std::max(std::fabs(lossyScale.x), std::fabs(lossyScale.z));
  float h = std::fabs(height_ * lossyScale.y);
  // Distance from the middle to each cap's centre. Radius 0.5 and height 2 unscaled give 0.5; a
  // height below twice the radius gives 0, which leaves a sphere.
  float half = std::max(0.0f, 0.5f * h - r);
  Vector3 up = (rotation.Normalized() * Vector3::Up()).Normalized();
  return WorldShape::Capsule(worldCenter - up * half, worldCenter + up * half, r);
}

// Must list both fields MakeShape reads, or a changed one could leave an old shape in use.
Vector3 CapsuleCollider::ShapeFields() const { return {radius_, height_, 0}; }

void CapsuleCollider::Read(FieldReader& r) {
  Collider::Read(r);
  r.Get("radius", radius_);
  r.Get("height", height_);
}

Rigidbody::~Rigidbody() {
  if (physics_) physics_->RemoveBody(this);
}

void Rigidbody::OnEnable() { GetWorld().Physics().AddBody(this); }
void Rigidbody::OnDisable() {
  if (physics_) physics_->RemoveBody(this);
}
void Rigidbody::OnDestroy() {
  if (physics_) physics_->RemoveBody(this);
}

void Rigidbody::Read(FieldReader& r) {
  r.Get("velocity", velocity);
  r.Get("isKinematic", isKinematic);
  r.Get("useGravity", useGravity);
}

void RegisterPhysicsComponents() {
  ComponentRegistry::Register<BoxCollider>();
  ComponentRegistry::Register<SphereCollider>();
  ComponentRegistry::Register<CapsuleCollider>();
  ComponentRegistry::Register<Rigidbody>();
}
