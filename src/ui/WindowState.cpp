/*
 * Runs the main, game, upgrade, map and cheats windows. Read takes their references from the level
 * data, the Initialize methods wire the buttons, and requests such as a new balance or a map
 * reveal then come in through the canvas manager. The map window also keeps accounts: Initialize
 * credits income for the time away, after which OnFrame runs the map buttons' income and keeps a
 * stored clock current. Preference keys carry what was revealed or pressed over to the next start.
 */
#include "ui/WindowState.h"

#include <charconv>
#include <ctime>

#include "construction/UIUpdate.h"
#include "construction/UpgradeSystem.h"
#include "core/GameManager.h"
#include "platform/Log.h"
#include "progression/MapButton.h"
#include "services/AdsController.h"
#include "platform/Prefs.h"
#include "progression/ProgressBar.h"
#include "platform/Web.h"
#include "platform/Widgets.h"
#include "ui/CanvasManager.h"
#include "ui/GodMode.h"

// ---- main window -------------------------------------------------------------------------------

void WindowStateMain::Read(FieldReader& r) {
  r.Get("cashVisual", cashVisual);
  r.Get("buttonMap", buttonMap);
  r.Get("rateUs", rateUs);
  r.Get("rateUsButtonYes", rateUsButtonYes);
  r.Get("rateUsButtonNo", rateUsButtonNo);
  r.Get("arrowMapTutorial", arrowMapTutorial);
  r.Get("rateUsUrl", rateUsUrl);
  r.Get("privacyUrl", privacyUrl);
}

void WindowStateMain::Initialize() {
  if (buttonMap) {
    // Old listeners go first, so that a second Initialize does not make one press act twice.
    buttonMap->RemoveAllListeners();
    buttonMap->AddListener([this] { RevealMap(); });
  }
  Load();
  if (rateUsButtonYes) {
    rateUsButtonYes->RemoveAllListeners();
    rateUsButtonYes->AddListener([this] { RateApp(); });
  }
  if (rateUsButtonNo) {
    rateUsButtonNo->RemoveAllListeners();
    rateUsButtonNo->AddListener([this] {
      if (rateUs) rateUs->SetActive(false);
    });
  }
  if (arrowMapTutorial) arrowMapTutorial->SetActive(!Prefs::HasKey("MapButtonPressed"));
}

void WindowStateMain::CashRefresh(int n) {
  if (!cashVisual) return;
  cashVisual->text = std::to_string(n);
  // Notes landing make the panel jump, so the eye follows the money to the balance. One punch
  // at a time: a new one over a running one would leave the panel at a stray size.
  bool grew = shownCash_ >= 0 && n > shownCash_;
  // Stored after the comparison, which needs the earlier amount: 100 followed by 150 counts as
  // growth, 150 followed by 100 does not.
  shownCash_ = n;
  Object* panel = cashVisual->GetObject().Parent();
  if (grew && panel && !cashPunch_.IsActive()) cashPunch_ = Tween::PunchScale(panel, {0.12f, 0.12f, 0}, 0.25f, 6, 0.6f);
}

void WindowStateMain::RevealMapButton() {
  if (!buttonMap) return;
  Object* button = &buttonMap->GetObject();
  button->SetActive(true);
  if (arrowMapTutorial) arrowMapTutorial->SetActive(!Prefs::HasKey("MapButtonPressed"));
  // The earlier pulse is stopped so that two sequences do not pull at the same scale. The new one
  // takes 0.5 + 0.1 + 0.5 = 1.1 seconds.
  mapSequence.Kill();
  mapSequence = Tween::NewSequence();
  mapSequence.Append(Tween::Scale(button, 1.2f, 0.5f).SetEase(Ease::InOutSine))
      .AppendInterval(0.1f)
      .Append(Tween::Scale(button, 1.0f, 0.5f).SetEase(Ease::InOutSine));
  // Stores MapOpened, which Load checks at the next start to show the button without the pulse.
  Save();
}

void WindowStateMain::RevealMap() {
  CanvasManager::Instance()->RevealMap();
  // From here on the key's presence keeps the arrow hidden, in Initialize and RevealMapButton
  // alike.
  Prefs::SetInt("MapButtonPressed", 1);
  if (arrowMapTutorial) arrowMapTutorial->SetActive(false);
}

void WindowStateMain::RateApp() {
  Web::OpenPage(rateUsUrl);
  Prefs::SetInt("RateUs", 1);
  if (rateUs) rateUs->SetActive(false);
}

void WindowStateMain::RevealRateUs() {
  if (rateUs) rateUs->SetActive(true);
}

void WindowStateMain::OpenPrivacy() { Web::OpenPage(privacyUrl); }

void WindowStateMain::Save() { Prefs::SetInt("MapOpened", 1); }

void WindowStateMain::Load() {
  if (Prefs::HasKey("MapOpened") && buttonMap) buttonMap->GetObject().SetActive(true);
}

// ---- game window -------------------------------------------------------------------------------

void WindowStateGame::Read(FieldReader& r) {
  r.Get("progressBar", progressBar);
  r.Get("boostersLayot", boostersLayot);
}

void WindowStateGame::OnStart() {
  // The layout is shown only while test mode is off; without a GodMode instance it stays as the
  // level has it.
  if (GodMode* g = GodMode::instance(); g && boostersLayot) boostersLayot->SetActive(!g->isGodModeActive);
}

void WindowStateGame::ChangeBar(int n) {
  if (progressBar) progressBar->UpdateProgressBar(n);
}

// ---- upgrade window ----------------------------------------------------------------------------

void WindowStateUpgrade::Read(FieldReader& r) {
  r.Get("system", system);
  r.Get("updateButtons", updateButtons);
}

void WindowStateUpgrade::Initialize() {
  // Only an empty list is filled from the children, so buttons named in the level data are kept as
  // they are.
  if (updateButtons.empty())
    for (UIUpdate* u : GetObject().GetComponentsInChildren<UIUpdate>(true)) updateButtons.emplace_back(u);
  for (Ref<UIUpdate>& u : updateButtons)
    if (u) u->system.Set(this);
}

void WindowStateUpgrade::CheckGrey() {
  if (updateButtons.empty()) Initialize();
  for (Ref<UIUpdate>& u : updateButtons)
    if (u) u->GreyCash(false);
}

void WindowStateUpgrade::ShowPage(bool forPlayer) {
  UpgradeSystem* s = system.Get();
  if (!s) return;
  // The two pages take opposite states, so switching one on also puts the other away.
  if (s->upgrUI) s->upgrUI->SetActive(forPlayer);
  if (s->hrUI) s->hrUI->SetActive(!forPlayer);
}

// ---- map window --------------------------------------------------------------------------------

void WindowStateMap::Read(FieldReader& r) {
  r.Get("map", map);
  r.Get("exit", exit);
  r.Get("levelsButtons", levelsButtons);
  r.Get("arrow", arrow);
  r.Get("awayPanel", awayPanel);
  r.Get("awayText", awayText);
  r.Get("awayOk", awayOk);
}

void WindowStateMap::Initialize() {
  toggled = false;
  if (exit) {
    exit->RemoveAllListeners();
    exit->AddListener([this] {
      ToggleMap();
      AdsController::ShowInterstitial("exit_map");
    });
  }
  if (awayOk) {
    awayOk->RemoveAllListeners();
    awayOk->AddListener([this] {
      if (awayPanel) awayPanel->SetActive(false);
    });
  }
  for (Ref<MapButton>& b : levelsButtons)
    if (b) b->Initialized();
  if (arrow) arrow->SetActive(!Prefs::HasKey("YesMapIsOpen"));
  CreditAway(static_cast<long long>(std::time(nullptr)));
  // Until this is set, OnFrame and OnDestroy leave the stored clock alone; otherwise they could
  // overwrite the time CreditAway has yet to read.
  go = true;
}

void WindowStateMap::CreditAway(long long now) {
  awayEarned = 0;
  // The group takes in both the credits and the new clock, which belong together: credits kept
  // with the old clock would be paid again for the same time.
  Prefs::BeginGroup();
  if (Prefs::HasKey(kClockKey)) {
    std::string stored = Prefs::GetString(kClockKey);
    long long then = 0;
    auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), then);
    // The whole text must be a number of 0 or more: "120" passes, while "12x" and "-5" are
    // refused.
    if (ec != std::errc() || end != stored.data() + stored.size() || then < 0) {
      Log::Warning(std::string("stored ") + kClockKey + " \"" + stored + "\" is not a time; nothing is credited for the time away");
    } else if (now > then) {
      // A clock set back gives nothing; a clock set forward gives at most a full card.
      for (Ref<MapButton>& b : levelsButtons)
        if (b) awayEarned += b->CreditAway(now - then);
    }
  }
  // Written whether or not anything was credited, which also replaces an unreadable value. With
  // 1000 stored and now at 1600, each button is credited for 600 seconds and the clock moves to
  // 1600.
  StoreClock(now);
  Prefs::EndGroup();
  if (awayEarned > 0) {
    Log::Info("income while away: " + std::to_string(awayEarned));
    if (awayText) awayText->text = "+" + std::to_string(awayEarned);
    if (awayPanel) awayPanel->SetActive(true);
  }
}

void WindowStateMap::StoreClock(long long now) {
  Prefs::SetString(kClockKey, std::to_string(now));
  clockWritten_ = now;
}

void WindowStateMap::OnFrame() {
  if (!go) return;
  float dt = GetWorld().DeltaTime();
  for (Ref<MapButton>& b : levelsButtons)
    if (b) b->IncomeScript(dt);
  // The time away is measured from the last second played, so the clock follows the game.
  long long now = static_cast<long long>(std::time(nullptr));
  // The time is in whole seconds, so the comparison limits the writes to about one a second
  // instead of one a frame.
  if (now != clockWritten_) StoreClock(now);
}

void WindowStateMap::OnDestroy() {
  if (go) StoreClock(static_cast<long long>(std::time(nullptr)));
}

void WindowStateMap::ToggleMap() {
  // toggled tells whether the map is open now; Initialize sets it to false, so the next call shows
  // the map.
  if (map) map->SetActive(!toggled);
  toggled = !toggled;
}

// ---- cheats window -----------------------------------------------------------------------------

void WindowStateCheats::Read(FieldReader& r) {
  r.Get("addMoney", addMoney);
  r.Get("ammountCheat", ammountCheat);
}

void WindowStateCheats::Initialize() {
  if (!addMoney) return;
  addMoney->RemoveAllListeners();
  addMoney->AddListener([this] { AddCash(); });
  // The button's visibility is settled here from the test flag; without a GodMode instance it
  // stays as the level has it.
  if (GodMode* g = GodMode::instance()) addMoney->GetObject().SetActive(g->isGodModeActive);
}

void WindowStateCheats::AddCash() { GameManager::AddCash(ammountCheat); }
