/*
 * Loads an item's settings, plays its scale shake and spawns its effect. CreateDropper wraps the
 * item in a new flyer, which the caller then launches with GrabResource.
 */
#include "characters/Loot.h"

#include "characters/LootBehaviour.h"
#include "core/GameManager.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Tween.h"
#include "platform/World.h"

void Loot::Read(FieldReader& r) {
  r.Get("myPicture", myPicture);
  r.GetCount("price", price);
  r.Get("lootDroper", lootDroper);
  r.GetEnum("myLootType", myLootType, LootTypeNames());
  r.Get("fx", fx);
}

void Loot::Tween() {
  Object* self = &GetObject();
  Tween::ShakeScale(self, 0.2f, {0.2f, -0.1f, 0.2f}, 1, 90, true).OnComplete([this] { BackToNormal(); });
}

// Runs when the shake completes, so no leftover stretch stays on the item.
void Loot::BackToNormal() { GetObject().SetLocalScale(Vector3::One()); }

LootBehaviour* Loot::CreateDropper() {
  if (!lootDroper) return nullptr;
  World& w = GetWorld();
  Object* self = &GetObject();
  Object* flyerObj = w.Instantiate(*lootDroper, GameManager::Instance()->SpawnParent(), self->Position(), self->Rotation());
  if (!flyerObj) return nullptr;
  auto* flyer = flyerObj->GetComponent<LootBehaviour>();
  if (!flyer) {
    w.Destroy(flyerObj);
    return nullptr;
  }
  flyer->SetPickup(false);
  // Reparenting takes the item out of the stack it rested in, so that stack's child count drops at
  // once, before the flight starts.
  self->SetParent(flyerObj, true);
  flyer->loot.Set(this);
  return flyer;
}

void Loot::SpawnFX() {
  if (!fx) return;
  World& w = GetWorld();
  Object* o = w.Instantiate(*fx, GameManager::Instance()->SpawnParent());
  if (o) o->SetPosition(GetObject().Position());
}
