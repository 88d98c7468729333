#pragma once
// The collider components (box, sphere, capsule) and the Rigidbody; the physics world they take
// part in is in PhysicsWorld.h.
//
// Taking part. A collider takes part while it is enabled on an active object that is not marked
// for destruction: it joins in OnEnable and leaves in OnDisable / OnDestroy. A Rigidbody likewise.
#include <cstdint>

#include "platform/Geometry.h"
#include "platform/Math.h"
#include "platform/Object.h"

class PhysicsWorld;

// Creation order of a collider: its object's serial, then its place among the object's components.
struct ColliderOrder {
  uint64_t serial = 0;
  uint32_t index = 0;
  auto operator<=>(const ColliderOrder&) const = default;
};

// Base of the three collider shapes. Its enabled flag is the component's.
class Collider : public Component {
 public:
  // Fields change through the setters, which tell the physics world which colliders to look at
  // again; setting the very same value changes nothing.
  bool IsTrigger() const { return isTrigger_; }
  void SetTrigger(bool trigger) { SetField(isTrigger_, trigger); }
  // Offset of the shape from the object's origin, in the object's local space.
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& center) { SetField(center_, center); }

  ~Collider() override;
  // The shape where the object stands now.
  WorldShape GetWorldShape() const;
  // Enabled on an active object, so seen by contacts and queries.
  bool TakingPart() const { return physics_ != nullptr; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 protected:
  Collider() = default;
  virtual WorldShape MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const = 0;
  // Every field besides the centre that MakeShape reads: while these and the transforms up the
  // parents are unchanged, the physics world keeps the shape it placed before.
  virtual Vector3 ShapeFields() const = 0;
  // Sets a field; a change is reported, so that the physics world looks at this collider again
  // in its next build.
  template <class T>
  void SetField(T& field, const T& value) {
    if (SameBits(field, value)) return;
    field = value;
    FieldChanged();
  }
  void FieldChanged();

  bool isTrigger_ = false;
  Vector3 center_;

 private:
  friend class PhysicsWorld;
  PhysicsWorld* physics_ = nullptr;  // set while taking part
  ColliderOrder order_;
  // Where the physics world keeps it, as of its last build of everything.
  uint32_t slot_ = 0;
  uint32_t entry_ = 0;
  bool inGrid_ = false;  // entry_ holds it
};

class BoxCollider : public ComponentOf<BoxCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "BoxCollider";
  const Vector3& Size() const { return size_; }
  void SetSize(const Vector3& size) { SetField(size_, size); }
  void Read(FieldReader& r) override;

 protected:
  WorldShape MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const override;
  Vector3 ShapeFields() const override;

 private:
  Vector3 size_ = Vector3::One();
};

class SphereCollider : public ComponentOf<SphereCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "SphereCollider";
  float Radius() const { return radius_; }
  void SetRadius(float radius) { SetField(radius_, radius); }
  void Read(FieldReader& r) override;

 protected:
  WorldShape MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const override;
  Vector3 ShapeFields() const override;

 private:
  float radius_ = 0.5f;
};

// Upright along the object's local y; `height` is end to end, caps included.
class CapsuleCollider : public ComponentOf<CapsuleCollider, Collider> {
 public:
  static constexpr const char* kTypeName = "CapsuleCollider";
  float Radius() const { return radius_; }
  void SetRadius(float radius) { SetField(radius_, radius); }
  float Height() const { return height_; }
  void SetHeight(float height) { SetField(height_, height); }
  void Read(FieldReader& r) override;

 protected:
  WorldShape MakeShape(Vector3 worldCenter, Quaternion rotation, Vector3 lossyScale) const override;
  Vector3 ShapeFields() const override;

 private:
  float radius_ = 0.5f;
  float height_ = 2;
};

// A body moved by its velocity in every physics step. It makes the colliders of its object and of
// the objects below it a moving thing (see the top of this file).
class Rigidbody : public ComponentOf<Rigidbody> {
 public:
  static constexpr const char* kTypeName = "Rigidbody";
  static constexpr float kGravity = 9.81f;  // units per second squared, downwards
  Vector3 velocity;
  bool isKinematic = false;  // moved by the game only; not by velocity, not pushed out of walls
  bool useGravity = false;

  ~Rigidbody() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  friend class PhysicsWorld;
  PhysicsWorld* physics_ = nullptr;
};

// Makes BoxCollider, SphereCollider, CapsuleCollider and Rigidbody known to the level loader.
void RegisterPhysicsComponents();
