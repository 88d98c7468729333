#include "stations/CashPoints.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/World.h"

namespace {
// Truncating division where a division by zero gives 0 and a remainder by zero the dividend,
// so a size of 0 lays the notes out in one line along that axis.
int Div(int a, int b) { return b == 0 ? 0 : a / b; }
int Mod(int a, int b) { return b == 0 ? a : a % b; }
}  // namespace

void CashPoints::Read(FieldReader& r) {
  r.Get("moneyPrefab", moneyPrefab);
  r.Get("idName", idName);
  r.Get("packs", packs);
  r.Get("xSize", xSize);
  r.Get("ySize", ySize);
  r.Get("offsetStack", offsetStack);
  r.Get("onStart", onStart);
  r.GetCount("starterCount", starterCount);
}

void CashPoints::Validate(FieldReader& r) {
  if (!onStart && idName.empty()) r.Fail("idName", "a pile that keeps its notes needs an idName");
  if (!idName.empty()) {
    r.UniqueName("idName", idName, "piles");
    ClaimLevelKey(r, "idName", idName + "_Cash");
  }
}

void CashPoints::OnStart() {
  if (onStart) Initialize();
}

std::string CashPoints::CountKey() const { return LevelKey(idName + "_Cash"); }

void CashPoints::Initialize() {
  if (go) return;  // a station initialised twice must not restore its pile twice
  player = GameManager::Instance()->player;
  go = true;
  Load();
  // A restored pile shows exactly what was left in it: the multipliers belong to payments, and
  // applying them again here would grow the pile at every level start.
  if (onStart)
    AddNotes(starterCount);
  else if (Prefs::HasKey(CountKey()))
    AddNotes(LoadCash());
}

std::vector<Object*> CashPoints::Notes() const {
  std::vector<Object*> out;
  for (Object* c : Container()->Children())
    if (!c->IsDestroying()) out.push_back(c);
  return out;
}

int CashPoints::CashAmmount() const {
  long long worth = static_cast<long long>(Notes().size()) + extra_;
  return worth > INT32_MAX ? INT32_MAX : static_cast<int>(worth);
}

Vector3 CashPoints::PositionCalculation(int a) const {
  return {offsetStack.x * static_cast<float>(Mod(a, xSize)),
          offsetStack.y * static_cast<float>(Div(a, xSize * ySize)),
          offsetStack.z * static_cast<float>(Mod(Div(a, xSize), ySize))};
}

void CashPoints::AddNotes(int count) {
  if (!moneyPrefab || count <= 0) return;
  World& w = GetWorld();
  Object* container = Container();
  int c = static_cast<int>(Notes().size());
  // A pile shows at most Limits::kPileNotes notes; the rest of what it was paid is kept as worth
  // that leaves with the next burst, so a huge income or a stored count costs no memory.
  if (count > Limits::kPileNotes - c) {
    long long rest = static_cast<long long>(count) - std::max(0, Limits::kPileNotes - c);
    extra_ = static_cast<int>(std::min<long long>(INT32_MAX, extra_ + rest));
    count = std::max(0, Limits::kPileNotes - c);
  }
  for (int i = 0; i < count; ++i) {
    Object* note = w.Instantiate(*moneyPrefab, container, container->Position(), Quaternion::Identity());
    if (!note) continue;
    // Slot c itself stays empty, so an empty pile's first note lies on slot 1.
    note->SetLocalPosition(PositionCalculation(c + 1 + i));
    if (auto* sphere = note->GetComponent<SphereCollider>()) sphere->SetEnabled(false);
    if (auto* flyer = note->GetComponent<LootBehaviour>())
      if (Object* first = note->GetChild(0)) flyer->loot.Set(first->GetComponent<Loot>());
  }
}

void CashPoints::CashIncome(int n) {
  float notes = multiplyerValue * static_cast<float>(n) * static_cast<float>(GameManager::multyCash);
  AddNotes(static_cast<int>(std::min(std::ceil(static_cast<double>(notes)), 2.0e9)));
  Save();
  SaveCash();
}

void CashPoints::Clear() {
  extra_ = 0;
  World& w = GetWorld();
  for (Object* note : Notes()) w.Destroy(note);
}

void CashPoints::Save() { Prefs::SetFloat("P_Cash", multiplyerValue); }

void CashPoints::SaveCash() {
  // A pile on its way out (its level closing) no longer shows its notes; what it saved stands.
  if (GetObject().IsDestroying()) return;
  Prefs::SetInt(CountKey(), static_cast<int>(std::min<long long>(
                                INT32_MAX, static_cast<long long>(CashAmmount()) + inFlight_)));
}

void CashPoints::NoteLanded(int amount) {
  inFlight_ = amount < inFlight_ ? inFlight_ - amount : 0;
  SaveCash();
}

void CashPoints::Load() {
  // Upgrades only raise the multiplier from 1, a tenth at a time.
  if (Prefs::HasKey("P_Cash")) multiplyerValue = Prefs::GetFloat("P_Cash", multiplyerValue, 1.0f, 100.0f);
}

int CashPoints::LoadCash() const { return Prefs::GetInt(CountKey(), 0, 0, INT32_MAX); }

void CashPoints::OnTriggerStay(Collider* other) {
  if (other->GetObject().CompareTag("Player")) stayIn = true;
}

void CashPoints::OnTriggerExit(Collider* other) {
  if (!other->GetObject().CompareTag("Player")) return;
  stayIn = false;
  if (go) SaveCash();
}

void CashPoints::OnPhysicsStep() {
  if (!go || !stayIn) return;
  std::vector<Object*> notes = Notes();
  if (notes.empty()) return;  // worth beyond the notes always comes with notes
  if (delay > 0) {
    delay -= GetWorld().DeltaTime();
    return;
  }
  delay = 0.05f;
  Player* p = player.Get();
  Packs* to = p ? p->trashes.Get() : nullptr;
  if (!to) return;  // nobody to pay: the notes stay where they are
  int n = static_cast<int>(notes.size());
  int k = n / 3;
  // The newest two thirds go at once; one note flies carrying the worth of all of them, so a
  // burst credits exactly the notes that left the pile.
  int flying = k >= 1 ? k - 1 : 0;
  Object* note = notes[static_cast<size_t>(flying)];
  auto* flyer = note->GetComponent<LootBehaviour>();
  // The worth kept beyond the shown notes flies with the first burst.
  const int worth = static_cast<int>(std::min<long long>(INT32_MAX, static_cast<long long>(n - flying) + extra_));
  if (!flyer || !flyer->GrabResource(to, worth)) return;  // nothing left the pile
  flyer->noteSource.Set(&GetObject());
  extra_ = 0;
  inFlight_ = static_cast<int>(std::min<long long>(INT32_MAX, static_cast<long long>(inFlight_) + worth));
  World& w = GetWorld();
  for (int i = n - 1; i > flying; --i) w.Destroy(notes[static_cast<size_t>(i)]);
  SaveCash();
}
