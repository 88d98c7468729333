/*
 * Runs one upgrade entry from loading to purchase. Read fills it from level data, then OnCreate
 * restores the stored level, draws pips and price, and wires the two buttons. Both buttons end in
 * Purchase, the cash one with the price and the ad one with 0. The maximus flag, set once the
 * level reaches the end of the list, stops further purchases and keeps the buy button grey.
 */
#include "construction/UIUpdate.h"

#include <algorithm>

#include "construction/UpgradeSystem.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "services/AdsController.h"
#include "services/AnalyticsManager.h"
#include "ui/WindowState.h"

void UIUpdate::Read(FieldReader& r) {
  // An entry is a template filled in where it is placed, so each field is checked as it comes.
  if (r.Has("id")) {
    r.Get("id", id);
    if (id.empty()) r.Fail("id", "a catalogue entry's id is not empty");
    // Its level is stored under the id: two entries of one level must not share one.
    r.UniqueName("id", id, "catalogue");
  }
  r.Get("upgradeName", upgradeName);
  CostConfig::ReadRef(r, "_costs", _costs);
  r.Get("buttonBuy", buttonBuy);
  r.Get("buttonAd", buttonAd);
  r.Get("cost", cost);
  r.Get("task", task);
  const auto& ops = UpgradeSystem::Operations();
  if (r.Has("task") && std::find(ops.begin(), ops.end(), task) == ops.end())
    r.Fail("task", "\"" + task + "\" is not an upgrade operation");
  r.Get("img", img);
  r.Get("pipSlots", pipSlots);
  // Spare pips are allowed; they stay hidden because the level never passes the number of prices.
  if (img.size() < _costs.cost.size()) r.Fail("img", "one pip per price is needed, " + std::to_string(_costs.cost.size()) + " in all");
  r.Get("forWorker", forWorker);
  r.Get("title", title);
  r.Get("titleText", titleText);
  r.Get("icon", icon);
  r.Get("iconColor", iconColor);
  r.Get("sign", sign);
  r.Get("signText", signText);
}

// Stored levels are found only through this key, so changing forWorker or id on an entry loses its
// saved progress.
std::string UIUpdate::SaveKey() const { return forWorker ? LevelKey(id) : id; }

void UIUpdate::Level(int n) {
  level = n;
  RefreshLevelIndicator(level);
}

void UIUpdate::Load() {
  std::string key = SaveKey();
  if (!Prefs::HasKey(key)) return;
  int stored = Prefs::GetInt(key);
  // With 5 prices, a stored 7 becomes 5 and a stored -2 becomes 0; the store keeps the old number
  // until the next purchase saves.
  int n = _costs.Clamp(stored);
  if (n != stored) Log::Warning(key + " = " + std::to_string(stored) + " read as " + std::to_string(n));
  Level(n);
}

void UIUpdate::Save() { Prefs::SetInt(SaveKey(), level); }

void UIUpdate::RefreshLevelIndicator(int n) {
  for (size_t i = 0; i < img.size(); ++i)
    if (Image* pip = img[i].Get()) pip->GetObject().SetActive(static_cast<int>(i) < n);
}

void UIUpdate::ShowPrice() {
  Text* label = cost.Get();
  if (!label) return;
  // Tested before the price, because Price() is 0 past the end of the list and would read as
  // "FREE".
  if (_costs.Maxed(level))
    label->text = "MAX";
  else if (Price() <= 0)
    label->text = "FREE";
  else
    label->text = std::to_string(Price());
}

WindowStateUpgrade* UIUpdate::Window() {
  if (!system) system.Set(GetObject().GetComponentInParent<WindowStateUpgrade>());
  return system.Get();
}

void UIUpdate::OnCreate() {
  if (titleText) titleText->text = title;
  if (icon) icon->color = iconColor;
  if (signText) signText->text = sign;
  Load();
  for (size_t i = 0; i < pipSlots.size(); ++i)
    if (Image* slot = pipSlots[i].Get()) slot->GetObject().SetActive(static_cast<int>(i) < _costs.Levels());
  // Load returns without drawing when nothing is stored, so the pips are set here for level 0 too.
  RefreshLevelIndicator(level);
  ShowPrice();
  maximus = _costs.Maxed(level);
  if (maximus) GreyCash(true);
  // The listeners hold a Ref and test it, since a click may come after this entry is gone.
  Ref<UIUpdate> self(this);
  if (buttonBuy) {
    buttonBuy->RemoveAllListeners();
    buttonBuy->AddListener([self] {
      if (self) self->UpdateCost();
    });
  }
  if (buttonAd) {
    buttonAd->RemoveAllListeners();
    buttonAd->AddListener([self] {
      if (self) self->ShowAdReward();
    });
  }
}

void UIUpdate::OnEnable() {
  GreyCash(false);
  ShowPrice();
}

// True gives the final sold-out look. False shows one button of the two: at a price of 50, cash of
// 50 shows buy and 49 shows the ad.
void UIUpdate::GreyCash(bool t) {
  Object* buy = buttonBuy ? &buttonBuy->GetObject() : nullptr;
  Object* ad = buttonAd ? &buttonAd->GetObject() : nullptr;
  if (t) {
    if (buy) {
      buy->SetActive(true);
      buttonBuy->interactable = false;
      PaintBuy(false);
    }
    if (ad) ad->SetActive(false);
    return;
  }
  // Without this a finished entry, whose Price() is 0, would count as affordable and light up
  // again.
  if (maximus) return;
  bool affordable = GameManager::Cash() >= Price();
  if (buy) {
    buy->SetActive(affordable);
    buttonBuy->interactable = true;
    PaintBuy(true);
  }
  if (ad) ad->SetActive(!affordable);
}

void UIUpdate::PaintBuy(bool active) {
  Image* look = buttonBuy ? buttonBuy->GetObject().GetComponent<Image>() : nullptr;
  if (!look) return;
  // The colour is taken once, before the first repaint; taken later it could be the grey.
  if (!buyColorKept_) {
    buyColor_ = look->color;
    buyColorKept_ = true;
  }
  look->color = active ? buyColor_ : Color{0.72f, 0.72f, 0.74f};
}

void UIUpdate::UpdateCost() {
  Log::Info(id + " level " + std::to_string(level));
  if (maximus || _costs.Maxed(level)) return;
  int price = std::max(0, Price());
  // Cash is compared again at the click, as it may have changed since the button was last shown.
  if (GameManager::Cash() < price) return;
  Purchase(price);
}

void UIUpdate::ShowAdReward() {
  if (maximus) return;
  Ref<UIUpdate> self(this);
  AdsController::ShowRewardedAd("upgrade_" + upgradeName,
                                [self] {
                                  if (self) self->UpdateCostForAd();
                                },
                                &GetObject());
}

void UIUpdate::UpdateCostForAd() {
  // Checked again because the level may have moved on while the ad was running.
  if (maximus || _costs.Maxed(level)) return;
  Purchase(0);
}

// Callers make sure the list is not used up. Both refusals below come before any change to cash,
// level or store.
void UIUpdate::Purchase(int paid) {
  WindowStateUpgrade* window = Window();
  UpgradeSystem* effects = window ? window->system.Get() : nullptr;
  if (!effects) {
    // Nothing would come of it: no price is taken for an effect that cannot run.
    Log::Error(id + ": the upgrade window has no UpgradeSystem");
    return;
  }
  if (!effects->CanRun(task)) {
    Log::Warning(id + ": " + task + " has nothing left to give; nothing is taken");
    return;
  }
  GameManager* gm = GameManager::Instance();
  // Sent before the payment, so current_cash is the balance before the price leaves it.
  AnalyticsManager::CustomEvent("upgrade_" + upgradeName,
                                {{"name", id}, {"level", level + 1}, {"current_cash", GameManager::Cash()},
                                 {"game_loop", gm->GameLoop}},
                                false);
  // The price leaving the balance, the effect's own keys and the entry's level are one change:
  // a run killed at any point has either all of the purchase or none of it.
  Prefs::BeginGroup();
  if (paid > 0) GameManager::Cash(GameManager::Cash() - paid);
  effects->Run(task);
  Level(level + 1);
  Save();
  Prefs::EndGroup();
  Prefs::Save();
  ShowPrice();
  // With 3 prices, the purchase made at level 2 brings the level to 3 and sets the flag.
  maximus = _costs.Maxed(level);
  if (window) window->CheckGrey();
  if (maximus) GreyCash(true);
}
