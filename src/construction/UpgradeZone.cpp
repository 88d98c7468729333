#include "construction/UpgradeZone.h"

#include "characters/Character.h"
#include "characters/Packs.h"
#include "core/GameManager.h"
#include "core/HapticManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "progression/SequenceStep.h"
#include "services/AnalyticsManager.h"
#include "staff/WorkerCounter.h"
#include "staff/WorkerGather.h"
#include "stations/LootWindow.h"
#include "ui/CanvasManager.h"

void UpgradeZone::Read(FieldReader& r) {
  // A zone is a template filled in where it is placed, so each field is checked as it comes.
  if (r.Has("idName")) {
    r.Get("idName", idName);
    if (idName.empty()) r.Fail("idName", "a zone's idName is not empty");
    // Its paid amount is stored the way a site's is, so the names of both share one space.
    r.UniqueName("idName", idName, "places");
  }
  r.Get("areaVisual", areaVisual);
  CostConfig::ReadRef(r, "_cost", _cost);
  r.GetEnum("upgradeType", upgradeType, {"UpgradePeeler", "UpgradeCounter"});
  // The worker must be of the kind the zone upgrades: a harvester's stack or a cashier's bonus.
  if (upgradeType == UpgradeType::UpgradePeeler)
    r.Get("worker", gatherer_);
  else
    r.Get("worker", cashier_);
  r.Get("fx", fx);
  r.Get("money", money);
  r.Get("momentum", momentum);
  r.Get("inv", inv);
  r.Get("lootVisual", lootVisual);
}

std::string UpgradeZone::UpgradeKey() const { return LevelKey("Upgrade" + idName); }
std::string UpgradeZone::MoneyKey() const { return LevelKey(idName + "Money"); }

void UpgradeZone::Initialize() {
  if (go) return;  // once a level start
  if (idName.empty()) {
    // Its level and its paid cash would be stored under no name of its own.
    Log::Error(GetObject().Path() + ": an upgrade zone needs an idName; it takes no cash");
    return;
  }
  if (gatherer_) worker.Set(gatherer_.Get());
  if (cashier_) worker.Set(cashier_.Get());
  go = true;
  Refresh();
  LoadUpgrade();
  LoadCost();
  FillingVisual();
}

void UpgradeZone::Apply(int levels) {
  if (levels <= 0) return;
  if (WorkerGather* g = gatherer_.Get(); g && g->inventory) g->inventory->max += kPeelerStep * levels;
  if (WorkerCounter* c = cashier_.Get()) c->multiplyer += kCounterStep * levels;
}

void UpgradeZone::LoadUpgrade() {
  std::string key = UpgradeKey();
  if (!Prefs::HasKey(key)) return;
  int stored = Prefs::GetInt(key);
  // A level past the list reads as every listed level bought; below 0 as none.
  currentLevel = _cost.Clamp(stored);
  if (currentLevel != stored) Log::Warning(key + " = " + std::to_string(stored) + " read as " + std::to_string(currentLevel));
  Apply(currentLevel);
}

void UpgradeZone::LoadCost() {
  std::string key = MoneyKey();
  if (Prefs::HasKey(key)) money = std::max(0, Prefs::GetInt(key));
  // A run that ended between the last payment and the upgrade upgrades now.
  if (!Maxed() && money >= Price()) Upgrade();
}

void UpgradeZone::SaveUpgrade() { Prefs::SetInt(UpgradeKey(), currentLevel); }

void UpgradeZone::SaveCost() {
  // What is still in the air counts too: a run killed now must not lose it.
  Prefs::SetInt(MoneyKey(), Taken());
}

void UpgradeZone::FillingVisual() {
  LootWindow* w = lootVisual.Get();
  if (!w) return;
  if (Maxed()) {
    w->RefreshVisual(0, 0);
    if (w->invvis) w->invvis->text = "MAX";
    return;
  }
  int price = Price();
  w->RefreshVisual(std::max(0, price - money), price);
}

void UpgradeZone::ReceivePayment(int amount) {
  money += amount;
  floatLoot[0] -= amount;
  if (floatLoot[0] < 0) floatLoot[0] = 0;
}

void UpgradeZone::OnEnable() {
  if (!go) return;
  canUpgrade = false;
  canDeliver = false;
  waitTillExit = true;
  FillingVisual();
  StartSequence(Refill());
}

Sequence UpgradeZone::Refill() {
  co_await NextFrame();
  FillingVisual();
  co_await NextFrame();
  FillingVisual();
}

Sequence UpgradeZone::OpenAfterEntering() {
  co_await Wait(1.0f);
  waitTillExit = false;
}

void UpgradeZone::OnTriggerEnter(Collider* other) {
  if (!go || !other->GetObject().CompareTag("Player")) return;
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.3f, 0.2f);
  StartSequence(OpenAfterEntering());
}

void UpgradeZone::OnTriggerStay(Collider* other) {
  if (!go || waitTillExit || !other->GetObject().CompareTag("Player")) return;
  timeTrigger = momentum ? 0 : timeTrigger - GetWorld().DeltaTime();
  Character* ch = other->GetObject().GetComponentInParent<Character>();
  if (ch && !ch->isMoving)
    timeTrigger = 0;
  else if (timeTrigger > 0)
    return;
  canUpgrade = true;
  canDeliver = true;
}

void UpgradeZone::OnTriggerExit(Collider* other) {
  if (!go || !other->GetObject().CompareTag("Player")) return;
  SaveCost();
  Prefs::Save();
  timeTrigger = 1;
  canDeliver = false;
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.0f, 0.2f);
  waitTillExit = false;
}

void UpgradeZone::OnPhysicsStep() {
  if (!go || Maxed()) return;
  if (canUpgrade) {
    if (delay > 0) {
      delay -= GetWorld().DeltaTime();
    } else {
      delay = 0.1f;
      int needed = Price() - money - floatLoot[0];
      if (canDeliver && inv && needed >= 1) {
        // The cash leaving the balance and the zone's claim on it are one change in the store.
        Prefs::BeginGroup();
        floatLoot[0] += inv->Consume(inv.Get(), needed, false);
        SaveCost();
        Prefs::EndGroup();
      }
      CanvasManager::Instance()->CashRefresh(GameManager::Cash());
      FillingVisual();
    }
  }
  // The whole price must have arrived, not only the window look full; a free level is paid.
  bool windowFull = !lootVisual || lootVisual->opened;
  if (windowFull && money >= Price()) Upgrade();
}

void UpgradeZone::Upgrade() {
  if (Maxed()) return;
  int price = std::max(0, Price());
  Apply(1);
  if (HapticManager* h = HapticManager::Instance()) h->Vibrate(0.1f, HapticPreset::MediumImpact);
  if (currentLevel == 0)
    if (SequenceStep* step = GetObject().GetComponent<SequenceStep>(); step && step->onAwake) step->Activate();
  ++currentLevel;
  // What paid beyond this level's price (nothing, in play) stays for the next one.
  money = std::max(0, money - price);
  // The new level and the paid amount that goes with it are one change: a run killed now
  // neither upgrades again at the next start nor loses what was paid.
  Prefs::BeginGroup();
  SaveUpgrade();
  SaveCost();
  Prefs::EndGroup();
  AnalyticsManager::CustomEvent("place_Upgrade", {{"name", idName}, {"level", GameManager::Instance()->GameLoop}}, false);
  Prefs::Save();
  canUpgrade = false;
  canDeliver = false;
  if (LootWindow* w = lootVisual.Get()) {
    w->opened = false;
    w->SetFiller();
  }
  FillingVisual();
  waitTillExit = true;
  if (fx) GetWorld().Instantiate(*fx, GameManager::Instance()->SpawnParent(), GetObject().Position(), GetObject().Rotation());
}
