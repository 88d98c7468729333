#pragma once
// A floor marker that knows whether the player or a worker stands on it; the counter serves
// only while its cashier's spot is taken.
#include "platform/Math.h"
#include "platform/Object.h"

class Collider;
class Shape;

class WorkArea : public ComponentOf<WorkArea> {
 public:
  static constexpr const char* kTypeName = "WorkArea";

  Ref<Shape> sprite;
  Ref<Object> employeePosition;
  Color white{1, 1, 1};
  Color green{0.3f, 0.85f, 0.35f};
  Ref<Object> fxArea;
  bool inside = false;

  bool IsInside() const { return inside; }

  void OnEnable() override;
  void OnDisable() override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;

 private:
  static bool Counts(const Object& o) { return o.CompareTag("Player") || o.CompareTag("Worker"); }
};
