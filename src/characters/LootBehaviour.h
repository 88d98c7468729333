#pragma once
// The flyer around a moving item. It reserves a place in the target stack, jumps to it and, on
// landing, joins the stack (goods), credits the balance (cash) or pays into a site. Items lying
// free in a level are flyers too: a character walking into one picks it up.
#include "platform/Object.h"
#include "platform/Tween.h"

class Loot;
class Packs;
class Collider;

class LootBehaviour : public ComponentOf<LootBehaviour> {
 public:
  static constexpr const char* kTypeName = "LootBehaviour";

  Ref<Loot> loot;
  Ref<Packs> toInventory;
  bool forConstruct = false;
  bool forUpgrade = false;
  bool onFlyMoney = false;
  // The object whose NoteSource counts this note until it lands (a cash pile), if any.
  Ref<Object> noteSource;

  // Starts the flight to `targ`; false when it was refused (a full stack, or already flying).
  bool GrabResource(Packs* targ, int price);
  void ReleaseLoot();
  bool Flying() const { return flying_; }
  // The pickup trigger on or off.
  void SetPickup(bool on);
  // The item carried: set by CreateDropper, or the flyer's first child for one placed in a level.
  Loot* Item();

  void OnStart() override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void ReleaseReservation(Packs* targ);
  bool flying_ = false;
  bool reserved_ = false;
  int kind_ = 0;
};
