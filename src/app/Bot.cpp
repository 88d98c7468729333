#include "app/Bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "characters/FloatingJoystick.h"
#include "characters/LootType.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "characters/Trasher.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "customers/ClientManager.h"
#include "customers/ClientState.h"
#include "platform/CameraRig.h"
#include "platform/Input.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "progression/MapButton.h"
#include "progression/TutorialSystem.h"
#include "stations/CashPoints.h"
#include "stations/Conveyour.h"
#include "stations/Shelf.h"
#include "stations/SnowField.h"
#include "stations/WorkArea.h"
#include "construction/UIUpdate.h"
#include "construction/UpgradeSystem.h"
#include "construction/UpgradeZone.h"
#include "platform/Widgets.h"
#include "staff/WorkerDeliver.h"
#include "staff/WorkerManager.h"
#include "staff/Workers.h"
#include "stations/UpgraderPoint.h"
#include "ui/CanvasManager.h"
#include "ui/WindowState.h"

namespace {

constexpr double kDecideEvery = 0.25;   // a person glances at the shop a few times a second
constexpr double kReportEvery = 60;     // one progress line a game minute
constexpr double kUpgradeAdEvery = 300; // an upgrade bought with an ad at most every five minutes
constexpr float kArrive = 0.3f;         // close enough to the middle of a floor zone
constexpr float kMinArrive = 0.08f;     // the tightest spot it still finds by the stick
constexpr float kSweepArrive = 0.35f;
constexpr float kSweepRow = 0.7f;       // the tool carves a strip about this wide
constexpr int kSmallPile = 3;           // notes worth a detour when no site is waiting for cash
constexpr float kBodyRadius = 0.45f;    // the player's body, as the triggers feel it
constexpr float kClearance = 0.05f;     // kept between the body and a hazard it stands by
// Kept between the body and a hazard it walks past: the body's speed follows the stick with a
// lag of about 1/12 s, so a turn at full speed (5 units a second) drifts some 0.4 units on
// along the old heading.
constexpr float kPassBy = 0.5f;
// Detours turn this far outside that: the walk cuts a corner by up to a quarter of a unit
// before it heads for the next one.
constexpr float kCornerOut = 0.3f;

using Area = Bot::Area;

size_t Kind(LootType t) { return static_cast<size_t>(t); }

Vector3 Flat(Vector3 v) {
  v.y = 0;
  return v;
}

float FlatDistance(Vector3 a, Vector3 b) { return Flat(b - a).Length(); }

int Count(const Packs* p, LootType t) { return p ? p->countTypeFill[Kind(t)] : 0; }

LootType FieldYield(const SnowField& f) {
  if (f.forGlass) return LootType::Glass;
  if (f.forWood) return LootType::Wood;
  return LootType::Plank;
}

bool Unsold(const ConstructionSite& s) {
  return s.go && !s.open && s.construction && !s.construction->Bought();
}

int Remaining(const ConstructionSite& s) { return s.cost - s.Taken(); }

template <class T>
std::vector<Ref<T>> Refs(const std::vector<T*>& all) {
  return std::vector<Ref<T>>(all.begin(), all.end());
}

// ---- areas on the ground ----------------------------------------------------------------------

Area Grow(const Area& a, float by) { return {a.minX - by, a.minZ - by, a.maxX + by, a.maxZ + by}; }

bool StrictlyInside(const Area& a, Vector3 p) {
  return p.x > a.minX && p.x < a.maxX && p.z > a.minZ && p.z < a.maxZ;
}

// How far `p` lies inside the area (> 0) or outside it (< 0, the distance to it).
float Depth(const Area& a, Vector3 p) {
  float dx = std::max(a.minX - p.x, p.x - a.maxX);
  float dz = std::max(a.minZ - p.z, p.z - a.maxZ);
  if (dx <= 0 && dz <= 0) return -std::max(dx, dz);
  return -std::sqrt(std::max(dx, 0.0f) * std::max(dx, 0.0f) + std::max(dz, 0.0f) * std::max(dz, 0.0f));
}

// Whether the segment a-b passes through the open area (grazing an edge does not count).
bool SegmentCrosses(const Area& r, Vector3 a, Vector3 b) {
  float t0 = 0, t1 = 1;
  float d[2] = {b.x - a.x, b.z - a.z};
  float p[2] = {a.x, a.z};
  float lo[2] = {r.minX, r.minZ}, hi[2] = {r.maxX, r.maxZ};
  for (int i = 0; i < 2; ++i) {
    if (std::fabs(d[i]) < 1e-7f) {
      if (p[i] <= lo[i] || p[i] >= hi[i]) return false;
      continue;
    }
    float ta = (lo[i] - p[i]) / d[i], tb = (hi[i] - p[i]) / d[i];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 >= t1) return false;
  }
  return t1 - t0 > 1e-6f;
}

float PathLength(Vector3 from, const std::vector<Vector3>& path) {
  float n = 0;
  for (Vector3 p : path) {
    n += FlatDistance(from, p);
    from = p;
  }
  return n;
}

bool FlatArea(const Object& o, Area* out) {
  Collider* c = o.GetComponent<Collider>();
  if (!c || !c->TakingPart()) return false;
  Bounds b = c->GetWorldShape().GetBounds();
  *out = {b.min.x, b.min.z, b.max.x, b.max.z};
  return true;
}

}  // namespace

Bot::Bot(std::function<void(const std::string&)> print) : print_(std::move(print)) {
  if (!print_)
    print_ = [](const std::string& line) {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    };
}

void Bot::LookAtLevel(World& w) {
  if (scene_.world == &w && scene_.generation == w.LevelGeneration()) return;
  scene_ = Scene{};
  scene_.world = &w;
  scene_.generation = w.LevelGeneration();
  scene_.places = Refs(w.FindComponents<BuyPlace>(true));
  scene_.sites = Refs(w.FindComponents<ConstructionSite>(true));
  scene_.piles = Refs(w.FindComponents<CashPoints>(true));
  scene_.shelves = Refs(w.FindComponents<Shelf>(true));
  scene_.conveyors = Refs(w.FindComponents<Conveyour>(true));
  scene_.fields = Refs(w.FindComponents<SnowField>(true));
  scene_.bins = Refs(w.FindComponents<Trasher>(true));
  scene_.managers = Refs(w.FindComponents<ClientManager>(true));
  scene_.zones = Refs(w.FindComponents<UpgradeZone>(true));
  scene_.entries = Refs(w.FindComponents<UIUpdate>(true));
  scene_.cards = Refs(w.FindComponents<MapButton>(true));
  // Hired delivery workers are made later and listed by the roster; the rest the level places.
  for (::Workers* wk : w.FindComponents<::Workers>(true))
    if (!dynamic_cast<WorkerDeliver*>(wk)) scene_.placedStaff.emplace_back(wk);
  paidSeen_.clear();
}

bool Bot::AnswerAds(World& w) {
  double now = w.UnscaledTime();
  if (Object* overlay = w.FindPath("AdNetwork/AdOverlay"); overlay && Widgets::ObjectShown(*overlay)) {
    Release(w);
    Object* countdown = overlay->FindChild("AdCountdown");
    Text* t = countdown ? countdown->GetComponent<Text>() : nullptr;
    // The countdown says when the ad is over; closing before then forfeits a reward.
    if (t && (t->text == "Reward earned!" || t->text == "Ad over") && Widgets::ClickByName(w, "AdNetwork/AdOverlay/AdClose"))
      ++adsWatched_;
    return true;
  }
  if (Object* o = offer_.Get(); o && !Widgets::ObjectShown(*o)) {
    offer_ = nullptr;
    offerAskedAt_ = -1;
  }
  if (!offer_) {
    for (const Ref<ConstructionSite>& r : scene_.sites) {
      ConstructionSite* site = r.Get();
      if (site && site->canvasUI && Widgets::ObjectShown(*site->canvasUI)) {
        offer_ = site->canvasUI;
        ++offersSeen_;
        break;
      }
    }
    if (!offer_) return false;
  }
  Release(w);
  ConstructionSite* site = offer_->GetComponentInParent<ConstructionSite>();
  if (!site || !site->buttonYes || !site->buttonNo) return false;
  bool take = offersSeen_ % 2 == 1;
  if (take && offerAskedAt_ < 0) {
    offerAskedAt_ = now;
    Widgets::ClickByName(w, site->buttonYes->GetObject().Path());
  } else if (!take || now - offerAskedAt_ > 2) {
    // No ad came (none loaded, or it ended without a reward): go on paying cash.
    if (Widgets::ClickByName(w, site->buttonNo->GetObject().Path())) ++offersDeclined_;
  }
  return true;
}

void Bot::Step(World& w) {
  LookAtLevel(w);
  if (AnswerAds(w)) return;
  double now = w.Time();
  if (now >= nextReport_) {
    CountProgress(w);
    char line[240];
    int n = std::snprintf(line, sizeof line, "bot: %.0f s, cash %d, sites %d/%d, served %d", now, GameManager::Cash(),
                          sitesBuilt_, sitesTotal_, served_);
    // How far a newcomer's arrows would have come by now: the bot plays the same steps.
    if (TutorialSystem::Exists() && n > 0 && n < static_cast<int>(sizeof line)) {
      const TutorialSystem* ts = TutorialSystem::Instance();
      if (ts->Initialized() && !ts->arrows.empty())
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", tutorial %d/%zu",
                           std::min(ts->currentStep, static_cast<int>(ts->arrows.size())), ts->arrows.size());
    }
    if (n > 0 && n < static_cast<int>(sizeof line))
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", workers %d, upgrades %d", workers_,
                         upgrades_);
    std::string where = LocationName(w);
    if (!where.empty() && n > 0 && n < static_cast<int>(sizeof line))
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", location %s", where.c_str());
    if (n > 0 && n < static_cast<int>(sizeof line))
      std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", wealth %lld", Wealth(w));
    print_(line);
    while (nextReport_ <= now) nextReport_ += kReportEvery;
  }
  if (now >= nextDecide_) {
    nextDecide_ = now + kDecideEvery;
    CountProgress(w);
    Decide(w);
  }
  GameManager* gm = GameManager::Instance();
  Player* p = gm ? gm->player.Get() : nullptr;
  if (!p || task_ == Task::None) {
    if (!p || exitUntil_ <= now) {
      Release(w);
      return;
    }
  }
  if (task_ == Task::Harvest) {
    if (SteerTo(w, *gm, *p, goal_, kSweepArrive)) goal_ = NextSweepPoint();
    return;
  }
  if (SteerTo(w, *gm, *p, goal_, arrive_)) Release(w);
}

std::string Bot::LocationName(const World& w) const {
  for (const Ref<MapButton>& r : scene_.cards)
    if (const MapButton* c = r.Get(); c && c->levelId == w.LevelIndex()) return c->levelName;
  return "";
}

bool Bot::CollectIncome() {
  // Worth the taps once a card holds five minutes of its income.
  MapButton* due = nullptr;
  for (const Ref<MapButton>& r : scene_.cards)
    if (MapButton* c = r.Get(); c && c->Opened() && c->passiveIncome >= 5 * c->Rate()) due = c;
  if (!due) return false;
  CanvasManager* canvas = CanvasManager::Instance();
  WindowStateMain* main = canvas ? canvas->stateMain() : nullptr;
  WindowStateMap* map = canvas ? canvas->stateMap() : nullptr;
  if (!main || !map || !main->buttonMap || !main->buttonMap->Shown() || map->toggled) return false;
  if (!main->buttonMap->Click() || !map->toggled) return false;
  for (const Ref<MapButton>& r : scene_.cards)
    if (MapButton* c = r.Get(); c && c->incomeTake && c->passiveIncome > 0) c->incomeTake->Click();
  if (map->exit) map->exit->Click();
  return true;
}

long long Bot::Wealth(World& w) {
  long long wealth = GameManager::Cash();
  for (ConstructionSite* site : w.FindComponents<ConstructionSite>(true))
    wealth += site->construction && site->construction->Bought() ? site->construction->cost : site->Taken();
  auto bought = [](const CostConfig& costs, int levels) {
    long long sum = 0;
    for (int l = 0; l < levels; ++l) sum += costs.Price(l);
    return sum;
  };
  for (UpgradeZone* z : w.FindComponents<UpgradeZone>(true)) wealth += bought(z->_cost, z->currentLevel) + z->Taken();
  for (UIUpdate* e : w.FindComponents<UIUpdate>(true)) wealth += bought(e->_costs, e->level);
  return wealth;
}

void Bot::CountProgress(World& w) {
  int built = 0, total = 0;
  for (const Ref<BuyPlace>& r : scene_.places)
    if (BuyPlace* b = r.Get()) {
      ++total;
      if (b->Bought()) ++built;
    }
  sitesBuilt_ = built;
  sitesTotal_ = total;
  int upgrades = 0;
  for (const Ref<UIUpdate>& r : scene_.entries)
    if (UIUpdate* e = r.Get()) upgrades += e->level;
  for (const Ref<UpgradeZone>& r : scene_.zones)
    if (UpgradeZone* z = r.Get()) upgrades += z->currentLevel;
  upgrades_ = upgrades;
  int staff = WorkerManager::Exists() ? static_cast<int>(WorkerManager::Instance()->workers.size()) : 0;
  for (const Ref<::Workers>& r : scene_.placedStaff)
    if (::Workers* wk = r.Get()) staff += wk->IsActiveAndEnabled() ? 1 : 0;
  workers_ = staff;
  if (total > 0 && built == total && allBuiltAt_ < 0) allBuiltAt_ = w.Time();
  // A client counts as served once it has paid; remember the ones still walking out. Every
  // client is one of its manager's until it leaves the level.
  std::vector<uint64_t>& alive = paidNow_;
  alive.clear();
  for (const Ref<ClientManager>& m : scene_.managers) {
    ClientManager* cm = m.Get();
    if (!cm) continue;
    for (const Ref<Client>& r : cm->currentClients) {
      Client* c = r.Get();
      if (!c || !c->paid) continue;
      uint64_t id = c->GetObject().Serial();
      alive.push_back(id);
      if (std::find(paidSeen_.begin(), paidSeen_.end(), id) == paidSeen_.end()) ++served_;
    }
  }
  paidSeen_.swap(alive);
}

std::vector<Shelf*> Bot::ActiveShelves(int kind) const {
  std::vector<Shelf*> out;
  for (const Ref<Shelf>& r : scene_.shelves)
    if (Shelf* s = r.Get();
        s && s->IsActiveAndEnabled() && static_cast<int>(s->storeType) == kind && s->loadPlace && s->inventory)
      out.push_back(s);
  return out;
}

// Items of this kind customers can still find: on its shelves and waiting at its conveyors.
int Bot::StockOf(int kind) const {
  int n = 0;
  for (Shelf* s : ActiveShelves(kind)) n += s->inventory->CountFill();
  for (const Ref<Conveyour>& r : scene_.conveyors)
    if (Conveyour* c = r.Get();
        c && c->IsActiveAndEnabled() && static_cast<int>(c->outType) == kind && c->takeInventory)
      n += c->takeInventory->CountFill();
  return n;
}

ClientManager* Bot::Manager() const {
  for (const Ref<ClientManager>& r : scene_.managers)
    if (ClientManager* m = r.Get(); m && m->GetObject().ActiveInHierarchy()) return m;
  return nullptr;
}

bool Bot::CarryingGoods(const Player& p) const {
  Packs* hand = p.inventory.Get();
  // Off to a field, the hands are emptied on arrival whatever the way.
  if (!hand || task_ == Task::Harvest) return false;
  // Asked every frame, and the hands are empty most of the time: then no shelf needs asking.
  if (std::all_of(hand->countTypeFill.begin(), hand->countTypeFill.end(), [](int n) { return n <= 0; })) return false;
  // Goods no shelf takes (vases before their shelf is bought) are not worth a detour.
  for (const Ref<Shelf>& r : scene_.shelves)
    if (Shelf* s = r.Get(); s && s->IsActiveAndEnabled() && hand->countTypeFill[Kind(s->storeType)] > 0) return true;
  return false;
}

std::vector<Area> Bot::HandHazards() const {
  std::vector<Area> out;
  Area a;
  for (const Ref<Trasher>& r : scene_.bins)
    if (Trasher* t = r.Get(); t && t->IsActiveAndEnabled() && t->trash && FlatArea(t->trash->GetObject(), &a))
      out.push_back(a);
  for (const Ref<SnowField>& r : scene_.fields)
    if (SnowField* f = r.Get(); f && f->IsActiveAndEnabled() && FlatArea(f->GetObject(), &a)) out.push_back(a);
  return out;
}

bool Bot::StandPoint(const Area& zone, const std::vector<Area>& avoid, float radius, float enough, Vector3* spot,
                     float* slack) {
  // The room a spot leaves: how far the body may drift before it loses the zone or touches a
  // hazard.
  auto room = [&](Vector3 p) {
    float r = Depth(zone, p) + radius;
    for (const Area& h : avoid) r = std::min(r, -Depth(h, p) - radius);
    return r;
  };
  Vector3 middle{(zone.minX + zone.maxX) * 0.5f, 0, (zone.minZ + zone.maxZ) * 0.5f};
  float best = room(middle);
  if (best >= enough) {
    *spot = middle;
    *slack = best;
    return false;
  }
  // Something is in the way: the roomiest spot the body still reaches the zone from.
  Vector3 pick = middle;
  constexpr int kSteps = 16;
  Area reach = Grow(zone, radius);
  for (int i = 0; i <= kSteps; ++i)
    for (int j = 0; j <= kSteps; ++j) {
      Vector3 p{reach.minX + (reach.maxX - reach.minX) * static_cast<float>(i) / kSteps, 0,
                reach.minZ + (reach.maxZ - reach.minZ) * static_cast<float>(j) / kSteps};
      float r = room(p);
      if (r > best + 1e-4f || (r > best - 1e-4f && FlatDistance(p, middle) < FlatDistance(pick, middle)))
        best = r, pick = p;
    }
  *spot = pick;
  *slack = best;
  return true;
}

bool Bot::PathClear(Vector3 from, const std::vector<Vector3>& path, const std::vector<Area>& avoid, float radius) {
  for (const Area& h : avoid) {
    Area body = Grow(h, radius);
    Vector3 a = from;
    for (Vector3 b : path) {
      if (SegmentCrosses(body, a, b)) return false;
      a = b;
    }
  }
  return true;
}

void Bot::GoToZone(const Player& p, Object* zone) {
  goal_ = zone->Position();
  arrive_ = kArrive;
  // Where the hands hold nothing and pick nothing up, nothing is lost anywhere.
  if (!CarryingGoods(p) && task_ != Task::Shelf && task_ != Task::Take) return;
  Area area;
  if (!FlatArea(*zone, &area)) return;
  std::vector<Area> hazards = HandHazards();
  // A hazard the zone lies wholly in (a field's own zones) cannot be kept out of.
  std::erase_if(hazards, [&](const Area& h) {
    return h.minX <= area.minX && h.minZ <= area.minZ && h.maxX >= area.maxX && h.maxZ >= area.maxZ;
  });
  if (hazards.empty()) return;
  Vector3 spot;
  float slack = 0;
  // The middle of the zone will do: where it always went.
  if (!StandPoint(area, hazards, kBodyRadius, kArrive + kClearance, &spot, &slack)) return;
  goal_ = {spot.x, goal_.y, spot.z};
  arrive_ = std::clamp(slack - kClearance, kMinArrive, kArrive);
}

float Bot::NavLeg(World& w, Vector3 a, Vector3 b, std::vector<Vector3>* out) const {
  out->clear();
  std::vector<Vector3> corners;
  bool mesh = w.Nav().HasMesh();
  if (mesh && w.Nav().FindPath(a, b, &corners) && corners.size() > 1) out->assign(corners.begin() + 1, corners.end());
  float shortBy = !mesh ? 0 : out->empty() ? FlatDistance(a, b) : FlatDistance(out->back(), b);
  if (out->empty() || FlatDistance(out->back(), b) > 0.2f) out->push_back(b);
  return shortBy;
}

std::vector<Area> Bot::PassHazards(Vector3 at, Vector3 to) const {
  // Each hazard grown by the body and the room to pass it by: less where the walk starts or
  // ends close to it (with some to spare for the last steps, which may come a little nearer
  // than the goal), none for one it starts or ends in (no use walking round that).
  std::vector<Area> out;
  for (const Area& h : HandHazards()) {
    float room = std::min(-Depth(h, at), -Depth(h, to)) - kBodyRadius;
    if (room <= 0) continue;
    out.push_back(Grow(h, kBodyRadius + std::clamp(room - 0.1f, 0.0f, kPassBy)));
  }
  return out;
}

void Bot::PlanPath(World& w, Vector3 at, Vector3 to, bool carrying) {
  NavLeg(w, at, to, &path_);
  if (!carrying) return;
  std::vector<Area> hazards = PassHazards(at, to);
  if (PathClear(at, path_, hazards, 0)) return;
  // Round the first hazard in the way: to one of its corners, along up to two of its sides,
  // and on from there.
  const Area* hit = nullptr;
  for (const Area& h : hazards)
    if (!PathClear(at, path_, {h}, 0)) {
      hit = &h;
      break;
    }
  Area out = Grow(*hit, kCornerOut);
  Vector3 corner[4] = {{out.minX, to.y, out.minZ}, {out.maxX, to.y, out.minZ}, {out.maxX, to.y, out.maxZ},
                       {out.minX, to.y, out.maxZ}};
  bool usable[4];
  std::vector<Vector3> toCorner[4], fromCorner[4];
  std::vector<Vector3> side[4][2];  // from corner i to its next (0) and its previous (1) corner
  for (int i = 0; i < 4; ++i) {
    usable[i] = true;
    for (const Area& h : hazards)
      if (StrictlyInside(h, corner[i])) usable[i] = false;
    // A corner off the walkable mesh (in a shelf's body, say) is no way round.
    if (usable[i]) usable[i] = NavLeg(w, at, corner[i], &toCorner[i]) < 0.05f;
    if (usable[i]) NavLeg(w, corner[i], to, &fromCorner[i]);
  }
  for (int i = 0; i < 4; ++i)
    for (int dir = 0; dir < 2; ++dir) {
      int j = dir == 0 ? (i + 1) % 4 : (i + 3) % 4;
      if (usable[i] && usable[j]) NavLeg(w, corner[i], corner[j], &side[i][dir]);
    }
  std::vector<Vector3> best;
  float bestLength = std::numeric_limits<float>::max();
  for (int first = 0; first < 4; ++first) {
    if (!usable[first]) continue;
    for (int dir = 0; dir < 2; ++dir) {
      std::vector<Vector3> walk = toCorner[first];
      int c = first;
      for (int sides = 0; sides <= 2; ++sides) {
        if (sides > 0) {
          int next = dir == 0 ? (c + 1) % 4 : (c + 3) % 4;
          if (!usable[next]) break;
          walk.insert(walk.end(), side[c][dir].begin(), side[c][dir].end());
          c = next;
        } else if (dir == 1) {
          continue;  // straight on from the first corner: tried with the other direction
        }
        std::vector<Vector3> whole = walk;
        whole.insert(whole.end(), fromCorner[c].begin(), fromCorner[c].end());
        float n = PathLength(at, whole);
        if (n < bestLength && PathClear(at, whole, hazards, 0)) bestLength = n, best = std::move(whole);
      }
    }
  }
  if (!best.empty()) path_ = std::move(best);
}

void Bot::Release(World& w) {
  InputState& in = w.Input();
  in.stick = {};
  in.held = false;
  in.gotoTarget.clear();
  path_.clear();
}

bool Bot::SteerTo(World& w, const GameManager& gm, const Player& p, Vector3 to, float arrive) {
  InputState& in = w.Input();
  in.gotoTarget.clear();
  Vector3 at = p.GetObject().Position();
  double now = w.Time();
  if (FlatDistance(at, to) < arrive) {
    in.stick = {};
    in.held = true;  // a thumb resting on the stick: stand still
    return true;
  }
  // Around belts and shelf bodies by the walkable mesh; straight on where there is none. Goods
  // picked up on the way make the bin and the fields worth a detour at once.
  bool carrying = CarryingGoods(p);
  bool replan = pathGoal_ != to || path_.empty() || now >= repathAt_;
  if (!replan && carrying && !wasCarrying_) replan = !PathClear(at, path_, PassHazards(at, to), 0);
  wasCarrying_ = carrying;
  if (replan) {
    PlanPath(w, at, to, carrying);
    pathGoal_ = to;
    repathAt_ = now + 1.0;
  }
  while (path_.size() > 1 && FlatDistance(at, path_.front()) < 0.25f) path_.erase(path_.begin());
  Vector3 d = Flat(path_.front() - at);
  if (now < sidestepUntil_) d = sidestep_;
  if (now - lastMoveCheck_ >= 0.5) {
    if (FlatDistance(at, lastPos_) < 0.1f && now >= sidestepUntil_) {
      // Pressed against something: slide along it for a moment, alternating sides.
      Vector3 n = d.Normalized();
      sidestepSign_ = -sidestepSign_;
      sidestep_ = Vector3{-n.z * sidestepSign_, 0, n.x * sidestepSign_} + n * -0.3f;
      sidestepUntil_ = now + 0.6;
      repathAt_ = now + 0.6;
      d = sidestep_;
    }
    lastPos_ = at;
    lastMoveCheck_ = now;
  }
  in.stick = StickAlong(d, gm.cameraMain.Get());
  in.held = true;
  return false;
}

Vector3 Bot::NextSweepPoint() {
  // Rows across the field, walked end to end in turn, so the tool meets fresh ground.
  int rows = std::max(1, static_cast<int>((fieldMax_.z - fieldMin_.z) / kSweepRow) + 1);
  int i = sweepIndex_++ % (rows * 2);
  int row = i / 2;
  if ((i / 2 / rows) % 2) row = rows - 1 - row;
  float z = fieldMin_.z + static_cast<float>(row) * (fieldMax_.z - fieldMin_.z) / static_cast<float>(std::max(1, rows - 1));
  bool leftToRight = (row % 2) == 0;
  bool first = (i % 2) == 0;
  float x = (leftToRight == first) ? fieldMin_.x : fieldMax_.x;
  return {x, 0, z};
}

Object* Bot::PointOf(const UIUpdate& e) const {
  const WindowStateUpgrade* window = e.system.Get();
  const UpgradeSystem* s = window ? window->system.Get() : nullptr;
  if (!s) return nullptr;
  const UpgraderPoint* point = nullptr;
  if (s->upgrUI && e.GetObject().IsChildOf(s->upgrUI.Get())) point = s->playerUpgrades.Get();
  if (s->hrUI && e.GetObject().IsChildOf(s->hrUI.Get())) point = s->staffUpgrades.Get();
  return point && point->GetObject().ActiveInHierarchy() ? &point->GetObject() : nullptr;
}

bool Bot::ChooseUpgrade(World& w, const Player& p, int spare) {
  (void)w;
  if (spare <= 0) return false;
  Vector3 at = p.GetObject().Position();
  // Zones first: they make the staff the shop already has better.
  for (const Ref<UpgradeZone>& r : scene_.zones) {
    UpgradeZone* z = r.Get();
    if (!z || !z->go || z->Maxed() || !z->GetObject().ActiveInHierarchy()) continue;
    // Standing on it just after a level was bought: it takes nothing until the player steps off.
    if (z->waitTillExit && FlatDistance(at, z->GetObject().Position()) < 1.5f) continue;
    if (z->Price() - z->Taken() > spare) continue;
    zoneLevel_ = z->currentLevel;
    if (task_ != Task::Upgrade || target_.Get() != &z->GetObject()) taskSince_ = w.Time();
    task_ = Task::Upgrade;
    target_.Set(&z->GetObject());
    GoToZone(p, &z->GetObject());
    return true;
  }
  // Then the window: a worker to hire before anything else, else the cheapest entry.
  UIUpdate* best = nullptr;
  for (const Ref<UIUpdate>& r : scene_.entries) {
    UIUpdate* e = r.Get();
    if (!e || e->maximus || e->Price() > spare || !PointOf(*e)) continue;
    bool hire = e->task == "UpgradeStaffBuy";
    bool bestHire = best && best->task == "UpgradeStaffBuy";
    if (!best || (hire && !bestHire) || (hire == bestHire && e->Price() < best->Price())) best = e;
  }
  if (!best) return false;
  Object* point = PointOf(*best);
  if (task_ != Task::Buy || buying_.Get() != best) taskSince_ = w.Time();
  task_ = Task::Buy;
  buying_.Set(best);
  target_.Set(point);
  GoToZone(p, point);
  return true;
}

void Bot::Decide(World& w) {
  GameManager* gm = GameManager::Instance();
  Player* p = gm ? gm->player.Get() : nullptr;
  if (!p) {
    task_ = Task::None;
    return;
  }
  double now = w.Time();
  Vector3 at = p->GetObject().Position();
  Packs* hand = p->inventory.Get();
  Packs* back = p->iceBalls.Get();
  int balance = GameManager::Cash();
  auto start = [&](Task t, Object* target) {
    if (task_ != t || target_.Get() != target) taskSince_ = now;
    task_ = t;
    target_.Set(target);
    GoToZone(*p, target);
  };
  auto keep = [&](Task t) { return task_ == t && target_.Get(); };
  double spent = now - taskSince_;

  // (0) Income waiting on the map's cards: a few taps, wherever the player stands.
  if (CollectIncome()) return;

  // (1) A place for sale that the balance can finish: stand on it until it is built.
  std::vector<ConstructionSite*> sites;
  for (const Ref<ConstructionSite>& r : scene_.sites)
    if (ConstructionSite* s = r.Get(); s && s->GetObject().ActiveInHierarchy() && Unsold(*s)) sites.push_back(s);
  int cheapest = std::numeric_limits<int>::max();
  for (ConstructionSite* s : sites) cheapest = std::min(cheapest, Remaining(*s));
  if (keep(Task::Build)) {
    ConstructionSite* s = target_->GetComponent<ConstructionSite>();
    if (s && Unsold(*s) && s->GetObject().ActiveInHierarchy() && (balance > 0 || Remaining(*s) <= 0) && spent < 60)
      return;
  }
  for (ConstructionSite* s : sites) {
    if (Remaining(*s) > 0 && balance >= Remaining(*s)) {
      start(Task::Build, &s->GetObject());
      return;
    }
  }

  // (1b) Upgrades and staff, with what is left over after the next place the shop can buy: a
  // zone it stands on until the level is paid, or an entry of the upgrade window.
  if (keep(Task::Upgrade)) {
    UpgradeZone* z = target_->GetComponent<UpgradeZone>();
    if (z && z->go && !z->Maxed() && z->currentLevel == zoneLevel_ && z->GetObject().ActiveInHierarchy() &&
        balance > 0 && spent < 30)
      return;
    task_ = Task::None;
  }
  if (task_ == Task::Buy) {
    UIUpdate* e = buying_.Get();
    CanvasManager* canvas = CanvasManager::Instance();
    if (e && !e->maximus && spent < 20) {
      if (canvas->currentState == UIState::Upgrade && e->buttonBuy && e->buttonBuy->Shown()) {
        e->buttonBuy->Click();  // a tap on the button it came for
        task_ = Task::None;
        buying_ = nullptr;
        // Now and then, while it is at the window anyway, an entry it cannot pay for yet is
        // bought with an ad.
        if (now >= nextUpgradeAd_)
          for (const Ref<UIUpdate>& r : scene_.entries) {
            UIUpdate* other = r.Get();
            if (other && other != e && other->buttonAd && other->buttonAd->Shown() && other->buttonAd->Click()) {
              nextUpgradeAd_ = now + kUpgradeAdEvery;
              break;
            }
          }
        return;
      }
      return;  // still on its way to the window
    }
    task_ = Task::None;
    buying_ = nullptr;
  }
  if (ChooseUpgrade(w, *p, sites.empty() ? balance : balance - cheapest)) return;

  // (2) Notes lying on a pile.
  auto pileWorth = [&](CashPoints* c) {
    int n = c->CashAmmount();
    return n >= kSmallPile || (n > 0 && !sites.empty() && balance < cheapest);
  };
  if (keep(Task::Collect)) {
    CashPoints* c = target_->GetComponent<CashPoints>();
    if (c && c->IsActiveAndEnabled() && c->CashAmmount() > 0 && spent < 20) return;
  }
  {
    CashPoints* best = nullptr;
    float bestD = 1e9f;
    for (const Ref<CashPoints>& r : scene_.piles) {
      CashPoints* c = r.Get();
      if (!c || !c->IsActiveAndEnabled() || !pileWorth(c)) continue;
      float d = FlatDistance(at, c->GetObject().Position());
      if (d < bestD) bestD = d, best = c;
    }
    if (best) {
      start(Task::Collect, &best->GetObject());
      return;
    }
  }

  // (3) Clients waiting to pay and nobody at the till.
  ClientManager* cm = Manager();
  auto waiting = [&] {
    if (!cm || !cm->workArea || !cm->workArea->IsActiveAndEnabled()) return false;
    for (const Ref<Client>& r : cm->clientsInLine)
      if (Client* c = r.Get(); c && c->currentState == ClientState::WaitToPay) return true;
    return false;
  };
  if (keep(Task::Cashier) && waiting() && spent < 15) return;
  if (waiting() && !cm->workArea->IsInside() && now >= cashierRestUntil_) {
    start(Task::Cashier, &cm->workArea->GetObject());
    return;
  }
  if (task_ == Task::Cashier) cashierRestUntil_ = now + (spent >= 15 ? 3 : 0);

  // (4) Finished goods in the hands: onto a shelf of their kind that has room.
  if (keep(Task::Shelf)) {
    Shelf* s = target_->GetComponentInParent<Shelf>();
    if (s && s->IsActiveAndEnabled() && Count(hand, s->storeType) > 0 && !s->CheckFull() && spent < 12) return;
  }
  for (LootType kind : {LootType::Vase, LootType::Sit, LootType::Chair}) {
    if (Count(hand, kind) <= 0) continue;
    Shelf* best = nullptr;
    for (Shelf* s : ActiveShelves(static_cast<int>(kind)))
      if (!s->CheckFull() && (!best || s->inventory->CountFill() < best->inventory->CountFill())) best = s;
    if (best) {
      start(Task::Shelf, &best->loadPlace->GetObject());
      return;
    }
  }

  // (5) Finished items waiting at a conveyor, when the hands have room and a shelf wants them.
  auto takeable = [&](Conveyour* c) {
    if (!c->IsActiveAndEnabled() || !c->takePlace || !c->takeInventory || !hand || hand->Full()) return false;
    if (c->takeInventory->CountFill() <= 0) return false;
    for (Shelf* s : ActiveShelves(static_cast<int>(c->outType)))
      if (!s->CheckFull()) return true;
    return false;
  };
  if (keep(Task::Take)) {
    Conveyour* c = target_->GetComponentInParent<Conveyour>();
    if (c && takeable(c) && spent < 12) return;
  }
  for (const Ref<Conveyour>& r : scene_.conveyors) {
    Conveyour* c = r.Get();
    if (!c || !takeable(c)) continue;
    start(Task::Take, &c->takePlace->GetObject());
    return;
  }

  // (6) Raw goods on the back: into the conveyor that takes them (after a full load, unless the
  // field has nothing more to give).
  bool harvestStalled = task_ == Task::Harvest && now - lastBackGain_ > 8;
  if (keep(Task::Load)) {
    Conveyour* c = target_->GetComponentInParent<Conveyour>();
    if (c && c->IsActiveAndEnabled() && Count(back, c->inType) > 0 && spent < 20) return;
  }
  if (back && back->CountFill() > 0 && (task_ != Task::Harvest || back->Full() || harvestStalled)) {
    for (const Ref<Conveyour>& r : scene_.conveyors) {
      Conveyour* c = r.Get();
      if (!c || !c->IsActiveAndEnabled() || !c->loadPlace || Count(back, c->inType) <= 0) continue;
      start(Task::Load, &c->loadPlace->GetObject());
      return;
    }
  }

  // (7) Harvest: the field whose goods the shop is shortest of, back and forth until the back
  // is full.
  int backNow = back ? back->CountFill() : 0;
  if (backNow > lastBackCount_) lastBackGain_ = now;
  lastBackCount_ = backNow;
  if (keep(Task::Harvest) && back && !back->Full() && !harvestStalled) return;
  if (harvestStalled) {
    // Worn out: step off so it grows back, then come again.
    SnowField* f = target_ ? target_->GetComponent<SnowField>() : nullptr;
    task_ = Task::None;
    target_.Set(nullptr);
    if (f) {
      Vector3 c = f->GetObject().Position();
      exitGoal_ = {c.x, 0, fieldMax_.z + 2.0f};
      exitUntil_ = now + 1.5;
      goal_ = exitGoal_;
      arrive_ = kArrive;
    }
    return;
  }
  if (now < exitUntil_) return;
  if (back && !back->Full()) {
    SnowField* best = nullptr;
    int bestStock = 0;
    for (const Ref<SnowField>& r : scene_.fields) {
      SnowField* f = r.Get();
      if (!f || !f->IsActiveAndEnabled() || !f->startPoint || !f->finishPoint) continue;
      LootType raw = FieldYield(*f);
      Conveyour* conv = nullptr;
      for (const Ref<Conveyour>& rc : scene_.conveyors)
        if (Conveyour* c = rc.Get(); c && c->IsActiveAndEnabled() && c->inType == raw) conv = c;
      if (!conv || ActiveShelves(static_cast<int>(conv->outType)).empty()) continue;
      // Dearer goods first when the stock is level.
      int stock = StockOf(static_cast<int>(conv->outType)) * 4 - static_cast<int>(Kind(conv->outType));
      if (!best || stock < bestStock) best = f, bestStock = stock;
    }
    if (best) {
      if (!keep(Task::Harvest) || target_.Get() != &best->GetObject()) {
        Vector3 a = best->startPoint->Position(), b = best->finishPoint->Position();
        fieldMin_ = {std::min(a.x, b.x), 0, std::min(a.z, b.z)};
        fieldMax_ = {std::max(a.x, b.x), 0, std::max(a.z, b.z)};
        sweepIndex_ = 0;
        lastBackGain_ = now;
        if (task_ != Task::Harvest || target_.Get() != &best->GetObject()) taskSince_ = now;
        task_ = Task::Harvest;
        target_.Set(&best->GetObject());
        goal_ = NextSweepPoint();
      }
      return;
    }
  }
  task_ = Task::None;
  target_.Set(nullptr);
}
