/*
 * Moves goods through two trigger volumes: LoadArea passes them from a player or worker into the
 * stock, and TakeArea from the stock to a waiting client. Initialize subscribes both handlers and
 * enters the shelf in the game manager's list, and OnDestroy takes the subscriptions back. The
 * const queries read the stock and the standing points and change neither.
 */
#include "stations/Shelf.h"

#include <algorithm>

#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Widgets.h"
#include "staff/Workers.h"
#include "stations/CashPoints.h"

void Shelf::Read(FieldReader& r) {
  r.Get("loadPlace", loadPlace);
  r.Get("takePlace", takePlace);
  r.Get("counter", counter);
  r.Get("inventory", inventory);
  r.GetEnum("storeType", storeType, LootTypeNames());
  r.Get("cash", cash);
  r.GetCount("shelfIncome", shelfIncome);
  r.Get("pointToCome", pointToCome);
  r.Get("deliverArea", deliverArea);
}

void Shelf::Initialize() {
  if (builded) return;  // started once, however often its site completes
  if (loadPlace) loadSub_ = loadPlace->ColliderStay.Subscribe([this](Collider* c) { LoadArea(c); });
  if (takePlace) takeSub_ = takePlace->ColliderStay.Subscribe([this](Collider* c) { TakeArea(c); });
  if (cash) cash->Initialize();
  builded = true;
  auto& list = GameManager::Instance()->shelves;
  // The list may already hold this object, and a second entry would make it count twice for
  // whoever walks the list.
  if (std::find(list.begin(), list.end(), &GetObject()) == list.end()) list.emplace_back(&GetObject());
}

void Shelf::OnDestroy() {
  // The handlers capture `this`, so they must be gone before the shelf is. An id of 0 means that
  // Initialize made no subscription.
  if (loadPlace && loadSub_) loadPlace->ColliderStay.Unsubscribe(loadSub_);
  if (takePlace && takeSub_) takePlace->ColliderStay.Unsubscribe(takeSub_);
}

// Finds the first free point but does not reserve it: the same point comes back until something
// becomes its child.
Object* Shelf::FindOrder() const {
  if (!pointToCome) return nullptr;
  for (Object* p : pointToCome->Children())
    if (p->ChildCount() == 0) return p;
  return nullptr;
}

int Shelf::FreePoints() const {
  if (!pointToCome) return 0;
  int n = 0;
  for (Object* p : pointToCome->Children())
    if (p->ChildCount() == 0) ++n;
  return n;
}

bool Shelf::CheckEmpty() const {
  const Packs* stock = inventory.Get();
  // A shelf without a stock reads as empty here and as not full in CheckFull.
  return !stock || stock->CountFill() <= 0;
}

bool Shelf::CheckFull() const {
  const Packs* stock = inventory.Get();
  return stock && stock->Full();
}

void Shelf::LoadArea(Collider* other) {
  Packs* stock = inventory.Get();
  if (!stock) return;
  Object& o = other->GetObject();
  if (o.CompareTag("Player")) {
    if (Player* p = o.GetComponentInParent<Player>()) stock->InventoryExchange(p->inventory.Get(), stock);
    RefreshCounter();
  } else if (o.CompareTag("Worker")) {
    if (Workers* w = o.GetComponentInParent<Workers>()) stock->InventoryExchange(w->inventory.Get(), stock);
    RefreshCounter();
  }
}

void Shelf::TakeArea(Collider* other) {
  Packs* stock = inventory.Get();
  if (!stock) return;
  Object& o = other->GetObject();
  if (!o.CompareTag("Client")) return;
  Client* client = o.GetComponentInParent<Client>();
  if (!client || !client->isWaitShelfItem()) return;
  // The tip depends on the exchange reporting success, so a step in which nothing is handed over
  // pays nothing.
  if (stock->InventoryExchange(stock, client->inventory.Get())) GiveTips();
  RefreshCounter();
}

void Shelf::RefreshCounter() {
  // The label was drawn for eight places; it says /8 whatever the stock holds.
  Text* label = counter.Get();
  Packs* stock = inventory.Get();
  if (!label || !stock) return;
  label->SetNumber(stock->CountFill(), "/8");
}

void Shelf::GiveTips() {
  if (cash) cash->CashIncome(shelfIncome);
}
