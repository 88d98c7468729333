#include "ui/Timer.h"

#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Widgets.h"
#include "platform/World.h"

void TimerStruct::Read(FieldReader& r) {
  r.Get("icon", icon);
  r.Get("filler", filler);
}

void TimerStruct::OnCreate() {
  if (Canvas* c = GetObject().GetComponent<Canvas>()) c->worldCamera = GameManager::Instance()->cameraMain;
}

void Timer::Read(FieldReader& r) {
  r.Get("deadline", deadline);
  r.Get("timeIsAlive", timeIsAlive);
  r.Get("onStart", onStart);
  r.Get("isVisual", isVisual);
  r.Get("isReverse", isReverse);
  r.Get("tm", tm);
  r.Get("positionOfTimer", positionOfTimer);
  r.Get("clr", clr);
}

void Timer::OnStart() {
  if (isVisual && tm) {
    Object* at = positionOfTimer.Get() ? positionOfTimer.Get() : &GetObject();
    Object* copy = GetWorld().Instantiate(*tm, at, at->Position(), Quaternion::Identity());
    timer.Set(copy);
    if (TimerStruct* ts = copy->GetComponentInChildren<TimerStruct>(true)) {
      filler = ts->filler;
      iconLogic = ts->icon;
    }
    if (Image* f = filler.Get()) f->color = clr;
    copy->SetActive(false);
  }
  Rewind();
}

void Timer::OnEnable() {
  // The first enabling comes before the start, which rewinds on its own.
  if (Started()) Rewind();
}

void Timer::Rewind() {
  time = 0;
  if (onStart) {
    timeIsAlive = true;
    time = deadline;
  }
  pool = false;
}

float Timer::Fill() const {
  // A period of 0 or less has no fraction to show: the fill stands full rather than dividing
  // by zero.
  float f = deadline > 0 ? time / deadline : 1.0f;
  return isReverse ? 1 - f : f;
}

void Timer::OnAfterFrame() {
  Object* visual = timer.Get();
  if (!timeIsAlive) {
    if (isVisual && visual) visual->SetActive(false);
    return;
  }
  if (isVisual && visual) visual->SetActive(true);
  if (!(deadline > 0)) {
    // Raising the event every frame would flood its listeners: a timer without a period waits.
    if (!warnedPeriod_) Log::Warning("timer on " + GetObject().Path() + " has no period (deadline 0 or less)");
    warnedPeriod_ = true;
  } else if (deadline > time) {
    time += GetWorld().DeltaTime();
  } else {
    if (timerEvent.Count() > 0) timerEvent.Raise();
    time = 0;
  }
  if (isVisual)
    if (Image* f = filler.Get()) f->fillAmount = Fill();
}
