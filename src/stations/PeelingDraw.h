#pragma once
// The harvesting tool. Shown only while its carrier works a harvest field: every frame it looks
// straight down from its ray point and presses the field's surface there; each freshly pressed
// surface point adds `peelPercent` to the bar, and a full bar turns into `maxCount` raw items that
// jump into the carrier's raw-goods stack. Glass fields set `crasher`: the tool then pays a small
// portion every tenth of the bar and its roller stands still.
//
// The roller shows the bar by turning: "_Percent" is the fraction of a full turn, read back by
// RollPercent().
#include <vector>

#include "platform/Object.h"

class Packs;
class PeelRing;
class Shape;
struct Template;

class PeelingDraw : public ComponentOf<PeelingDraw> {
 public:
  static constexpr const char* kTypeName = "PeelingDraw";
  static constexpr float kRayLength = 500;
  static constexpr float kGlassPortion = 0.1f;

  Ref<Object> rayPoint;
  float peelPercent = 0.001f;
  int maxCount = 1;
  // The tool's three chip effects; a field gives them its colour.
  Ref<Shape> p1, p2, p3;
  Ref<Object> roll;  // harvested items appear 0.75 above it
  const Template* iceCream = nullptr;
  std::vector<Ref<PeelRing>> ring;
  Ref<Packs> iceBallsPacks;
  bool crasher = false;
  int indPeeler = 0;
  float percent = 0;
  Ref<Object> roller;  // the roller; its first two shapes are its body and its outline
  Ref<Shape> mat;
  Ref<Shape> matParticles;
  Ref<Shape> matOutline;
  float force = 0;
  float peelRadius = 1;

  float Percent() const { return percent; }
  void Percent(float v);
  void EnableMat();
  // Pays out items for a bar filled to `perc`; the number of items sent.
  int SpawnIceCream(float perc);
  void UpdateRollPos(float perc);
  float RollPercent() const { return rollPercent_; }
  // The ring of the current field (null when `indPeeler` names none).
  PeelRing* ActiveRing() const;

  void OnCreate() override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  float rollPercent_ = 0;
  bool rollerRestSet_ = false;
  Quaternion rollerRest_;
};
