#include "construction/BuyPlace.h"

#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "progression/SequenceStep.h"
#include "services/AdsController.h"
#include "services/AnalyticsManager.h"
#include "stations/Building.h"

void BuyPlace::Read(FieldReader& r) {
  r.Get("openOnStart", openOnStart);
  r.Get("buyArea", buyArea);
  r.Get("visual", visual);
  r.GetCount("cost", cost);
  r.Get("idName", idName);
  r.Get("doShake", doShake);
  r.GetCount("progressbarCost", progressbarCost);
  if (idName.empty()) r.Fail("idName", "a place for sale needs an idName");
  r.UniqueName("idName", idName, "places");
  ClaimLevelKey(r, "idName", "Sell" + idName);
  ClaimLevelKey(r, "idName", idName + "Money");
  if (cost < 0) r.Fail("cost", "a price is 0 or more");
}

const std::string& BuyPlace::SellKey() const {
  std::string level = LevelKey("");
  if (sellKey_.empty() || level != sellKeyLevel_ || idName != sellKeyName_) {
    sellKey_ = LevelKey("Sell" + idName);
    sellKeyLevel_ = std::move(level);
    sellKeyName_ = idName;
  }
  return sellKey_;
}

bool BuyPlace::Bought() const { return Prefs::HasKey(SellKey()); }

void BuyPlace::Initialize() {
  go = true;
  if (buyArea) buyArea->construction.Set(this);
  CreateConstruction();
  if (buyArea) buyArea->Initialize();
}

void BuyPlace::CreateConstruction() {
  if (!openOnStart && !Bought()) {
    if (buyArea) {
      buyArea->cost = cost;
      buyArea->GetObject().SetActive(true);
    }
    if (visual) visual->GetObject().SetActive(false);
    return;
  }
  sold = true;
  if (buyArea) buyArea->GetObject().SetActive(false);
  Reveal();
  // What a purchase set up beyond the building itself is set up here directly, once per start:
  // the booster system learns that the counter stands (once it exists), and a task on the place
  // fires (its own key keeps it from moving the sequence twice).
  if (SequenceStep* task = GetObject().GetComponent<SequenceStep>()) task->Triggered();
}

void BuyPlace::Reveal() {
  if (!visual) return;
  visual->GetObject().SetActive(true);
  if (revealed_) return;
  revealed_ = true;
  visual->Initialize();
}

void BuyPlace::Build() {
  if (buyArea) buyArea->GetObject().SetActive(false);
  Reveal();
  RecordSale();
  if (SequenceStep* task = GetObject().GetComponent<SequenceStep>()) task->Triggered();
  Prefs::Save();  // after the purchase, the step and the task keys are all written
  if (doShake) Shake();
  if (Prefs::HasKey(LevelKey("SellCounter"))) AdsController::ShowInterstitial("buy_" + idName);
}

void BuyPlace::RecordSale() {
  Prefs::SetInt(SellKey(), 1);
  AnalyticsManager::CustomEvent("place_sold", {{"name", idName}, {"level", GameManager::Instance()->GameLoop}}, false);
}

void BuyPlace::SaveConstruction() {
  RecordSale();
  Prefs::Save();
}

void BuyPlace::Shake() {
  if (!visual) return;
  Object* b = &visual->GetObject();
  Tween::ShakeScale(b, 0.4f, {0, 0.5f, 0}, 15, 90, true).OnComplete([b] { b->SetLocalScale(Vector3::One()); });
}

void BuyPlace::OnEnable() {
  if (go && doShake) Shake();
}
