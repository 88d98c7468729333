/*
 * Keeps the balance and the play time and moves both to and from the stored preferences. AddCash
 * and LoadStatus set the balance through Cash(int), which clamps it at zero and refreshes the
 * figure on screen. Initialize has to run once per level: until its LoadStatus has merged the
 * stored balance with the changes made meanwhile, SaveStatus does nothing.
 */
#include "core/GameManager.h"

#include <cfloat>
#include <climits>

#include "characters/Player.h"
#include "platform/CameraRig.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "ui/CanvasManager.h"

namespace {
// Brings a 64-bit sum back into int range: 2147483000 + 1000 becomes INT_MAX instead of
// overflowing.
int Saturate(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
}  // namespace

void GameManager::Read(FieldReader& r) {
  r.Get("cameraMain", cameraMain);
  r.Get("player", player);
  r.Get("ResourcesCurr", ResourcesCurr);
  // A level may leave the list out, but a list that is given must be complete, because clients
  // index it by item kind.
  if (r.Has("ResourcesCurr") && ResourcesCurr.size() != static_cast<size_t>(kLootTypes))
    r.Fail("ResourcesCurr", "needs one template per item kind, " + std::to_string(kLootTypes) + " in all");
  if (!ResourcesCurr.empty()) {
    // Payments go out in portions of the money unit and each note credits its own price, so the
    // unit must be exactly 1.
    int price = 0;
    if (!ResourcesCurr[0]->RootField("Loot", "price", price) || price != 1)
      r.Fail("ResourcesCurr/0", "the money template's price must be 1");
  }
  r.Get("lb", lb);
  r.Get("clientManager", clientManager);
  r.GetEnumList("clientOrders", clientOrders, LootTypeNames());
  r.Get("shelves", shelves);
  r.Get("conveyours", conveyours);
  r.Get("spawnPosition", spawnPosition);
}

void GameManager::Cash(int value) {
  GameManager* gm = Instance();
  int before = cash;
  cash = value > 0 ? value : 0;
  // Records the change after clamping: with a balance of 30, Cash(-50) leaves 0 and records -30,
  // not -80.
  if (gm && !gm->statusLoaded_) gm->pendingChange_ += static_cast<long long>(cash) - before;
  CanvasManager::Instance()->CashRefresh(cash);
}

void GameManager::AddCash(int ammount) { Cash(Saturate(static_cast<long long>(cash) + ammount)); }

void GameManager::Initialize() {
  GetWorld().Tweening().SetCapacity(3000, 200);
  LoadGameLoop();
  LoadStatus();
}

void GameManager::LoadGameLoop() {
  GameLoop = Prefs::GetInt("Game_Loop", GameLoop, 0, INT_MAX);
}

void GameManager::SaveGameLoop() { Prefs::SetInt("Game_Loop", GameLoop); }

void GameManager::LoadStatus() {
  long long change = pendingChange_;
  pendingChange_ = 0;
  // Must be set before the calls to Cash below, or they would count the loaded balance as a new
  // pending change.
  statusLoaded_ = true;
  if (!Prefs::HasKey("Cash")) {
    Cash(Saturate(change > 0 ? change : 0));
    return;
  }
  time = Prefs::GetFloat("Time", static_cast<float>(time), 0.0f, FLT_MAX);
  // A key of another type keeps the balance in force (the one before this level's changes).
  const int inForce = Saturate(static_cast<long long>(cash) - change);
  // A stored 100 with 5 earned before the load gives 105.
  Cash(Saturate(static_cast<long long>(Prefs::GetInt("Cash", inForce, 0, INT_MAX)) + change));
}

void GameManager::SaveStatus() {
  if (!statusLoaded_) return;
  Prefs::SetInt("Cash", cash);
  Prefs::SetFloat("Time", static_cast<float>(time));
}

void GameManager::OnFrame() { time += GetWorld().DeltaTime(); }
