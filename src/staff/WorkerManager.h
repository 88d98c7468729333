#pragma once
// The level's staff roster: recreates the delivery workers hired in this level at start-up,
// hires new ones, keeps the shared staff settings, and lists the work areas and work spots.
#include <vector>

#include "core/Singleton.h"

class WorkArea;
class WorkerDeliver;
class WorkExchange;
class WorkPeeling;
struct Template;

class WorkerManager : public Singleton<WorkerManager> {
 public:
  static constexpr const char* kTypeName = "WorkerManager";
  // A level never holds more hired delivery workers than this, whatever the store says.
  static constexpr int kMaxStaff = 50;

  const Template* workerPref = nullptr;
  std::vector<Ref<WorkArea>> workAreas;
  std::vector<Ref<WorkerDeliver>> workers;
  std::vector<Ref<WorkExchange>> exchangePoints;
  std::vector<Ref<WorkPeeling>> peelPoints;
  Ref<Object> workerWaitingPoint;
  Ref<Object> workSpawnPoint;
  // What a delivery worker carries before any capacity upgrade.
  int inventoryCap = 3;

  void Initialize() { Load(); }
  void Load();
  void Save();
  void AddWorker(WorkerDeliver* worker);
  void RemoveWorker(WorkerDeliver* worker);
  void ChangeStaffCapacity(int count);
  // A new delivery worker from the roster's template, at `at` (the spawn point when null). It is
  // counted in the stored staff count at once.
  Object* Hire(Object* at);
  // The delivery workers hired in this level (recreated and hired), whether or not they have
  // been enabled yet.
  int Hired() const { return hired_; }
  // "S_Speed" and "S_inventoryCap" from what is in force now, with or without workers.
  void SaveSettings();
  // The stored staff speed factor, or the one in force when the stored one is unusable.
  static float StoredSpeed();
  // The stored delivery capacity, or `fallback` when there is none or it is unusable.
  static int StaffCapacity(int fallback);
  // The capacity delivery workers of this level have now.
  int Capacity() const;

  void Read(FieldReader& r) override;

 private:
  Object* MakeWorker(Object* at, int index);
  int hired_ = 0;
  bool loaded_ = false;
};
