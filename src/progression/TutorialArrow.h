#pragma once
// A tutorial arrow: marks the place the player should walk to next. Over the mark a bobbing arrow
// and a ring on the floor; on screen a short tip and, while the mark is off screen, an arrow at
// the screen's edge pointing from the player towards it; the first time it shows, the camera
// flies over to the mark for a moment.
//
// Hiding the arrow completes its step: the first time, "Arrow_Tutorial_" + idName is stored and
// "tutorial" reported, once for the life of the saved game. Only a hiding that the player's play
// caused counts: a level that is unloaded, or a program that closes, hides every arrow on its way
// out, and none of that is a step done.
//
// What hides it: the level (the unlock sequence or the tutorial's step list), its own trigger
// volume when `isTriggered` is set, or what it waits for: a kind of item arriving in a stack, a
// cash pile filling or being emptied, or the site it is tied to being bought. An arrow tied to a
// site shows only while the player can afford the rest of the price.
#include <string>

#include "characters/LootType.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class BuyPlace;
class Camera;
class CashPoints;
class Collider;
class Image;
class Packs;
class Player;
class Text;

class TutorialArrow : public ComponentOf<TutorialArrow> {
 public:
  static constexpr const char* kTypeName = "TutorialArrow";

  std::string text;
  std::string idName;
  Ref<BuyPlace> place;
  Ref<Text> tipText;
  Ref<Object> arrowTransform;
  Ref<Object> camBlock;
  Ref<Image> uiBack;
  Ref<Image> uiArrow;
  float time = 2;
  bool waitCash = false;
  Ref<Camera> cam;
  bool isTriggered = false;
  bool oneTime = true;
  Ref<Player> player;
  Ref<Object> target;
  bool onQuit = false;

  // What the step waits for besides a trigger or its site: at least `doneCount` items of
  // `doneLoot` in `doneStack`, or cash on `donePile` (with `donePileEmpty`: the pile emptied).
  Ref<Packs> doneStack;
  LootType doneLoot = LootType::Money;
  int doneCount = 1;
  Ref<CashPoints> donePile;
  bool donePileEmpty = false;

  void VisualEnable(bool f);
  void KeepKeys();
  // The stored key of this arrow's step.
  std::string Key() const { return "Arrow_Tutorial_" + idName; }
  // The site gate lets the arrow show this frame (always true for an arrow without a site).
  bool Affordable() const;
  // What the step waits for has happened.
  bool Done() const;
  // The camera trip is on: the camera is at the mark.
  bool Touring() const { return touring_; }

  void OnEnable() override;
  void OnStart() override;
  void OnFrame() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnTriggerEnter(Collider* other) override;
  void Read(FieldReader& r) override;

  // The screen-edge arrow for a player at P and a mark at T (canvas pixels) on a screen of
  // `screen` size with an arrow of `arrow` size: whether it shows, where (the point on the border
  // where the line from P to T leaves the screen) and its direction in degrees.
  struct EdgePoint {
    bool shown = false;
    Vector2 at;
    float degrees = 0;
  };
  static EdgePoint EdgeArrow(Vector2 p, Vector2 t, Vector2 screen, Vector2 arrow);

 private:
  Sequence CamLook();
  Sequence HideText();
  void EndTour();
  void ShowTip();
  void PointFromEdge();
  bool visualsShown_ = true;
  bool touring_ = false;
  float blendBefore_ = -1;
};
