#pragma once
// The autoplayer: plays the loaded level the way a sensible person would, through the joystick
// only. It looks at the game's state to choose what to do next, but its only effect on the game
// is the frame's InputState (a stick it holds towards where it wants to go), so what it proves
// is what a thumb can do.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

class World;

class Bot {
 public:
  // Where the progress lines go (stdout by default).
  explicit Bot(std::function<void(const std::string&)> print = {});
  // Decides (a few times a second) and sets this frame's input. Call before the world's Tick.
  void Step(World& w);

  // What it has seen so far, for the progress line and for tests.
  int SitesBuilt() const { return sitesBuilt_; }
  int SitesTotal() const { return sitesTotal_; }
  int Served() const { return served_; }
  // The game time at which the last site was seen built (< 0: not yet).
  double AllBuiltAt() const { return allBuiltAt_; }

  enum class Task { None, Build, Collect, Cashier, Shelf, Take, Load, Harvest };
  Task CurrentTask() const { return task_; }

 private:
  void Decide(World& w);
  void CountProgress(World& w);
  // Steers the stick towards `to`; true once the player is within `arrive` of it.
  bool SteerTo(World& w, Vector3 to, float arrive);
  void Release(World& w);
  Vector3 NextSweepPoint();

  std::function<void(const std::string&)> print_;
  Task task_ = Task::None;
  Ref<Object> target_;          // what the task is about (a site, a pile, a zone, a field)
  Vector3 goal_;                // where to walk now
  double taskSince_ = 0;
  double nextDecide_ = 0;
  double nextReport_ = 60;
  // Harvest sweep across the field's rectangle.
  Vector3 fieldMin_, fieldMax_;
  int sweepIndex_ = 0;
  // Getting unstuck from a belt or a shelf body in the way.
  Vector3 lastPos_;
  double lastMoveCheck_ = 0;
  double sidestepUntil_ = 0;
  Vector3 sidestep_;
  int sidestepSign_ = 1;
  std::vector<Vector3> path_;
  Vector3 pathGoal_;
  double repathAt_ = 0;
  double cashierRestUntil_ = 0;
  int lastBackCount_ = 0;
  double lastBackGain_ = 0;
  Vector3 exitGoal_;
  double exitUntil_ = 0;
  int sitesBuilt_ = 0, sitesTotal_ = 0, served_ = 0;
  double allBuiltAt_ = -1;
  std::set<uint64_t> paidSeen_;
};
