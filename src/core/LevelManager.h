#pragma once
// Opens the level played last and travels between levels. Lives in the boot level and
// survives every level load.
#include "platform/Binding.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class LevelManager : public ComponentOf<LevelManager> {
 public:
  static constexpr const char* kTypeName = "LevelManager";
  static LevelManager* Instance();

  int currentLevel = 1;

  void StartGame();
  void StartOver(int ind);
  void LoadLevel(int ind);
  static void DeclareOperations(OperationTable<LevelManager>& ops) { ops.Add("LoadLevel", &LevelManager::LoadLevel); }
  Sequence StartLoad(int ind);
  bool TravelPending() const { return travelling_; }

  void OnCreate() override;
  void OnDestroy() override;

 private:
  bool travelling_ = false;
};
