/*
 * Times how long someone on the watched layers stays within a radius of 1 and, when the time is
 * up, sends the client back to waiting to pay. OnFrame does the counting from a sphere query; the
 * trigger callbacks restart the count when the player enters or leaves. Once isEnd is set, it does
 * not count again.
 */
#include "customers/AngryClien.h"

#include "customers/Client.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"

void AngryClien::Read(FieldReader& r) {
  r.Get("_parent", _parent);
  r.Get("FillContainer", FillContainer);
  r.Get("AngryText", AngryText);
  r.Get("fillImage", fillImage);
  r.Get("_Layer", _Layer);
}

void AngryClien::ResetBar() {
  timer = 0;
  if (fillImage) fillImage->fillAmount = 0;
  if (FillContainer) FillContainer->SetActive(false);
}

void AngryClien::OnFrame() {
  World& w = GetWorld();
  bool someone = !w.Physics().OverlapSphere(GetObject().Position(), 1, static_cast<uint32_t>(_Layer)).empty();
  if (!someone || isEnd) {
    if (timer != 0) ResetBar();
    return;
  }
  // Tested before the frame's time is added: at 0.5 s a frame, six frames fill the bar and the
  // seventh calms the client.
  if (timer < kCalmSeconds) {
    timer += w.DeltaTime();
    if (FillContainer && !FillContainer->ActiveSelf()) FillContainer->SetActive(true);
    if (fillImage) fillImage->fillAmount = timer / kCalmSeconds;
    return;
  }
  isEnd = true;
  if (FillContainer) FillContainer->SetActive(false);
  if (AngryText) AngryText->SetActive(false);
  if (Client* c = _parent.Get()) {
    // The client may still be walking to the line; its own WaitToPay step then marks the arrival.
    c->currentState = ClientState::WaitToPay;
    c->SetActiveAngry(false);
  }
  if (!Prefs::HasKey("DeliveryTutor")) {
    // The delivery guy's first order is reset here once boosters are in the game.
    Prefs::SetInt("AngryClien", 1);
  }
}

void AngryClien::OnTriggerEnter(Collider* other) {
  if (!other->GetObject().CompareTag("Player")) return;
  isEntered = true;
  ResetBar();
}

void AngryClien::OnTriggerExit(Collider* other) {
  if (!other->GetObject().CompareTag("Player")) return;
  isEntered = false;
  ResetBar();
}
