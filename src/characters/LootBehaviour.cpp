#include "characters/LootBehaviour.h"

#include "characters/Character.h"
#include "characters/Loot.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "core/HapticManager.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/World.h"

Loot* LootBehaviour::Item() {
  if (!loot && GetObject().ChildCount() > 0)
    if (Loot* l = GetObject().GetChild(0)->GetComponent<Loot>()) loot.Set(l);
  return loot.Get();
}

void LootBehaviour::OnStart() { Item(); }

void LootBehaviour::SetPickup(bool on) {
  if (auto* c = GetObject().GetComponent<SphereCollider>()) c->SetEnabled(on);
}

bool LootBehaviour::GrabResource(Packs* targ, int price) {
  // One flight at a time: a player and a worker reaching the same free item in one step must
  // not both take it.
  if (flying_ || !targ) return false;
  Loot* item = Item();
  bool money = item && item->myLootType == LootType::Money;
  if (!money && targ->CountFill() >= targ->max) {
    // Refused: the item stays (or becomes) a free pickup, so a full stack never turns goods into
    // litter that nobody can take.
    SetPickup(true);
    return false;
  }
  flying_ = true;
  toInventory.Set(targ);
  GetObject().SetParent(nullptr, true);
  SetPickup(false);
  if (item && !money) {
    kind_ = static_cast<int>(item->myLootType);
    ++targ->floatLoot[static_cast<size_t>(kind_)];
    reserved_ = true;
  }
  if (money) {
    onFlyMoney = true;
    if (price > 0 && item) item->price = price;
  }
  Tween::Jump(&GetObject(), targ->Anchor()->Position(), 3, 1, 0.25f).SetEase(Ease::Linear).OnComplete([this] {
    ReleaseLoot();
  });
  return true;
}

void LootBehaviour::ReleaseReservation(Packs* targ) {
  if (!reserved_ || !targ) return;
  int& f = targ->floatLoot[static_cast<size_t>(kind_)];
  if (f > 0) --f;
  reserved_ = false;
}

void LootBehaviour::ReleaseLoot() {
  if (HapticManager* h = HapticManager::Instance()) h->Vibrate(0.1f, HapticPreset::LightImpact);
  Packs* targ = toInventory.Get();
  Loot* item = loot.Get();
  if (item && item->GetObject().IsDestroying()) item = nullptr;
  bool money = item ? item->myLootType == LootType::Money : !reserved_;
  if (!targ) {
    // The stack went away during the flight: the flight ends without effect.
  } else if (forConstruct || forUpgrade) {
    forConstruct = forUpgrade = false;
    Object* owner = targ->GetObject().Parent();
    if (owner && item)
      for (auto& c : owner->Components())
        if (auto* p = dynamic_cast<PaymentTarget*>(c.get())) {
          p->ReceivePayment(item->price);
          break;
        }
  } else if (!money) {
    Object* anchor = targ->Anchor();
    GetObject().SetPosition(anchor->Position());
    GetObject().SetRotation(anchor->Rotation());
    if (item) {
      Object* io = &item->GetObject();
      io->SetParent(anchor, false);
      io->SetLocalRotation(Quaternion::Identity());
      io->SetLocalPosition(targ->PositionCalculation(targ->CountFill() - 1));
      item->Tween();
      item->SpawnFX();
      ++targ->countTypeFill[static_cast<size_t>(item->myLootType)];
    }
    // The reservation goes whether or not the item survived its flight.
    ReleaseReservation(targ);
    targ->InventoryRestack();
    targ->MaxIndicator();
  } else if (item) {
    // The note leaves its pile's count and joins the balance in one change of the store.
    Prefs::BeginGroup();
    GameManager::AddCash(item->price);
    if (Object* from = noteSource.Get())
      for (auto& c : from->Components())
        if (auto* s = dynamic_cast<NoteSource*>(c.get())) {
          s->NoteLanded(item->price);
          break;
        }
    Prefs::EndGroup();
    if (Player* pl = GameManager::Instance()->player.Get()) pl->CashIndicator(item->price);
  }
  ReleaseReservation(targ);
  flying_ = false;
  GetWorld().Destroy(&GetObject());
}

void LootBehaviour::OnTriggerEnter(Collider* other) {
  if (flying_) return;
  auto* c = GetObject().GetComponent<SphereCollider>();
  if (!c || !c->Enabled()) return;
  Object& o = other->GetObject();
  if (!o.CompareTag("Player") && !o.CompareTag("Worker")) return;
  Character* ch = o.GetComponentInParent<Character>();
  Loot* item = Item();
  if (!ch || !item) return;
  Packs* target = ch->PickupStack(item->myLootType);
  if (target) GrabResource(target, 0);
}
