/*
 * Loads the fields of the staff's work spots and keeps two of the three kinds listed in
 * WorkerManager. Enabling such a spot joins it to the roster's list and disabling it takes it out;
 * a trash spot is only loaded and joins no list.
 */
#include "staff/WorkSpots.h"

#include <algorithm>

#include "characters/Packs.h"
#include "platform/Level.h"
#include "staff/WorkerManager.h"

namespace {
template <class T>
void Join(std::vector<Ref<T>>& list, T* self) {
  if (std::find(list.begin(), list.end(), self) == list.end()) list.emplace_back(self);
}
template <class T>
void Leave(std::vector<Ref<T>>& list, T* self) {
  // Also sweeps out references whose object is gone, not just this spot.
  std::erase_if(list, [self](const Ref<T>& r) { return !r || r == self; });
}
}  // namespace

void WorkExchange::Read(FieldReader& r) {
  r.Get("packs", packs);
  r.Get("stopPoint", stopPoint);
  r.Get("isCasher", isCasher);
}
void WorkExchange::OnEnable() { Join(WorkerManager::Instance()->exchangePoints, this); }
void WorkExchange::OnDisable() {
  // The roster may be gone before its spots are disabled, so its existence is checked first.
  if (WorkerManager::Exists()) Leave(WorkerManager::Instance()->exchangePoints, this);
}

void WorkPeeling::Read(FieldReader& r) {
  r.Get("peelPoints", peelPoints);
  r.GetEnum("snow", snow, LootTypeNames());
  r.Get("converterIceCream", converterIceCream);
  r.Get("converterCars", converterCars);
}
void WorkPeeling::OnEnable() { Join(WorkerManager::Instance()->peelPoints, this); }
void WorkPeeling::OnDisable() {
  if (WorkerManager::Exists()) Leave(WorkerManager::Instance()->peelPoints, this);
}

void WorkTrash::Read(FieldReader& r) {
  r.Get("pack1", pack1);
  r.Get("pack2", pack2);
  r.Get("isTrasher", isTrasher);
}
