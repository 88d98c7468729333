/*
 * Listens to a trigger area and, while the player stands in it, moves the topmost item from the
 * hand stack to this object, destroying it on landing.
 */
#include "characters/Trasher.h"

#include "characters/Loot.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/ColliderTrigger.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Tween.h"
#include "platform/World.h"

void Trasher::Read(FieldReader& r) { r.Get("trash", trash); }

void Trasher::OnCreate() {
  // The callback captures this object, so the subscription is kept for OnDestroy to cancel.
  if (trash) subscription_ = trash->ColliderStay.Subscribe([this](Collider* c) { LoadArea(c); });
}

void Trasher::OnDestroy() {
  if (trash) trash->ColliderStay.Unsubscribe(subscription_);
}

void Trasher::LoadArea(Collider* other) {
  if (!other->GetObject().CompareTag("Player")) return;
  Player* player = other->GetObject().GetComponentInParent<Player>();
  if (!player || !player->inventory) return;
  Packs* hand = player->inventory.Get();
  Object* anchor = hand->Anchor();
  // The top of the pile; items already on their way to the bin are no longer children.
  Object* top = nullptr;
  for (int i = anchor->ChildCount() - 1; i >= 0; --i)
    if (!anchor->GetChild(i)->IsDestroying()) {
      top = anchor->GetChild(i);
      break;
    }
  if (!top) return;
  Loot* loot = top->GetComponent<Loot>();
  if (loot) {
    // The count drops at take-off, not on landing, and never below zero.
    int& n = hand->countTypeFill[static_cast<size_t>(loot->myLootType)];
    if (n > 0) --n;
  }
  // Reparenting before the jump stops the next call from picking this item again.
  top->SetParent(&GetObject(), true);
  World* w = &GetWorld();
  Tween::Jump(top, GetObject().Position(), 3, 1, 0.25f).SetEase(Ease::Linear).OnComplete([w, top] { w->Destroy(top); });
}
