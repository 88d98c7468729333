/*
 * Takes payments from the head of a client line. Initialize starts the cash pile and the line, and
 * OnFrame does nothing until the line reports canWork. The amount is settled first, then paid into
 * the pile and shown on the client, and only then is the line restacked.
 */
#include "stations/Counter.h"

#include "customers/Client.h"
#include "customers/ClientManager.h"
#include "platform/Level.h"
#include "platform/World.h"
#include "staff/WorkerCounter.h"
#include "stations/CashPoints.h"
#include "stations/WorkArea.h"

void Counter::Read(FieldReader& r) {
  r.Get("workArea", workArea);
  r.Get("cashPoint", cashPoint);
  r.Get("clientManager", clientManager);
  r.Get("AngryClient", AngryClient);
  r.GetCount("income", income);
  r.Get("worker", worker);
}

void Counter::Initialize() {
  if (go) return;  // started once, however often its site completes
  go = true;
  if (cashPoint) cashPoint->Initialize();
  if (clientManager) clientManager->Initialize();
}

void Counter::ShowAngry(bool shown) {
  if (AngryClient) AngryClient->SetActive(shown);
}

void Counter::OnFrame() {
  ClientManager* line = clientManager.Get();
  if (!go || !line || !line->canWork) return;
  Client* front = line->Front();
  bool staffed = workArea && workArea->IsInside();
  if (staffed && front && front->arrive && front->currentState == ClientState::WaitToPay) {
    Object* place = front->GetObject().Parent();
    bool atPaySpot = place && place->name == "1" && front->CheckDistance(place);
    // Runs down only while an arrived client waits to pay at a staffed counter. The early return
    // also leaves the angry sign as it was.
    if (cooldown > 0) {
      cooldown -= GetWorld().DeltaTime();
      return;
    }
    cooldown = kCooldown;
    if (atPaySpot) {
      // The client's multiplier covers the base income alone: 6 * 2 with a cashier's bonus of 3
      // pays 15, not 18.
      inc = income * front->multiplyerIncome;
      // The cashier's bonus counts only once it has been bought and stands at the counter.
      if (WorkerCounter* cashier = worker.Get(); cashier && cashier->Present()) inc += cashier->multiplyer;
      if (cashPoint) cashPoint->CashIncome(inc);
      front->CashIndicator(inc);
      line->LineRestack();
    } else {
      line->SetClientsPoint();
    }
    ShowAngry(false);
  } else if (front) {
    // With nobody in front, the sign keeps its last state.
    ShowAngry(front->currentState == ClientState::Angry);
  }
}
