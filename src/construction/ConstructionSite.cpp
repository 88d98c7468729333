#include "construction/ConstructionSite.h"

#include "characters/Character.h"
#include "characters/Packs.h"
#include "construction/BuyPlace.h"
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
#include "services/AdsController.h"
#include "stations/LootWindow.h"
#include "ui/CanvasManager.h"

void ConstructionSite::Read(FieldReader& r) {
  r.Get("areaVisual", areaVisual);
  r.GetCount("cost", cost);
  r.GetCount("money", money);
  r.Get("forTutorial", forTutorial);
  r.Get("momentum", momentum);
  r.Get("inv", inv);
  r.Get("lootVisual", lootVisual);
  r.Get("fx", fx);
  r.Get("buttonYes", buttonYes);
  r.Get("buttonNo", buttonNo);
  r.Get("canvasUI", canvasUI);
  r.Get("moneyBuy", moneyBuy);
  r.Get("rewardBuy", rewardBuy);
  r.Get("timeTrigger", timeTrigger);
}

namespace {
std::string MoneyKey(const ConstructionSite& s) {
  return LevelKey((s.construction ? s.construction->idName : s.GetObject().name) + "Money");
}
}  // namespace

void SiteOffer::Read(FieldReader& r) {
  r.Get("canvasUI", canvasUI);
  r.Get("buttonYes", buttonYes);
  r.Get("buttonNo", buttonNo);
  r.Get("rewardBuy", rewardBuy);
}

void ConstructionSite::Initialize() {
  if (SiteOffer* offer = GetObject().GetComponentInChildren<SiteOffer>(true)) {
    if (!canvasUI) canvasUI = offer->canvasUI;
    if (!buttonYes) buttonYes = offer->buttonYes;
    if (!buttonNo) buttonNo = offer->buttonNo;
    if (!rewardBuy) rewardBuy = offer->rewardBuy;
  }
  // The price window makes way for the offer's badge.
  if (!moneyBuy && lootVisual) moneyBuy.Set(&lootVisual->GetObject());
  if (buttonNo) {
    buttonNo->RemoveAllListeners();
    buttonNo->AddListener([this] { RewardState(false); });
  }
  if (buttonYes) {
    buttonYes->RemoveAllListeners();
    buttonYes->AddListener([this] { ShowAdReward(); });
  }
  if (lootVisual) lootVisual->mycost = cost;
  Refresh();
  LoadCost();
  FillingVisual();
  go = true;
}

void ConstructionSite::Refresh() { floatLoot.fill(0); }

void ConstructionSite::LoadCost() {
  std::string key = MoneyKey(*this);
  // Nothing pays less than nothing or more than the place's price (a sold place's site keeps the
  // price its template gives it, the place's own is the one that was paid).
  money = Prefs::GetInt(key, money, 0, construction ? construction->cost : cost);
  // A bought or open place is already standing; only an unsold place completes here, when a run
  // ended between its last payment and its completion.
  bool unsold = construction && !construction->sold;
  if (unsold && money >= cost) ConstructInProgress(true);
}

void ConstructionSite::SaveCost() {
  // Everything that has left the balance for this site counts, also what is still in the air:
  // a run killed now must not lose it.
  Prefs::SetInt(MoneyKey(*this), Taken());
}

void ConstructionSite::FillingVisual() {
  if (lootVisual) lootVisual->RefreshVisual(cost - money, cost);
}

void ConstructionSite::ReceivePayment(int amount) {
  money += amount;
  floatLoot[0] -= amount;
  if (floatLoot[0] < 0) floatLoot[0] = 0;
}

void ConstructionSite::OnEnable() {
  // The free-build offer needs its dialog: a player who walks onto an offering site can only go
  // on paying by answering it, so a site without one never offers.
  if (go && !forTutorial && canvasUI && buttonNo) showAd = StartSequence(ShowAdOffer(GetWorld().RandomRange(45, 75)));
}

void ConstructionSite::OnTriggerEnter(Collider* other) {
  // Until the level's start-up has set the site up, it takes no one's cash and saves nothing (a
  // save now would land under a key with no place behind it).
  if (!go || !other->GetObject().CompareTag("Player")) return;
  if (showAd) {
    StopSequence(showAd);
    showAd = 0;
  }
  if (rewardState) {
    StopAllSequences();
    if (canvasUI) {
      canvasUI->SetActive(true);
      if (Object* panel = canvasUI->GetChild(0)) Tween::PunchScale(panel, {0.1f, 0.1f, 0.1f}, 0.25f, 10, 1);
    }
    return;
  }
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.3f, 0.2f);
  Log::Info("PlayerEnter");
}

void ConstructionSite::OnTriggerStay(Collider* other) {
  if (!go || rewardState || !other->GetObject().CompareTag("Player")) return;
  timeTrigger = momentum ? 0 : timeTrigger - GetWorld().DeltaTime();
  if (!other->GetObject().GetComponentInParent<Character>()) return;
  if (timeTrigger <= 0) {
    canConstruct = true;
    canDeliver = true;
  }
}

void ConstructionSite::OnTriggerExit(Collider* other) {
  if (!go || rewardState || !other->GetObject().CompareTag("Player")) return;
  SaveCost();
  Prefs::Save();
  canDeliver = false;
  timeTrigger = 0.7f;
  if (areaVisual) Tween::Scale(areaVisual.Get(), 1.0f, 0.2f);
}

void ConstructionSite::OnPhysicsStep() {
  if (!go || open) return;
  if (canConstruct) {
    if (delay > 0) {
      delay -= GetWorld().DeltaTime();
    } else {
      delay = 0.1f;
      if (canDeliver && inv) {
        int needed = cost - money - floatLoot[0];
        if (needed >= 1) {
          // The cash leaving the balance and the site's claim on it are one change in the store.
          Prefs::BeginGroup();
          floatLoot[0] += inv->Consume(inv.Get(), needed, true);
          SaveCost();
          Prefs::EndGroup();
        }
      }
      CanvasManager::Instance()->CashRefresh(GameManager::Cash());
      FillingVisual();
    }
  }
  // The whole price must have arrived, not only the window look full.
  bool windowFull = !lootVisual || lootVisual->opened;
  if (windowFull && money >= cost) {
    open = true;
    Tween::Scale(&GetObject(), 0.0f, 0.5f).OnComplete([this] { ConstructInProgress(true); });
  }
}

void ConstructionSite::ConstructInProgress(bool prog) {
  if (completed_) return;
  completed_ = true;
  open = true;
  if (fx) GetWorld().Instantiate(*fx, GameManager::Instance()->SpawnParent(), GetObject().Position(), GetObject().Rotation());
  SaveCost();
  if (construction) construction->Build();
  if (HapticManager* h = HapticManager::Instance()) h->Vibrate(0.1f, HapticPreset::MediumImpact);
  if (prog && construction) CanvasManager::Instance()->FillFiller(construction->progressbarCost);
  canConstruct = false;
  canDeliver = false;
  FillingVisual();
}

void ConstructionSite::ShowAdReward() {
  AdsController::ShowRewardedAd("InstantConstruction",
                                [this] {
                                  ConstructInProgress(true);
                                  if (canvasUI) canvasUI->SetActive(false);
                                },
                                &GetObject());
}

void ConstructionSite::RewardState(bool state) {
  if (moneyBuy) moneyBuy->SetActive(!state);
  if (rewardBuy) rewardBuy->SetActive(state);
  rewardState = state;
  if (!state && canvasUI) canvasUI->SetActive(false);
}

Sequence ConstructionSite::ShowAdOffer(int seconds) {
  co_await Wait(static_cast<float>(seconds));
  RewardState(true);
  hideAd_ = StartSequence(HideAdOffer());
}

Sequence ConstructionSite::HideAdOffer() {
  co_await Wait(30.0f);
  RewardState(false);
}
