#pragma once
// The level's cash ledger and the references the whole level shares.
#include <vector>

#include "characters/LootType.h"
#include "core/Singleton.h"
#include "platform/Level.h"

class Camera;
class Player;

class GameManager : public Singleton<GameManager> {
 public:
  static constexpr const char* kTypeName = "GameManager";

  Ref<Camera> cameraMain;
  static inline int multyCash = 1;   // the double-cash booster sets 2
  Ref<Player> player;
  std::vector<const Template*> ResourcesCurr;  // one item template per LootType, in order
  const Template* lb = nullptr;
  Ref<Object> clientManager;
  std::vector<LootType> clientOrders;
  std::vector<Ref<Object>> shelves;
  std::vector<Ref<Object>> conveyours;
  int GameLoop = 1;
  // Play time in seconds, stored as "Time" (a float). Counted in double: a float that gains
  // 0.02 s a frame drifts by a percent in hours of play and stops growing at 2^19 s.
  double time = 0;
  static inline int cash = 0;        // the balance, shared by every level
  Ref<Object> spawnPosition;

  // The balance. Writing shows it and saves it at once (clamped at 0).
  static int Cash() { return cash; }
  static void Cash(int value);
  static void AddCash(int ammount);

  void Initialize();
  void LoadGameLoop();
  void SaveGameLoop();
  static void DeclareOperations(OperationTable<GameManager>& ops) { ops.Add("SaveGameLoop", &GameManager::SaveGameLoop); }
  void LoadStatus();
  void SaveStatus();
  bool StatusLoaded() const { return statusLoaded_; }

  // Where run-time objects go: `spawnPosition`, or the level root when the level has none.
  Object* SpawnParent() const { return spawnPosition.Get(); }

  void Read(FieldReader& r) override;
  void OnFrame() override;

 private:
  // Until LoadStatus has run in this level, "Cash" is not written; what changed the balance in
  // that window (a note landing under the cover) is added to the loaded balance instead.
  bool statusLoaded_ = false;
  long long pendingChange_ = 0;
};
