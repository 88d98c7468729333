#include "stations/Conveyour.h"

#include <algorithm>

#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "staff/WorkerGather.h"
#include "staff/Workers.h"
#include "stations/Shelf.h"

void Conveyour::Read(FieldReader& r) {
  r.Get("loadPlace", loadPlace);
  r.Get("takePlace", takePlace);
  r.Get("loadInventory", loadInventory);
  r.Get("takeInventory", takeInventory);
  r.Get("deliverArea", deliverArea);
  r.Get("shelves", shelves);
  r.Get("loadPoint", loadPoint);
  r.Get("takePoint", takePoint);
  r.Get("endPoint", endPoint);
  r.Get("counter", counter);
  r.GetEnum("inType", inType, LootTypeNames());
  r.GetEnum("outType", outType, LootTypeNames());
  r.GetCount("max", max);
  r.Get("spawnPoint", spawnPoint);
  if (max < 1) r.Fail("max", "a conveyor needs at least 1 arrival per finished item");
}

void Conveyour::Initialize() {
  if (go) return;  // started once, however often its site completes
  go = true;
  if (loadPlace) loadSub_ = loadPlace->ColliderStay.Subscribe([this](Collider* c) { LoadArea(c); });
  if (takePlace) takeSub_ = takePlace->ColliderStay.Subscribe([this](Collider* c) { TakeArea(c); });
  current = 0;
  RefreshCounter();
  auto& list = GameManager::Instance()->conveyours;
  if (std::find(list.begin(), list.end(), &GetObject()) == list.end()) list.emplace_back(&GetObject());
}

void Conveyour::OnDestroy() {
  if (loadPlace && loadSub_) loadPlace->ColliderStay.Unsubscribe(loadSub_);
  if (takePlace && takeSub_) takePlace->ColliderStay.Unsubscribe(takeSub_);
}

void Conveyour::RefreshCounter() {
  if (counter) counter->text = std::to_string(current) + "/" + std::to_string(max);
}

void Conveyour::LoadArea(Collider* other) {
  Packs* in = loadInventory.Get();
  if (!in) return;
  Object& o = other->GetObject();
  if (o.CompareTag("Player")) {
    if (Player* p = o.GetComponentInParent<Player>()) in->InventoryExchange(p->iceBalls.Get(), in);
  } else if (o.CompareTag("Worker")) {
    // Delivery workers and harvesters alike unload here.
    if (Workers* w = o.GetComponentInParent<Workers>()) in->InventoryExchange(w->inventory.Get(), in);
  }
}

void Conveyour::TakeArea(Collider* other) {
  Packs* in = loadInventory.Get();
  if (!in) return;
  Object& o = other->GetObject();
  // The input stack paces the output zone too, so both zones share one rhythm.
  if (o.CompareTag("Player")) {
    if (Player* p = o.GetComponentInParent<Player>()) in->InventoryExchange(takeInventory.Get(), p->inventory.Get());
  } else if (o.CompareTag("Worker")) {
    // A harvester passing by takes nothing: finished goods are the delivery workers' to carry.
    Workers* w = o.GetComponentInParent<Workers>();
    if (w && !o.GetComponentInParent<WorkerGather>()) in->InventoryExchange(takeInventory.Get(), w->inventory.Get());
  }
}

void Conveyour::OnFrame() {
  Packs* in = loadInventory.Get();
  Object* end = endPoint.Get();
  if (!go || !in || !end) return;
  Object* item = nullptr;
  for (Object* c : in->Anchor()->Children())
    if (!c->IsDestroying() && c->GetComponent<Loot>()) {
      item = c;
      break;
    }
  if (!item) return;
  tmp.Set(item);
  // What rides the belt no longer rests in the input stack: the per-kind counts say so at once.
  // It is still the station's, though, until it has been made into something: the input stack
  // keeps it in its stored counts.
  size_t kind = static_cast<size_t>(item->GetComponent<Loot>()->myLootType);
  int& count = in->countTypeFill[kind];
  if (count > 0) --count;
  ++in->onBelt[kind];
  Ref<Object> rider(item);
  Tween::Move(item, end->Position(), kRideSeconds).SetEase(Ease::Linear).OnComplete([this, rider, kind] {
    ++arrived_[kind];
    OnReach(rider.Get());
  });
  // Off the input pile at once, so the next item starts in the next frame.
  item->SetParent(end, true);
  in->InventoryRestack();
  in->MaxIndicator();
}

void Conveyour::OnReach(Object* item) {
  ++current;
  RefreshCounter();
  if (current >= max) {
    CompleteBuild();
    current = 0;
    RefreshCounter();
    // The arrivals are made into the finished item now, which is the output stack's from here.
    if (Packs* in = loadInventory.Get())
      for (size_t k = 0; k < arrived_.size(); ++k) in->onBelt[k] = std::max(0, in->onBelt[k] - arrived_[k]);
    arrived_.fill(0);
  }
  // The item whose ride ended, not whichever lies first under the end point: two rides can end
  // in one frame, and a destroyed item stays there until the frame is over.
  if (item) GetWorld().Destroy(item);
}

void Conveyour::CompleteBuild() {
  GameManager* gm = GameManager::Instance();
  size_t kind = static_cast<size_t>(outType);
  if (kind >= gm->ResourcesCurr.size() || !gm->ResourcesCurr[kind]) return;
  Object* at = spawnPoint ? spawnPoint.Get() : &GetObject();
  Object* made = GetWorld().Instantiate(*gm->ResourcesCurr[kind], gm->SpawnParent(), at->Position(), at->Rotation());
  Loot* loot = made ? made->GetComponent<Loot>() : nullptr;
  if (!loot) return;
  // A full output stack refuses the jump: the item then lies at the spawn point as a pickup.
  if (LootBehaviour* flyer = loot->CreateDropper()) flyer->GrabResource(takeInventory.Get(), 0);
}
