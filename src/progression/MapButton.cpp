/*
 * Runs one location's card: it earns income on a timer, pays it out, buys the location for cash or
 * through an ad, and starts travel to it. Initialized sets defaults, lets Load replace them from
 * Prefs, then wires the buttons to the methods further down. Values are kept in Prefs under keys
 * built from levelName, so a changed name finds none of the old progress. opened_ gates earning
 * and travel and picks the window shown; the Show methods copy state to the widgets and must
 * follow any change to it.
 */
#include "progression/MapButton.h"

#include <cmath>

#include "core/GameManager.h"
#include "core/LevelManager.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "services/AdsController.h"

void MapButton::Read(FieldReader& r) {
  r.Get("levelButton", levelButton);
  r.Get("levelName", levelName);
  r.Get("levelId", levelId);
  r.Get("enterButton", enterButton);
  r.Get("incomeTake", incomeTake);
  r.Get("incomeUpgradeButton", incomeUpgradeButton);
  r.Get("buyButton", buyButton);
  r.Get("buyButtonAd", buyButtonAd);
  r.Get("price", price);
  // The upper bound is CostConfig's own, and the message spells it out as a number, so the two
  // have to be changed together.
  if (price < 0 || price > CostConfig::kMaxPrice) r.Fail("price", "a location's price is 0 to 1000000000");
  r.Get("windowBuy", windowBuy);
  r.Get("windowEnter", windowEnter);
  r.Get("windowReveal", windowReveal);
  r.Get("filler", filler);
  r.Get("fillerText", fillerText);
  r.Get("incomeText", incomeText);
  r.Get("incT", incT);
  CostConfig::ReadRef(r, "costs", costs);
  r.Get("arrowTutorialBuy", arrowTutorialBuy);
  r.Get("arrowTutorialEnter", arrowTutorialEnter);
  r.Get("buyOnStart", buyOnStart);
  r.Get("nameText", nameText);
  r.Get("priceText", priceText);
  if (r.Has("levelName")) {
    if (levelName.empty()) r.Fail("levelName", "a location's name is not empty");
    // Every stored value of the location hangs on its name: two cards must not share one.
    r.UniqueName("levelName", levelName, "location");
  }
}

void MapButton::Initialized() {
  // These defaults must be set before Load, which leaves a value alone when its key is missing or
  // its stored number is out of range.
  currentLevel = 1;
  passiveIncome = 0;
  time = kTick;
  if (nameText) nameText->text = levelName;
  if (priceText) priceText->text = std::to_string(price);
  ShowIncome();
  ShowLevel();
  Load();
  struct Wire {
    Ref<Button>& button;
    void (MapButton::*action)();
  };
  Wire wires[] = {{levelButton, &MapButton::Reveal},      {enterButton, &MapButton::ChangeLevel},
                  {incomeTake, &MapButton::TakeIncome},    {incomeUpgradeButton, &MapButton::UpgradeIncomeAd},
                  {buyButtonAd, &MapButton::OpenNewMapAd}};
  for (Wire& w : wires) {
    if (!w.button) continue;
    // Clearing first keeps a second run from making one press act twice; it also drops listeners
    // added by anyone else.
    w.button->RemoveAllListeners();
    // The action is copied into the lambda because the wires table is gone once this method
    // returns.
    w.button->AddListener([this, a = w.action] { (this->*a)(); });
  }
  // Wired apart from the table because OpenNewMap takes an argument: true means the price is paid
  // from the balance.
  if (buyButton) {
    buyButton->RemoveAllListeners();
    buyButton->AddListener([this] { OpenNewMap(true); });
  }
}

void MapButton::Load() {
  // Each value comes back whenever its own key is there, and only a value that makes sense: a
  // damaged one keeps what is in force.
  if (Prefs::HasKey(TimeKey(levelName))) {
    float t = Prefs::GetFloat(TimeKey(levelName), kTick);
    // The countdown dips below zero before IncomeScript pays out, so a slightly negative time is a
    // valid stored value.
    if (std::isfinite(t) && t >= -1 && t <= kTick) time = t;
    else Log::Warning("stored " + TimeKey(levelName) + " is out of range; the income timer starts again");
  }
  if (Prefs::HasKey(CountKey(levelName))) {
    int n = Prefs::GetInt(CountKey(levelName), 0);
    if (n >= 0 && n <= kMaxIncome) passiveIncome = n;
    else Log::Warning("stored " + CountKey(levelName) + " = " + std::to_string(n) + " is out of range; kept " +
                      std::to_string(passiveIncome));
  }
  if (Prefs::HasKey(LevelKey(levelName))) {
    int l = Prefs::GetInt(LevelKey(levelName), 1);
    if (l >= 1 && l <= MaxLevel()) currentLevel = l;
    else Log::Warning("stored " + LevelKey(levelName) + " = " + std::to_string(l) + " is out of range; kept " +
                      std::to_string(currentLevel));
  }
  // A location marked buyOnStart is open whatever is stored; otherwise only a stored 1 opens it.
  opened_ = buyOnStart || Prefs::GetInt(OpenedKey(levelName), 0) == 1;
  ShowIncome();
  ShowLevel();
  ShowView();
}

void MapButton::ShowView() {
  if (windowBuy) windowBuy->SetActive(!opened_);
  if (windowEnter) windowEnter->SetActive(opened_);
}

void MapButton::ShowIncome() {
  // The fill is held at 1, so 150 held against a capacity of 100 draws a full bar rather than 1.5.
  if (filler) filler->fillAmount = std::fmin(1.0f, static_cast<float>(passiveIncome) / static_cast<float>(Capacity()));
  if (fillerText) fillerText->text = std::to_string(passiveIncome) + " / " + std::to_string(Capacity());
  if (incomeTake) incomeTake->interactable = passiveIncome > 0;
}

void MapButton::ShowLevel() {
  if (incomeText) incomeText->text = "lvl" + std::to_string(currentLevel);
  if (incT) incT->text = "+" + std::to_string(Rate()) + "/min";
  if (incomeUpgradeButton) incomeUpgradeButton->interactable = currentLevel < MaxLevel();
}

void MapButton::IncomeScript(float dt) {
  // A location earns only once it is open.
  if (!opened_) return;
  // The call that takes the timer below zero does not pay; the next one does and restarts it. One
  // call thus pays at most one tick, however large dt is.
  if (time >= 0) {
    time -= dt;
    return;
  }
  time = kTick;
  // Comparing with kMaxIncome - Rate() before adding keeps the sum from ever passing the limit.
  passiveIncome = passiveIncome > kMaxIncome - Rate() ? kMaxIncome : passiveIncome + Rate();
  Prefs::SetInt(CountKey(levelName), passiveIncome);
  ShowIncome();
  Log::Info("AddPassiveIncome");
}

// Pays for time away in whole ticks, dropping the remainder, and returns what was added, up to the
// room left under Capacity(). With 30 of 100 held, ten ticks at a rate of 9 earn 90 but credit 70.
// The product is taken in long long so that a long absence does not overflow before it is cut to
// the room.
int MapButton::CreditAway(long long seconds) {
  if (!opened_ || seconds < kTick) return 0;
  long long ticks = seconds / static_cast<long long>(kTick);
  long long room = Capacity() - static_cast<long long>(passiveIncome);
  if (room <= 0) return 0;
  long long earned = ticks * Rate();
  int credit = static_cast<int>(earned < room ? earned : room);
  passiveIncome += credit;
  Prefs::SetInt(CountKey(levelName), passiveIncome);
  ShowIncome();
  return credit;
}

void MapButton::RefreshBuy() {
  bool afford = GameManager::Cash() >= price;
  if (buyButton) {
    buyButton->interactable = afford;
    // Greyed while the balance falls short, so the card says at a glance what can be bought.
    if (Image* look = buyButton->GetObject().GetComponent<Image>()) {
      // The colour is remembered once, before the first greying; reading it on a later call could
      // take the grey for the button's own colour.
      if (!buyColorKept_) buyColor_ = look->color, buyColorKept_ = true;
      look->color = afford ? buyColor_ : Color{0.62f, 0.6f, 0.57f, 1};
    }
  }
  // The ad is offered only while the balance falls short of the price.
  if (buyButtonAd) buyButtonAd->GetObject().SetActive(!afford);
}

void MapButton::OnEnable() { RefreshBuy(); }

// The countdown is stored here alone, whereas the income count is stored whenever it is earned or
// taken.
void MapButton::OnDestroy() { Prefs::SetFloat(TimeKey(levelName), time); }

void MapButton::Reveal() {
  if (windowReveal) windowReveal->SetActive(true);
  RefreshBuy();
}

void MapButton::OpenMap() {
  Load();
  RefreshBuy();
}

void MapButton::TakeIncome() {
  if (passiveIncome <= 0) return;
  // The balance and the card change together: a game stopped in between neither loses the
  // income nor pays it twice.
  Prefs::BeginGroup();
  GameManager::AddCash(passiveIncome);
  passiveIncome = 0;
  Prefs::SetInt(CountKey(levelName), 0);
  Prefs::EndGroup();
  ShowIncome();
}

void MapButton::UpgradeIncomeAd() {
  if (currentLevel >= MaxLevel()) return;
  AdsController::ShowRewardedAd("Upgrade Income" + levelName, [this] { UpgradeIncome(); }, &GetObject());
}

void MapButton::UpgradeIncome() {
  // The level is tested again because this runs from the ad's callback, not directly from the
  // press.
  if (currentLevel >= MaxLevel() || currentLevel >= costs.Levels()) return;
  if (GameManager::Cash() < costs.Price(currentLevel)) return;
  ++currentLevel;
  Prefs::BeginGroup();
  Prefs::SetInt(levelName, 1);
  Prefs::SetInt(LevelKey(levelName), currentLevel);
  Prefs::EndGroup();
  ShowLevel();
}

void MapButton::OpenNewMapAd() {
  if (opened_) return;
  AdsController::ShowRewardedAd("Open Second Map", [this] { OpenNewMap(false); }, &GetObject());
}

// With t true the price comes off the balance; with false, from the ad's callback, the location
// opens free. An open location returns at once, so it cannot be charged for twice.
void MapButton::OpenNewMap(bool t) {
  if (opened_) return;
  // The balance is checked when the button is pressed: what it was when the card was shown
  // does not pay for anything.
  if (t && GameManager::Cash() < price) {
    RefreshBuy();
    return;
  }
  // The payment and the opened flag are grouped so that neither is stored without the other.
  Prefs::BeginGroup();
  if (t) GameManager::Cash(GameManager::Cash() - price);
  Prefs::SetInt(OpenedKey(levelName), 1);
  Prefs::SetInt("YesMapIsOpen", 1);
  Prefs::EndGroup();
  opened_ = true;
  ShowView();
  // The arrow shows only until the first successful travel, when ChangeLevel stores this key.
  if (arrowTutorialBuy) arrowTutorialBuy->SetActive(!Prefs::HasKey("OpenNewLocation"));
}

void MapButton::ChangeLevel() {
  if (!opened_) return;
  LevelManager* lm = LevelManager::Instance();
  if (!lm || lm->TravelPending()) return;
  lm->StartOver(levelId);
  // StartOver's result is read from TravelPending, so the tutorial is marked done only when travel
  // really began.
  if (!lm->TravelPending()) return;  // no such level: nothing was started
  Prefs::SetInt("OpenNewLocation", 1);
  if (arrowTutorialEnter) arrowTutorialEnter->SetActive(false);
}
