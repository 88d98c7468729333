#pragma once
// A hired hand that carries finished goods from conveyors to shelves. It only decides where to
// stand: the conveyor's output zone fills its stack and the shelf's loading zone empties it. A
// spot is taken while a worker is its child, so two workers never choose the same one.
#include "staff/Workers.h"

class Conveyour;
class Shelf;

class WorkerDeliver : public ComponentOf<WorkerDeliver, Workers> {
 public:
  static constexpr const char* kTypeName = "WorkerDeliver";
  enum class workState { searchWork = 0, goToConveyer = 1, addItems = 2, goToShelf = 3, goToWaitPoint = 4 };

  workState state = workState::searchWork;
  Ref<Conveyour> conveyour;
  Ref<Shelf> shelf;

  void SearchForWork();
  void GoToShelf();
  bool canShelfTakeItem(Conveyour* _conveyour) const;
  int GetShelf(Conveyour* _conveyour) const;
  bool CheckType(LootType type) const;
  bool checkDistanceToTarget() const { return DistanceToTarget() < kArrive; }

  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  // A shelf that is built, has room and takes this kind.
  static bool Takes(const Shelf* s, LootType kind);
  void SendToWait();
  // A load with no trip behind it (taken up again at a start): to any started shelf that sells it.
  void TakeLoadToAShelf();
};
