#pragma once
// An item stack: a visible grid pile of items under an anchor node, with per-kind counters of
// the items resting in it and of those flying towards it (their place is reserved at take-off).
// Items move between stacks one at a time, paced per stack; stacks marked for saving write their
// counts in the frame they change and rebuild their pile from them when the level starts.
#include <array>
#include <string>
#include <vector>

#include "characters/LootType.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class Loot;

// A serialisable pair; nothing uses it yet.
struct LootStorage {
  LootType lootType = LootType::Money;
  int lootCount = 0;
};

class Packs : public ComponentOf<Packs> {
 public:
  static constexpr const char* kTypeName = "Packs";

  std::string idName;
  std::vector<LootType> neededLoot;
  std::array<int, kLootTypes> countTypeFill{};
  std::array<int, kLootTypes> floatLoot{};
  bool infinitePack = false;
  int max = 10;
  bool forSave = false;
  Vector3 offset{0.5f, 0.3f, 0.5f};
  Ref<Object> packs;
  int xSize = 1;
  int ySize = 1;
  Ref<Object> maxIndicator;
  bool preConfig = false;
  bool loaded = false;
  float delay = 0;
  float delayToClient = 0;
  // Items that left the pile for its station's belt and are not made into anything yet. The
  // station still holds them, so they are saved with the stack and lie in it again at load.
  std::array<int, kLootTypes> onBelt{};

  int CountFill() const;
  bool Full() const { return CountFill() >= max; }
  bool isLootContains(LootType type) const { return countTypeFill[static_cast<size_t>(type)] > 0; }
  void MaxIndicator();
  Vector3 PositionCalculation(int n) const;
  void InventoryRestack();
  bool InventoryExchange(Packs* from, Packs* to);
  bool ToClient(Packs* from, Packs* to, LootType needType);
  void ClearPack();
  int Consume(Packs* to, int needed, bool forConstruct);
  void LoadInventory();
  void SaveInventory();
  Sequence TimeToSave();
  void Initialize() {}
  static bool CheckNeededLoot(LootType type, const Packs* inv);

  // The anchor (the stack's own object when no anchor is set).
  Object* Anchor() const {
    Object* anchor = packs.Get();
    return anchor ? anchor : &GetObject();
  }
  std::string SaveKey(int kind) const;
  // The items lying in the pile now, by kind (those about to be destroyed left out).
  std::array<int, kLootTypes> RestingByKind() const;
  // What the store keeps for this stack, by kind: the items lying in it, those flying towards it
  // (their place is taken, and they leave their old stack's count the moment they take off) and
  // those on its station's belt. So an item in the air or on a belt is in exactly one store.
  std::array<int, kLootTypes> SavedCounts() const;

  void OnEnable() override;
  void OnAfterFrame() override;
  void Read(FieldReader& r) override;
  void Validate(FieldReader& r) override;

 private:
  // Moves the first resting item for which wanted(kind) holds; asked by a stack in every step
  // a character stands at it, so the test is called directly.
  template <class Wanted>
  bool Exchange(Packs* from, Packs* to, float& timer, const Wanted& wanted);
  void WriteCounts(bool all);

  // The counters as they were when the stored counts were last brought up to date, and those
  // counts: a frame that changed none of the counters writes nothing.
  struct Seen {
    int children = -1;
    std::array<int, kLootTypes> fill{}, flying{}, belt{};
    bool operator==(const Seen&) const = default;
  };
  Seen seen_;
  std::array<int, kLootTypes> stored_{};
};

// Portion of the balance that Consume takes for a site that still wants `needed` (base: the
// value of one money unit).
int ConsumePortion(int balance, int base, int needed);
