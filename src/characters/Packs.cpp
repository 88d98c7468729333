#include "characters/Packs.h"

#include <algorithm>

#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Prefs.h"
#include "platform/World.h"

namespace {
// Truncating 32-bit division where a division by zero gives 0 (and a remainder by zero gives
// the dividend), as the grid layout has always done for odd sizes.
int Div(int a, int b) { return b == 0 ? 0 : a / b; }
int Mod(int a, int b) { return b == 0 ? a : a % b; }

Loot* LootOf(Object* o) { return o ? o->GetComponent<Loot>() : nullptr; }
}  // namespace

void Packs::Read(FieldReader& r) {
  r.Get("idName", idName);
  r.GetEnumList("neededLoot", neededLoot, LootTypeNames());
  r.Get("infinitePack", infinitePack);
  r.GetCount("max", max);
  r.Get("forSave", forSave);
  r.Get("offset", offset);
  r.Get("packs", packs);
  r.Get("xSize", xSize);
  r.Get("ySize", ySize);
  r.Get("maxIndicator", maxIndicator);
  r.Get("preConfig", preConfig);
  // Read from its template first, a stack gets its name, and its keys, from the instance.
  if (forSave && !idName.empty()) {
    r.UniqueName("idName", idName, "stacks");
    for (int k = 0; k < kLootTypes; ++k) ClaimLevelKey(r, "idName", idName + std::to_string(k));
  }
}

void Packs::Validate(FieldReader& r) {
  if (forSave && idName.empty()) r.Fail("idName", "a stack that saves needs an idName");
}

int Packs::CountFill() const {
  int n = Anchor()->ChildCount();
  for (int f : floatLoot) n += f;
  return n;
}

void Packs::MaxIndicator() {
  if (maxIndicator) maxIndicator->SetActive(CountFill() >= max);
}

Vector3 Packs::PositionCalculation(int n) const {
  int column = Mod(n, xSize);
  int row = Div(n, xSize);
  int depth = Mod(row, ySize);
  // xSize * ySize in 64 bits: a product past the int range is a level-data fault, not a crash.
  long long cells = static_cast<long long>(xSize) * ySize;
  int layer = cells == 0 || cells > INT32_MAX || cells < INT32_MIN ? 0 : n / static_cast<int>(cells);
  return {offset.x * column, offset.y * layer, offset.z * depth};
}

void Packs::InventoryRestack() {
  Object* anchor = Anchor();
  for (int i = 0; i < anchor->ChildCount(); ++i) anchor->GetChild(i)->SetLocalPosition(PositionCalculation(i));
}

bool Packs::CheckNeededLoot(LootType type, const Packs* inv) {
  return std::find(inv->neededLoot.begin(), inv->neededLoot.end(), type) != inv->neededLoot.end();
}

template <class Wanted>
bool Packs::Exchange(Packs* from, Packs* to, float& timer, const Wanted& wanted) {
  if (timer >= 0) {
    timer -= GetWorld().DeltaTime();
    return false;
  }
  timer = 0.1f;
  if (!from || !to) return false;
  if (from->CountFill() <= 0) return false;
  if (to->CountFill() >= to->max) return false;
  Object* anchor = from->Anchor();
  Loot* item = nullptr;
  for (Object* child : anchor->Children()) {
    Loot* l = LootOf(child);
    if (l && !child->IsDestroying() && wanted(l->myLootType)) {
      item = l;
      break;
    }
  }
  if (!item) return false;
  LootType kind = item->myLootType;
  LootBehaviour* flyer = item->CreateDropper();
  if (!flyer) return false;
  flyer->GrabResource(to, 0);
  int& count = from->countTypeFill[static_cast<size_t>(kind)];
  if (count > 0) --count;
  from->InventoryRestack();
  from->MaxIndicator();
  return true;
}

bool Packs::InventoryExchange(Packs* from, Packs* to) {
  return Exchange(from, to, delay, [to](LootType k) { return CheckNeededLoot(k, to); });
}

bool Packs::ToClient(Packs* from, Packs* to, LootType needType) {
  return Exchange(from, to, delayToClient, [needType](LootType k) { return k == needType; });
}

void Packs::ClearPack() {
  World& w = GetWorld();
  for (Object* child : Anchor()->Children()) w.Destroy(child);
  countTypeFill.fill(0);
}

int ConsumePortion(int balance, int base, int needed) {
  if (balance < 1) return 0;
  int portion = base;
  if (needed >= 101)
    portion = base * 100;
  else if (needed >= 11)
    portion = base * 10;
  else if (needed >= 6)
    portion = base * 5;
  if (balance < portion) portion = base;
  return portion;
}

int Packs::Consume(Packs* to, int needed, bool forConstruct) {
  GameManager* gm = GameManager::Instance();
  const Template* money = gm->ResourcesCurr.empty() ? nullptr : gm->ResourcesCurr[0];
  if (!money || !to) return 0;
  World& w = GetWorld();
  // The base unit is the money template's price; the loader makes sure it is 1, so that a
  // portion never credits more than it took.
  const int base = 1;
  int portion = ConsumePortion(GameManager::cash, base, needed);
  if (portion <= 0) return 0;
  GameManager::Cash(GameManager::cash - portion);
  Vector3 at = gm->player ? gm->player->GetObject().Position() + Vector3{0, 1, 0} : GetObject().Position();
  Object* note = w.Instantiate(*money, gm->SpawnParent(), at, Quaternion::Identity());
  Loot* loot = LootOf(note);
  if (!loot) return portion;
  loot->price = portion;
  LootBehaviour* flyer = loot->CreateDropper();
  if (!flyer) return portion;
  if (forConstruct)
    flyer->forConstruct = true;
  else
    flyer->forUpgrade = true;
  flyer->GrabResource(to, 0);
  return portion;
}

std::array<int, kLootTypes> Packs::RestingByKind() const {
  std::array<int, kLootTypes> n{};
  for (Object* child : Anchor()->Children())
    if (Loot* l = LootOf(child); l && !child->IsDestroying()) ++n[static_cast<size_t>(l->myLootType)];
  return n;
}

std::string Packs::SaveKey(int kind) const { return LevelKey(idName + std::to_string(kind)); }

void Packs::OnEnable() {
  // Showing a stack again must not forget what rests in it: the unlock sequence hides and shows
  // stations at every level start. Recount what lies here; keep the places reserved by items
  // still in the air.
  countTypeFill = RestingByKind();
  if (forSave) {
    LoadInventory();
    StartSequence(TimeToSave());
  }
}

std::array<int, kLootTypes> Packs::SavedCounts() const {
  std::array<int, kLootTypes> n = RestingByKind();
  for (size_t k = 0; k < n.size(); ++k) n[k] += std::max(0, floatLoot[k]) + std::max(0, onBelt[k]);
  return n;
}

void Packs::OnAfterFrame() {
  if (!forSave) {
    Component::OnAfterFrame();  // nothing to keep: not called again
    return;
  }
  // Written in the frame of the change, inside that frame's store group: the counts a killed run
  // leaves behind are those of the same moment as the balance and the piles beside them.
  if (loaded) WriteCounts(false);
}

void Packs::WriteCounts(bool all) {
  Seen now{Anchor()->ChildCount(), countTypeFill, floatLoot, onBelt};
  if (!all && now == seen_) return;
  seen_ = now;
  std::array<int, kLootTypes> counts = SavedCounts();
  Prefs::BeginGroup();
  for (int k = 0; k < kLootTypes; ++k) {
    size_t i = static_cast<size_t>(k);
    if (all || counts[i] != stored_[i]) Prefs::SetInt(SaveKey(k), counts[i]);
  }
  Prefs::EndGroup();
  stored_ = counts;
}

void Packs::LoadInventory() {
  if (!forSave || loaded) return;
  GameManager* gm = GameManager::Instance();
  World& w = GetWorld();
  Object* anchor = Anchor();
  for (int k = 0; k < kLootTypes; ++k) {
    std::string key = SaveKey(k);
    if (!Prefs::HasKey(key)) continue;
    int n = Prefs::GetInt(key, 0, 0, Limits::kStackItems);
    // What the store holds, as it is: a value that had to be clamped is written again.
    stored_[static_cast<size_t>(k)] = Prefs::GetInt(key);
    const Template* t = static_cast<size_t>(k) < gm->ResourcesCurr.size() ? gm->ResourcesCurr[static_cast<size_t>(k)] : nullptr;
    for (int i = 0; i < n && t; ++i) {
      if (CountFill() >= max) break;  // never more than the stack holds
      Object* item = w.Instantiate(*t, anchor);
      item->SetRotation(Quaternion::Identity());
      item->SetLocalPosition(PositionCalculation(anchor->ChildCount() - 1));
      ++countTypeFill[static_cast<size_t>(k)];
      InventoryRestack();
    }
  }
  loaded = true;
}

void Packs::SaveInventory() {
  // Every kind, counted from the pile itself, in one commit; then made to survive a power cut.
  WriteCounts(true);
  Prefs::Save();
}

Sequence Packs::TimeToSave() {
  for (;;) {
    co_await Wait(25.0f);
    SaveInventory();
  }
}
