/*
 * Patrol sends its object's NavAgent round a ring of points: OnStart aims at the first, then each
 * physics step measures the distance left and hands over the next point on arrival. VisitCounter
 * counts tagged objects entering its trigger and rewrites its label from the same count.
 * RegisterDemoComponents must run before a level naming either type is loaded.
 */
#include "app/Demo.h"

#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Widgets.h"

void Patrol::Read(FieldReader& r) { r.Get("points", points); }

void Patrol::OnStart() {
  if (auto* agent = GetObject().GetComponent<NavAgent>(); agent && !points.empty() && points[0])
    agent->SetDestination(points[0]->Position());
}

void Patrol::OnPhysicsStep() {
  auto* agent = GetObject().GetComponent<NavAgent>();
  if (!agent || points.empty()) return;
  Object* target = points[static_cast<size_t>(next) % points.size()].Get();
  if (!target) return;
  Vector3 d = target->Position() - GetObject().Position();
  // Height is dropped, so a point placed above or below the floor can still be reached.
  d.y = 0;
  if (d.Length() < 0.3f) {
    next = (next + 1) % static_cast<int>(points.size());
    if (Object* t = points[static_cast<size_t>(next)].Get()) agent->SetDestination(t->Position());
  }
}

void VisitCounter::Read(FieldReader& r) {
  r.Get("label", label);
  r.Get("prefix", prefix);
}

void VisitCounter::OnStart() {
  if (label) label->text = prefix + std::to_string(visits);
}

void VisitCounter::OnTriggerEnter(Collider* other) {
  if (other->GetObject().tag.empty()) return;
  ++visits;
  if (label) label->text = prefix + std::to_string(visits);
}

void RegisterDemoComponents() {
  ComponentRegistry::Register<Patrol>();
  ComponentRegistry::Register<VisitCounter>();
}
