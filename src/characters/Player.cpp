/*
 * Turns the joystick into the body's velocity each physics step and switches the character between
 * three modes: free, carrying and tool work. OnCreate restores the saved upgrades before OnStart
 * looks up the body, camera and stick that movement needs. From then on OnPhysicsStep runs the
 * cash label, picks the mode from what the stacks hold, and only then moves. The flags b
 * (carrying) and work (tool mode) are shared by the mode methods and decide which switch may
 * happen next.
 */
#include "characters/Player.h"

#include <algorithm>
#include <cmath>

#include "characters/FloatingJoystick.h"
#include "characters/Packs.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "platform/CameraRig.h"
#include "platform/CarvedTerrain.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "stations/PeelingDraw.h"
#include "ui/CanvasManager.h"
#include "ui/GodMode.h"

void Player::Read(FieldReader& r) {
  ReadCharacter(r);
  r.Get("inventory", inventory);
  r.Get("iceBalls", iceBalls);
  r.Get("trashes", trashes);
  r.Get("cashIncome", cashIncome);
  r.Get("peeler", peeler);
  r.Get("peelerPoint", peelerPoint);
  r.Get("cutter", cutter);
  r.Get("peelerId", peelerId);
}

void Player::OnCreate() {
  Initialize();
  // Save writes all four keys together, so this one key stands for the group; without it the
  // level's own values stay.
  if (Prefs::HasKey("P_Speed")) {
    // Upgrades only raise the factor from 1, a tenth at a time; a wrong type keeps what stands.
    extraSpeed = Prefs::GetFloat("P_Speed", extraSpeed, 1.0f, 100.0f);
    if (inventory) inventory->max = Prefs::GetInt("P_inventoryCap", inventory->max, 0, Limits::kCount);
    if (iceBalls) iceBalls->max = Prefs::GetInt("P_iceBallsCap", iceBalls->max, 0, Limits::kCount);
    // ShowTool acts on the child at peelerId, so the current tool must be hidden before the index
    // changes, or two tools would show.
    ShowTool(false);
    peelerId = Prefs::GetInt("P_shovel", peelerId);
    // A stored tool level past the tools this level holds (or below the first) takes the
    // nearest one that exists.
    int tools = peelerPoint ? peelerPoint->ChildCount() : 0;
    // With three tools a stored 5 becomes 2; with none the upper bound is held at 0, which keeps
    // the clamp range valid.
    peelerId = std::clamp(peelerId, 0, std::max(0, tools - 1));
    ShowTool(true);
    if (Object* tool = peelerPoint ? peelerPoint->GetChild(peelerId) : nullptr)
      if (auto* d = tool->GetComponent<PeelingDraw>()) peeler.Set(d);
  }
  // This replaces only the base speed; extraSpeed and speedBoost still multiply it in Move.
  if (GodMode* g = GodMode::instance(); g && g->isGodModeActive) speed = 4;
}

void Player::OnStart() {
  PeacefullMode();
  _camera = GameManager::Instance()->cameraMain;
  rb.Set(GetObject().GetComponent<Rigidbody>());
  joystick = CanvasManager::Instance()->joystick;
}

void Player::ShowTool(bool shown) {
  Object* point = peelerPoint.Get();
  if (!point) return;
  if (Object* tool = point->GetChild(peelerId)) tool->SetActive(shown);
}

// May return null when the chosen stack is not set.
Packs* Player::PickupStack(LootType kind) {
  bool raw = kind == LootType::Wood || kind == LootType::Plank || kind == LootType::Glass;
  return raw ? iceBalls.Get() : inventory.Get();
}

void Player::Save() {
  Prefs::SetFloat("P_Speed", extraSpeed);
  Prefs::SetInt("P_inventoryCap", inventory ? inventory->max : 0);
  Prefs::SetInt("P_iceBallsCap", iceBalls ? iceBalls->max : 0);
  Prefs::SetInt("P_shovel", peelerId);
}

// The back gains twice as much as the hands: a count of 2 adds 2 and 4. Nothing is stored until
// Save runs.
void Player::ChangeCapacity(int count) {
  if (inventory) inventory->max += count;
  if (iceBalls) iceBalls->max += 2 * count;
}

// The argument is ignored: each call goes up one tool, and at the last one nothing changes.
void Player::ChangeShovel(int) {
  if (!peelerPoint || peelerId + 1 >= peelerPoint->ChildCount()) return;
  ShowTool(false);
  ++peelerId;
  ShowTool(true);
  if (Object* tool = peelerPoint->GetChild(peelerId))
    if (auto* d = tool->GetComponent<PeelingDraw>()) peeler.Set(d);
}

// Each payment restarts the one-second wait and adds to the running sum, so 5 and then 10 show as
// 15$. Clearing labelClosing_ also makes a closing tween already under way leave the label open.
void Player::CashIndicator(int inc) {
  delayIndicator = 1.0f;
  labelClosing_ = false;
  if (!cashIncome) return;
  Object* label = &cashIncome->GetObject();
  label->SetActive(true);
  Tween::Scale(label, 1.2f, 0.2f);
  ci += inc;
  cashIncome->text = std::to_string(ci) + "$";
}

void Player::CloseCashLabel() {
  if (!cashIncome) {
    ci = 0;
    return;
  }
  // Keeps OnPhysicsStep from starting the closing again on every step while the tween runs. The
  // sum is reset only when the tween ends, so a payment arriving during it still adds to the old
  // total.
  labelClosing_ = true;
  Object* label = &cashIncome->GetObject();
  Tween::Scale(label, 0.1f, 0.2f).OnComplete([this, label] {
    if (!labelClosing_) return;  // a new note arrived meanwhile
    label->SetActive(false);
    ci = 0;
    cashIncome->text = "";
    Tween::Scale(label, 1.0f, 0.2f);
  });
}

void Player::PayOutBar(PeelingDraw& tool) {
  // An empty bar pays nothing (this runs every step the player walks free).
  if (tool.percent > 0) tool.SpawnIceCream(tool.percent);
  tool.Percent(0);
}

// Runs on every physics step while the player is empty-handed and not working, so whatever is
// added here must bear repeating.
void Player::PeacefullMode() {
  SetAnimationSet(freeMove);
  if (PeelingDraw* tool = peeler.Get()) PayOutBar(*tool);
  ShowTool(false);
  // The clipper may sit on the player's own object: switching the component off hides nothing else.
  if (CircleClipper* c = cutter.Get()) c->SetEnabled(false);
  CameraManager::Instance()->CafeView();
  b = false;
  work = false;
}

void Player::CombatMode() {
  SetAnimationSet(carryMove);
  ShowTool(true);
  if (CircleClipper* c = cutter.Get()) {
    if (PeelingDraw* tool = peeler.Get()) c->diameter = tool->peelRadius;
    c->SetEnabled(true);
  }
  if (inventory) inventory->ClearPack();
  if (trashes) trashes->ClearPack();
  CameraManager::Instance()->WorkView();
  b = false;
  // Without this flag the next step with empty hands would fall back to free mode.
  work = true;
}

void Player::CarryMode() {
  SetAnimationSet(itemMove);
  b = true;
}

void Player::OnPhysicsStep() {
  float dt = GetWorld().DeltaTime();
  if (ci > 0 && !labelClosing_) {
    if (delayIndicator > 0) delayIndicator -= dt;
    if (delayIndicator <= 0) CloseCashLabel();
  }
  auto holds = [](const Ref<Packs>& stack) {
    Packs* p = stack.Get();
    return p && p->CountFill() > 0;
  };
  // Raw goods on the back do not count as carrying, so they can pile up without ending tool mode
  // until that stack is full.
  bool carrying = holds(inventory) || holds(trashes);
  if (carrying) {
    if (!b) CarryMode();
  } else if (!work) {
    PeacefullMode();
  }
  if (Packs* back = iceBalls.Get(); back && back->Full() && work) PeacefullMode();
  Rigidbody* body = rb.Get();
  if (body) body->isKinematic = false;
  FloatingJoystick* js = joystick.Get();
  Camera* cam = _camera.Get();
  if (js && cam) Move(body, js, cam);
}

void Player::MoveCh() { Move(rb.Get(), joystick.Get(), _camera.Get()); }

void Player::Move(Rigidbody* body, FloatingJoystick* js, Camera* cam) {
  if (!body || !js || !cam) return;
  float dt = GetWorld().DeltaTime();
  float s = speed * extraSpeed * speedBoost;
  float ix = js->Horizontal(), iy = js->Vertical();
  // The ground axes of the view; the camera turns only while it changes views.
  Quaternion view = cam->GetObject().Rotation();
  if (!viewKept_ || !SameBits(view, viewRotation_)) {
    Vector3 right = view * Vector3::Right();
    viewBack_ = Vector3{-right.x, 0, -right.z};
    // Dropping the height keeps walking level under a tilted camera. A right axis of (1, 0, 0)
    // gives a forward axis of (0, 0, 1).
    viewRight_ = Vector3{right.x, 0, right.z}.Normalized();
    viewForward_ = Cross(viewRight_, Vector3::Up());  // along the ground, away from the viewer
    viewRotation_ = view;
    viewKept_ = true;
  }
  _camForward = viewBack_;
  Vector3 flatRight = viewRight_, forward = viewForward_;
  // Dividing by the length leaves only the direction, so a light push walks as fast as a full one:
  // (0.3, 0.4) has length 0.5 and still yields speed s.
  float len = std::sqrt(ix * ix + iy * iy);
  if (len > 0.00001f)
    moveV = (flatRight * ix + forward * iy) * (s / len);
  else
    moveV = {};
  Object& self = GetObject();
  // A zero vector has no direction to face, so the last rotation is kept.
  if (moveV.SqrLength() > 0)
    self.SetRotation(RotateTowards(self.Rotation(), Quaternion::LookRotation(moveV), s * kRad2Deg));
  // Each axis is tested alone: a stick at (0.05, 0.05) turns the character but does not walk it.
  if (std::fabs(ix) > 0.1f || std::fabs(iy) > 0.1f) {
    Vector3 v = body->velocity;
    // The vertical speed is carried over so that walking does not cancel a fall.
    Vector3 goal{moveV.x, v.y, moveV.z};
    // At a step of 0.02 s this closes 0.24 of the gap to the goal; the clamp stops a long step
    // from overshooting.
    body->velocity = Lerp(v, goal, Clamp01(12 * dt));
    MoveState(true);
    m = true;
  } else {
    body->velocity = {};
    MoveState(false);
    // m still tells whether the previous step walked, so the bar is paid out once on stopping, not
    // on every idle step.
    if (m)
      if (PeelingDraw* tool = peeler.Get()) PayOutBar(*tool);
    m = false;
  }
}

void Player::StartMove() {
  if (joystick) joystick->GetObject().SetActive(true);
}

// The stick stays active, so holding it sets the velocity again on the next physics step.
void Player::StopCh() {
  if (Rigidbody* body = rb.Get()) body->velocity = {};
}
