#pragma once
// The hired harvester: after a short start-up it walks one of two paths across a harvest field,
// waypoint by waypoint, with its own tool (the field switches it into tool mode while it is on
// it). When its stack is full or the path ends it walks to its hand-over point, where a station
// unloads it, and starts a new pass once it is empty.
#include "staff/Workers.h"
#include "stations/HarvestCarrier.h"

class CircleClipper;
class PeelingDraw;

class WorkerGather : public ComponentOf<WorkerGather, Workers>, public HarvestCarrier {
 public:
  static constexpr const char* kTypeName = "WorkerGather";

  Ref<PeelingDraw> peeler;
  Ref<Object> peelerPoint;
  Ref<Object> peelPoints;
  Ref<CircleClipper> cutter;
  bool b = false;
  bool peelProcess = false;
  Ref<Object> myPeelPoint;
  int step = 0;
  bool deliverProcess = false;
  Ref<Object> exchangePoint;

  void CombatMode() override;
  void PeacefullMode() override;
  void PeelerWork();

  PeelingDraw* HarvestTool() override { return peeler.Get(); }
  CircleClipper* HarvestCutter() override { return cutter.Get(); }
  // A harvester picks nothing up on its way: its stack is for what its tool cuts.
  Packs* PickupStack(LootType) override { return nullptr; }

  void OnCreate() override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  void Head(Object* point);
  void ShowTool(bool shown);
};
