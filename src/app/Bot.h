#pragma once
// The autoplayer: plays the loaded level the way a sensible person would, through the joystick
// only. It looks at the game's state to choose what to do next, but its only effect on the game
// is the frame's InputState (a stick it holds towards where it wants to go), so what it proves
// is what a thumb can do.
//
// Like a person it looks at the shop a few times a second and steers smoothly in between; what
// the level is made of (places, stations, fields, the bin) it learns once per level. In the
// upgrade window it taps a shown buy button, as a thumb would.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

class BuyPlace;
class MapButton;
class CashPoints;
class ClientManager;
class ConstructionSite;
class Conveyour;
class GameManager;
class Player;
class Shelf;
class SnowField;
class Trasher;
class UIUpdate;
class Workers;
class UpgradeZone;
class World;

class Bot {
 public:
  // Where the progress lines go (stdout by default).
  explicit Bot(std::function<void(const std::string&)> print = {});
  // Decides (a few times a second) and sets this frame's input. Call before the world's Tick.
  void Step(World& w);

  // What it has seen so far, for the progress line and for tests.
  int SitesBuilt() const { return sitesBuilt_; }
  int AdsWatched() const { return adsWatched_; }
  int OffersDeclined() const { return offersDeclined_; }
  int SitesTotal() const { return sitesTotal_; }
  int Served() const { return served_; }
  // Workers standing in the level (hired, cashier, harvesters) and upgrades bought (window
  // entries and zone levels), as the game holds them.
  int Workers() const { return workers_; }
  int Upgrades() const { return upgrades_; }
  // The game time at which the last site was seen built (< 0: not yet).
  double AllBuiltAt() const { return allBuiltAt_; }

  enum class Task { None, Build, Collect, Cashier, Shelf, Take, Load, Harvest, Upgrade, Buy };
  Task CurrentTask() const { return task_; }
  // Where it is walking to now (on the ground).
  Vector3 Goal() const { return goal_; }

  // A box on the ground (world x/z), for the places the bot keeps out of.
  struct Area {
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
  };
  // Where to stand so that a body of `radius` touches `zone` and none of `avoid`: the middle of
  // the zone when that leaves `enough` room (returns false), else the roomiest spot, the nearest
  // to the middle of equally roomy ones (returns true). `slack` gets how far the body may drift
  // from `spot` and still be right (<= 0: there is no such spot).
  static bool StandPoint(const Area& zone, const std::vector<Area>& avoid, float radius, float enough, Vector3* spot,
                         float* slack);
  // Whether a body of `radius` walking from `from` along `path` keeps off all of `avoid`.
  // The balance and everything it went into: places, upgrade zones and catalogue purchases
  // (each level bought at its price, and what is paid towards the next). Play moves money
  // between these and only adds to the sum, so a kill may never lower it.
  static long long Wealth(World& w);
  static bool PathClear(Vector3 from, const std::vector<Vector3>& path, const std::vector<Area>& avoid, float radius);

 private:
  // The level's places and stations: a level brings them all along when it loads (nothing
  // made later carries one), so one look per level is enough.
  struct Scene {
    const World* world = nullptr;
    uint64_t generation = 0;
    std::vector<Ref<BuyPlace>> places;
    std::vector<Ref<ConstructionSite>> sites;
    std::vector<Ref<CashPoints>> piles;
    std::vector<Ref<Shelf>> shelves;
    std::vector<Ref<Conveyour>> conveyors;
    std::vector<Ref<SnowField>> fields;
    std::vector<Ref<Trasher>> bins;
    std::vector<Ref<ClientManager>> managers;
    std::vector<Ref<UpgradeZone>> zones;
    std::vector<Ref<UIUpdate>> entries;
    std::vector<Ref<::Workers>> placedStaff;  // the staff the level places (cashier, harvesters)
    std::vector<Ref<MapButton>> cards;         // the map's location cards
  };

  void LookAtLevel(World& w);
  // Ads, as a player meets them: a full-screen ad is sat through to its end and then closed; a
  // free-build offer is taken every other time (declined when no ad comes). True while an ad
  // or an offer holds the bot's attention.
  bool AnswerAds(World& w);
  // Picks an upgrade zone or a window entry worth buying with `spare` cash; true when it did.
  bool ChooseUpgrade(World& w, const Player& p, int spare);
  // The upgrade point whose page holds this entry.
  Object* PointOf(const UIUpdate& e) const;
  void Decide(World& w);
  // Opens the map with the main window's button, takes what the cards hold and closes it again;
  // true when it did.
  bool CollectIncome();
  // The name of the location being played ("" when the map has no card for it).
  std::string LocationName(const World& w) const;
  void CountProgress(World& w);
  // Steers the stick towards `to`; true once the player `p` is within `arrive` of it.
  bool SteerTo(World& w, const GameManager& gm, const Player& p, Vector3 to, float arrive);
  void Release(World& w);
  Vector3 NextSweepPoint();
  // Walks to the zone a task is about: a spot in it clear of the bin (and of the fields, which
  // empty the hands), and the slack that spot leaves.
  void GoToZone(const Player& p, Object* zone);
  // What takes finished goods out of the hands: the bin, and the fields (stepping onto one
  // takes the tool up and drops what is carried).
  std::vector<Area> HandHazards() const;
  // The hand hazards, each grown by what a walk from `at` to `to` keeps off it.
  std::vector<Area> PassHazards(Vector3 at, Vector3 to) const;
  // The path to `to`, round the hand hazards while the hands carry goods (`carrying`).
  void PlanPath(World& w, Vector3 at, Vector3 to, bool carrying);
  // The walk from `a` to `b` by the mesh (`b` included); returns how far short of `b` the mesh
  // ends (0 without a mesh: straight on).
  float NavLeg(World& w, Vector3 a, Vector3 b, std::vector<Vector3>* out) const;
  // The hands of `p` hold goods a shelf of the level takes.
  bool CarryingGoods(const Player& p) const;

  // Shelves and conveyors in use (on an active object, enabled).
  std::vector<Shelf*> ActiveShelves(int kind) const;
  int StockOf(int kind) const;
  ClientManager* Manager() const;

  std::function<void(const std::string&)> print_;
  Scene scene_;
  Task task_ = Task::None;
  Ref<Object> target_;          // what the task is about (a site, a pile, a zone, a field)
  Vector3 goal_;                // where to walk now
  float arrive_ = 0.3f;         // how near the goal counts as there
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
  bool wasCarrying_ = false;  // whether the hands held goods at the last step
  double cashierRestUntil_ = 0;
  int lastBackCount_ = 0;
  double lastBackGain_ = 0;
  Vector3 exitGoal_;
  double exitUntil_ = 0;
  int adsWatched_ = 0, offersDeclined_ = 0, offersSeen_ = 0;
  Ref<Object> offer_;       // the free-build dialog being answered
  double offerAskedAt_ = -1;  // when the bot asked for its ad (< 0: not yet)
  double nextUpgradeAd_ = 0;  // game time before which it buys no upgrade with an ad
  int sitesBuilt_ = 0, sitesTotal_ = 0, served_ = 0, workers_ = 0, upgrades_ = 0;
  Ref<UIUpdate> buying_;  // the entry it went to the window for
  int zoneLevel_ = 0;     // the level of the zone it stands on, when it stepped on
  double allBuiltAt_ = -1;
  std::vector<uint64_t> paidSeen_;  // serials of paid clients still walking out
  std::vector<uint64_t> paidNow_;   // the next look's, kept to reuse its room
};
