#pragma once
// Where customers pay: while someone stands on the cashier's spot, the client at the front of
// the line pays once every 0.75 seconds at most, into the counter's cash pile.
#include "stations/Building.h"

class CashPoints;
class ClientManager;
class WorkArea;
class WorkerCounter;

class Counter : public ComponentOf<Counter, Building> {
 public:
  static constexpr const char* kTypeName = "Counter";
  static constexpr float kCooldown = 0.75f;

  Ref<WorkArea> workArea;
  Ref<CashPoints> cashPoint;
  Ref<ClientManager> clientManager;
  Ref<Object> AngryClient;
  Ref<WorkerCounter> worker;  // the hired cashier, if the level has one
  int income = 6;
  float cooldown = 0;
  int inc = 0;
  bool go = false;

  void Initialize() override;
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  void ShowAngry(bool shown);
};
