#pragma once
// The demo scene's two small behaviours (levels/demo): an agent that walks a round of points,
// and a trigger volume that counts its visitors on a label.
#include <string>
#include <vector>

#include "platform/Object.h"

class NavAgent;
class Text;

class Patrol : public ComponentOf<Patrol> {
 public:
  static constexpr const char* kTypeName = "Patrol";
  std::vector<Ref<Object>> points;
  int next = 0;
  void OnStart() override;
  void OnPhysicsStep() override;
  void Read(FieldReader& r) override;
};

class VisitCounter : public ComponentOf<VisitCounter> {
 public:
  static constexpr const char* kTypeName = "VisitCounter";
  Ref<Text> label;
  std::string prefix = "Visits: ";
  int visits = 0;
  void OnTriggerEnter(Collider* other) override;
  void OnStart() override;
  void Read(FieldReader& r) override;
};

void RegisterDemoComponents();
