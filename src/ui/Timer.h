#pragma once
// A repeating countdown: every `deadline` seconds it raises `timerEvent`, and a radial timer
// copied from `tm` shows how far the period has run.
#include "platform/Event.h"
#include "platform/Math.h"
#include "platform/Object.h"

class Image;
struct Template;

// The canvas of a timer shown in the level: it is seen through the level's main camera.
class TimerStruct : public ComponentOf<TimerStruct> {
 public:
  static constexpr const char* kTypeName = "TimerStruct";
  Ref<Image> icon;
  Ref<Image> filler;
  void OnCreate() override;
  void Read(FieldReader& r) override;
};

class Timer : public ComponentOf<Timer> {
 public:
  static constexpr const char* kTypeName = "Timer";

  float deadline = 100;
  float time = 0;
  bool timeIsAlive = false;
  bool onStart = false;
  bool isVisual = true;
  bool isReverse = false;
  const Template* tm = nullptr;
  Ref<Object> positionOfTimer;
  Ref<Object> timer;
  Ref<Image> iconLogic;
  Ref<Image> filler;
  Color clr;
  Event<> timerEvent;
  bool pool = false;

  void OnStart() override;
  void OnEnable() override;
  void OnAfterFrame() override;
  void Read(FieldReader& r) override;
  // The fraction the fill shows now.
  float Fill() const;

 private:
  void Rewind();
  bool warnedPeriod_ = false;
};
