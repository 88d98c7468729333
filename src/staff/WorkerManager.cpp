#include "staff/WorkerManager.h"

#include <algorithm>
#include <cmath>

#include "characters/Packs.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/World.h"
#include "staff/WorkerDeliver.h"
#include "staff/Workers.h"

void WorkerManager::Read(FieldReader& r) {
  r.Get("workerPref", workerPref);
  r.Get("workerWaitingPoint", workerWaitingPoint);
  r.Get("workSpawnPoint", workSpawnPoint);
  r.Get("inventoryCap", inventoryCap);
  if (inventoryCap < 1 || inventoryCap > 1000) r.Fail("inventoryCap", "a worker carries 1 to 1000 items");
  if (workerPref) {
    if (!workerPref->HasRootComponent("WorkerDeliver"))
      r.Fail("workerPref", "the template of hired workers needs a WorkerDeliver");
  }
}

float WorkerManager::StoredSpeed() {
  float v = Prefs::GetFloat("S_Speed", Workers::extraSpeed);
  // A factor the game never writes (not finite, not positive, absurdly large) keeps the one in force.
  return std::isfinite(v) && v > 0 && v <= 100 ? v : Workers::extraSpeed;
}

int WorkerManager::StaffCapacity(int fallback) {
  if (!Prefs::HasKey("S_inventoryCap")) return fallback;
  int v = Prefs::GetInt("S_inventoryCap", fallback);
  return v >= 1 && v <= 1000 ? v : fallback;
}

int WorkerManager::Capacity() const {
  for (const Ref<WorkerDeliver>& w : workers)
    if (WorkerDeliver* d = w.Get(); d && d->inventory) return d->inventory->max;
  return StaffCapacity(inventoryCap);
}

void WorkerManager::Load() {
  if (loaded_) return;  // one roster a level start
  loaded_ = true;
  std::string key = LevelKey("S_StaffCount");
  if (!Prefs::HasKey(key)) return;
  int n = Prefs::GetInt(key);
  if (n < 0 || n > kMaxStaff) {
    Log::Warning(key + " = " + std::to_string(n) + " is not a staff count; taking " +
                 std::to_string(std::clamp(n, 0, kMaxStaff)));
    n = std::clamp(n, 0, kMaxStaff);
  }
  for (int i = 0; i < n; ++i)
    if (MakeWorker(workSpawnPoint.Get(), hired_)) ++hired_;
}

Object* WorkerManager::MakeWorker(Object* at, int index) {
  if (!workerPref) return nullptr;
  Object* where = at ? at : workSpawnPoint.Get();
  Vector3 p = where ? where->Position() : Vector3{};
  Quaternion q = where ? where->Rotation() : Quaternion::Identity();
  Object* made = GetWorld().Instantiate(*workerPref, GameManager::Instance()->SpawnParent(), p, q);
  // What a worker carries is kept like any stack of the level: the n-th hired worker of a
  // level keeps its load under a name of its own, and takes it up again at the next start.
  WorkerDeliver* d = made ? made->GetComponent<WorkerDeliver>() : nullptr;
  if (Packs* load = d ? d->inventory.Get() : nullptr; load && !load->forSave) {
    load->idName = "StaffHand" + std::to_string(index);
    load->forSave = true;
    load->LoadInventory();
    load->StartSequence(load->TimeToSave());
  }
  return made;
}

Object* WorkerManager::Hire(Object* at) {
  if (hired_ >= kMaxStaff) return nullptr;
  Object* made = MakeWorker(at, hired_);
  if (!made) return nullptr;
  ++hired_;
  Save();
  return made;
}

void WorkerManager::Save() { Prefs::SetInt(LevelKey("S_StaffCount"), hired_); }

void WorkerManager::SaveSettings() {
  Prefs::SetFloat("S_Speed", Workers::extraSpeed);
  Prefs::SetInt("S_inventoryCap", Capacity());
}

void WorkerManager::AddWorker(WorkerDeliver* worker) {
  if (!worker) return;
  worker->Load();
  if (std::find(workers.begin(), workers.end(), worker) == workers.end()) workers.emplace_back(worker);
}

void WorkerManager::RemoveWorker(WorkerDeliver* worker) {
  std::erase_if(workers, [worker](const Ref<WorkerDeliver>& r) { return !r || r == worker; });
}

void WorkerManager::ChangeStaffCapacity(int count) {
  // The capacity is the roster's, not only its members': a level with nobody hired yet still
  // remembers what was paid for, and the next worker hired takes it.
  int cap = std::clamp(Capacity() + count, 1, 1000);
  for (const Ref<WorkerDeliver>& w : workers)
    if (WorkerDeliver* d = w.Get(); d && d->inventory) d->inventory->max = cap;
  Prefs::SetInt("S_inventoryCap", cap);
}
