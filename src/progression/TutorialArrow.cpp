#include "progression/TutorialArrow.h"

#include <algorithm>
#include <cmath>

#include "characters/Packs.h"
#include "characters/Player.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "progression/TutorialSystem.h"
#include "services/AnalyticsManager.h"
#include "stations/CashPoints.h"

namespace {
constexpr float kBobHeight = 1.3f;  // world height the arrow dips to and rises back from
constexpr float kTipSeconds = 4;
constexpr float kTripDelay = 1;
constexpr float kTripBlend = 1;
}  // namespace

void TutorialArrow::Read(FieldReader& r) {
  r.Get("text", text);
  r.Get("idName", idName);
  r.Get("place", place);
  r.Get("tipText", tipText);
  r.Get("arrowTransform", arrowTransform);
  r.Get("camBlock", camBlock);
  r.Get("uiBack", uiBack);
  r.Get("uiArrow", uiArrow);
  r.Get("time", time);
  r.Get("isTriggered", isTriggered);
  r.Get("doneStack", doneStack);
  r.GetEnum("doneLoot", doneLoot, LootTypeNames());
  r.Get("doneCount", doneCount);
  r.Get("donePile", donePile);
  r.Get("donePileEmpty", donePileEmpty);
  // The key is global and made of the name: a nameless arrow would share its key with every
  // other one. (The template leaves the name to each arrow placed from it.)
  if (r.Has("idName") && idName.empty()) r.Fail("idName", "an arrow needs a name");
  if (doneCount < 1 || doneCount > 1000000) r.Fail("doneCount", "expected 1 to 1000000 items");
}

void TutorialArrow::OnEnable() {
  ShowTip();
  if (oneTime && !waitCash) {
    if (time > 0) StartSequence(CamLook());
    oneTime = false;
  }
  StartSequence(HideText());
}

void TutorialArrow::OnStart() {
  if (place) waitCash = true;
  if (arrowTransform)
    Tween::MoveY(arrowTransform.Get(), kBobHeight, 1).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
  GameManager* gm = GameManager::Instance();
  player = gm->player;
  target.Set(&GetObject());
  cam = gm->cameraMain;
}

void TutorialArrow::ShowTip() {
  if (!tipText) return;
  tipText->text = text;
  Object& label = tipText->GetObject();
  label.SetActive(true);
  GetWorld().Tweening().Kill(&label);
  label.SetLocalScale(Vector3::One());
  Tween::Scale(&label, 1.2f, 1).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
}

Sequence TutorialArrow::HideText() {
  co_await Wait(kTipSeconds);
  if (tipText) tipText->GetObject().SetActive(false);
}

Sequence TutorialArrow::CamLook() {
  co_await Wait(kTripDelay);
  if (CameraManager::Exists()) CameraManager::Instance()->CamSmooth(kTripBlend);
  touring_ = true;
  if (camBlock) camBlock->SetActive(true);
  if (uiBack) uiBack->GetObject().SetActive(true);
  co_await Wait(time);
  EndTour();
}

void TutorialArrow::EndTour() {
  // Also when the arrow goes in the middle of the trip: the camera must not stay at the mark.
  if (!touring_) return;
  touring_ = false;
  if (camBlock) camBlock->SetActive(false);
  if (uiBack) uiBack->GetObject().SetActive(false);
}

bool TutorialArrow::Affordable() const {
  if (!place) return true;
  const ConstructionSite* site = place->buyArea.Get();
  // A site the level has not opened yet, or one already bought, is nothing to walk to.
  if (!site || !site->GetObject().ActiveInHierarchy() || place->Bought()) return false;
  if (player && player->busy) return false;
  return GameManager::Cash() > site->cost - site->money;
}

bool TutorialArrow::Done() const {
  if (place && place->Bought()) return true;
  if (doneStack && doneStack->countTypeFill[static_cast<size_t>(doneLoot)] >= doneCount) return true;
  if (donePile) {
    // A pile the level has put away (the starter cash once the counter stands) is as good as
    // emptied: there is nothing left there to walk to.
    if (donePileEmpty) return donePile->CashAmmount() <= 0 || !donePile->GetObject().ActiveInHierarchy();
    return donePile->CashAmmount() >= 1;
  }
  return false;
}

void TutorialArrow::OnFrame() {
  if (Done()) {
    GetObject().SetActive(false);
    return;
  }
  if (waitCash) {
    if (!Affordable()) {
      VisualEnable(false);
      // Nothing to point at either while the world arrow is away.
      if (uiArrow) uiArrow->GetObject().SetActive(false);
      return;
    }
    VisualEnable(true);
  }
  PointFromEdge();
}

void TutorialArrow::VisualEnable(bool f) {
  Object& o = GetObject();
  if (o.ChildCount() > 0) o.GetChild(0)->SetActive(f);
  if (o.ChildCount() > 2) o.GetChild(2)->SetActive(f);
  if (f && oneTime) {
    if (time > 0) StartSequence(CamLook());
    oneTime = false;
  }
  // The tip belongs to the arrow the player sees: it goes with the visuals, and a site arrow
  // that opens once the cash is there tells its tip then.
  if (f != visualsShown_) {
    visualsShown_ = f;
    if (f) {
      ShowTip();
      StartSequence(HideText());
    } else if (tipText) {
      tipText->GetObject().SetActive(false);
    }
  }
}

TutorialArrow::EdgePoint TutorialArrow::EdgeArrow(Vector2 p, Vector2 t, Vector2 screen, Vector2 arrow) {
  float half = arrow.x / 2, halfH = arrow.y / 2;
  float loX = half, hiX = std::max(loX, screen.x - arrow.x);
  float loY = halfH, hiY = std::max(loY, screen.y - arrow.y);
  float dx = t.x - p.x, dy = t.y - p.y;
  Vector2 at;
  if (std::fabs(dx) < 1e-4f) {
    // Straight above or below the player: the line is upright, so the border point is right
    // over or under the mark.
    at = {std::clamp(t.x, loX, hiX), std::clamp(t.y, loY, hiY)};
  } else {
    float k = dy / dx, e = p.y - p.x * k;
    at.x = std::clamp(t.x, loX, hiX);
    at.y = e + k * at.x;
    if (at.y < loY || at.y > hiY) {
      at.y = std::clamp(at.y, loY, hiY);
      if (std::fabs(k) > 1e-6f) at.x = (at.y - e) / k;
    }
  }
  EdgePoint out;
  out.at = at;
  out.shown = (t - at).Length() > half;
  out.degrees = std::atan2(dy, dx) * 57.29578f;
  return out;
}

void TutorialArrow::PointFromEdge() {
  if (!uiArrow || !cam || !player) return;
  Object& edge = uiArrow->GetObject();
  const Canvas* canvas = Widgets::CanvasOf(edge);
  Vector2 screen = canvas ? canvas->referenceSize : kCanvasReferenceSize;
  Vector3 p = cam->WorldToScreen(player->GetObject().Position());
  Vector3 t = cam->WorldToScreen(GetObject().Position());
  if (t.z <= 0) {
    // Behind the camera the projection turns over: point away from the mirrored spot instead.
    t.x = 2 * p.x - t.x;
    t.y = 2 * p.y - t.y;
  }
  Widget* w = edge.GetComponent<Widget>();
  Vector2 size = w ? w->sizeDelta : Vector2{100, 100};
  EdgePoint e = EdgeArrow({p.x * screen.x, p.y * screen.y}, {t.x * screen.x, t.y * screen.y}, screen, size);
  edge.SetActive(e.shown);
  if (!e.shown) return;
  if (w) {
    w->anchorMin = w->anchorMax = {0, 0};
    w->anchoredPosition = e.at;
  }
  // The arrow picture points up; the direction is measured from the screen's x axis.
  edge.SetLocalRotation(Quaternion::Euler(0, 0, e.degrees - 90));
}

void TutorialArrow::OnTriggerEnter(Collider*) {
  if (isTriggered) GetObject().SetActive(false);
}

void TutorialArrow::KeepKeys() { Prefs::SetString(Key(), idName); }

void TutorialArrow::OnDisable() {
  EndTour();
  // A level on its way out (travel, or the program closing) hides everything it has; none of
  // that is something the player did.
  if (GetObject().IsDestroying()) onQuit = true;
  if (onQuit) return;
  if (TutorialSystem::Exists() && TutorialSystem::Instance()->ClearingStage()) return;
  if (!Prefs::HasKey(Key())) {
    KeepKeys();
    AnalyticsManager::CustomEvent("tutorial", {{"step_name", idName}}, false);
    Log::Info("tutorial: step " + idName + " done");
  }
  if (TutorialSystem::Exists()) TutorialSystem::Instance()->ArrowDone(this);
}

void TutorialArrow::OnDestroy() { EndTour(); }
