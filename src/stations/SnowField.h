#pragma once
// A harvest field: a patch of ground where raw goods are gathered. Walking onto it hands the
// field's settings (what it yields, its colours, glass mode) to the carrier's harvesting tool and
// switches the carrier into tool mode; walking off switches back, lets the pressed surface rise
// and renews the carved terrain layer. Starting the field adds its kind to what customers order.
//
// Only the player and hired harvesters (a worker with a harvesting tool) work a field; any other
// worker walking across it changes nothing. The field keeps its own handle on the terrain copy it
// made last, and at every renewal it points every carrier still on the field at the new copy.
#include <vector>

#include "characters/LootType.h"
#include "platform/Math.h"
#include "stations/Building.h"

class CarvedTerrain;
class CircleClipper;
class Collider;
class DefMesh;
class HarvestCarrier;
class PeelingDraw;
class Player;
class Shape;
class Shelf;
struct Template;

class SnowField : public ComponentOf<SnowField, Building> {
 public:
  static constexpr const char* kTypeName = "SnowField";
  static constexpr float kRenewDelay = 0.5f;   // after the last report of an occupant
  static constexpr float kFxLifetime = 1.0f;   // a renewal effect plays once and goes

  int indPeeler = 0;
  Ref<Shape> mat;  // its colour goes to the tool's roller
  const Template* fx = nullptr;
  const Template* terrain = nullptr;
  Ref<Object> forTerrain;
  Ref<DefMesh> plane;
  const Template* iceCream = nullptr;
  LootType clientLoot = LootType::Wood;
  Ref<Player> player;
  Ref<Object> startPoint, finishPoint;
  Color particleCol;
  bool forGlass = false;
  bool forWood = false, forPlanks = false;
  float delay = 0;
  std::vector<Ref<Shelf>> shelves;
  bool inthisSnow = false;
  Ref<Component> tmpWorker;  // the harvester that entered last
  bool spawn = false;

  void Initialize() override;
  bool Initialized() const { return initialized_; }
  void RespawnTerra();
  void EnableCollider(bool b);
  Vector2 PlayerPosition() const;
  // The terrain copy carriers carve now (null before the first renewal, or without a template).
  CarvedTerrain* CurrentTerrain() const;
  // Hired harvesters standing on the field now.
  int WorkersOnField() const;

  void OnTriggerEnter(Collider* other) override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  // The harvester behind a collider tagged "Worker", if it carries a tool; `owner` is its component.
  static HarvestCarrier* HarvesterOf(Object& o, Component** owner);
  void PrepareTool(PeelingDraw* tool, int ringIndex);
  void PointCutter(CircleClipper* cutter);
  void ReleaseCutter(CircleClipper* cutter);
  void StartRise();

  Ref<CarvedTerrain> current_;
  std::vector<Ref<Component>> workers_;
  bool initialized_ = false;
};
