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
#include "platform/World.h"
#include "stations/CashPoints.h"
#include "stations/Conveyour.h"
#include "stations/Shelf.h"
#include "stations/SnowField.h"
#include "stations/WorkArea.h"

namespace {

constexpr double kDecideEvery = 0.25;   // a person glances at the shop a few times a second
constexpr double kReportEvery = 60;     // one progress line a game minute
constexpr float kArrive = 0.3f;         // close enough to the middle of a floor zone
constexpr float kSweepArrive = 0.35f;
constexpr float kSweepRow = 0.7f;       // the tool carves a strip about this wide
constexpr int kSmallPile = 3;           // notes worth a detour when no site is waiting for cash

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

std::vector<Shelf*> ActiveShelves(World& w, LootType kind) {
  std::vector<Shelf*> out;
  for (Shelf* s : w.FindComponents<Shelf>())
    if (s->IsActiveAndEnabled() && s->storeType == kind && s->loadPlace && s->inventory) out.push_back(s);
  return out;
}

// Items of this kind customers can still find: on its shelves and waiting at its conveyors.
int StockOf(World& w, LootType kind) {
  int n = 0;
  for (Shelf* s : ActiveShelves(w, kind)) n += s->inventory->CountFill();
  for (Conveyour* c : w.FindComponents<Conveyour>())
    if (c->IsActiveAndEnabled() && c->outType == kind && c->takeInventory) n += c->takeInventory->CountFill();
  return n;
}

}  // namespace

Bot::Bot(std::function<void(const std::string&)> print) : print_(std::move(print)) {
  if (!print_)
    print_ = [](const std::string& line) {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    };
}

void Bot::Step(World& w) {
  double now = w.Time();
  if (now >= nextReport_) {
    CountProgress(w);
    char line[160];
    std::snprintf(line, sizeof line, "bot: %.0f s, cash %d, sites %d/%d, served %d", now, GameManager::Cash(),
                  sitesBuilt_, sitesTotal_, served_);
    print_(line);
    while (nextReport_ <= now) nextReport_ += kReportEvery;
  }
  if (now >= nextDecide_) {
    nextDecide_ = now + kDecideEvery;
    CountProgress(w);
    Decide(w);
  }
  GameManager* gm = GameManager::Instance();
  Player* p = gm && gm->player ? gm->player.Get() : nullptr;
  if (!p || task_ == Task::None) {
    if (!p || exitUntil_ <= now) {
      Release(w);
      return;
    }
  }
  if (task_ == Task::Harvest) {
    if (SteerTo(w, goal_, kSweepArrive)) goal_ = NextSweepPoint();
    return;
  }
  if (SteerTo(w, goal_, kArrive)) Release(w);
}

void Bot::CountProgress(World& w) {
  int built = 0, total = 0;
  for (BuyPlace* b : w.FindComponents<BuyPlace>(true)) {
    ++total;
    if (b->Bought()) ++built;
  }
  sitesBuilt_ = built;
  sitesTotal_ = total;
  if (total > 0 && built == total && allBuiltAt_ < 0) allBuiltAt_ = w.Time();
  // A client counts as served once it has paid; remember the ones still walking out.
  std::set<uint64_t> alive;
  for (Client* c : w.FindComponents<Client>(true)) {
    if (!c->paid) continue;
    uint64_t id = c->GetObject().Serial();
    alive.insert(id);
    if (!paidSeen_.count(id)) ++served_;
  }
  paidSeen_ = std::move(alive);
}

void Bot::Release(World& w) {
  InputState& in = w.Input();
  in.stick = {};
  in.held = false;
  in.gotoTarget.clear();
  path_.clear();
}

bool Bot::SteerTo(World& w, Vector3 to, float arrive) {
  GameManager* gm = GameManager::Instance();
  Player* p = gm && gm->player ? gm->player.Get() : nullptr;
  if (!p) return false;
  InputState& in = w.Input();
  in.gotoTarget.clear();
  Vector3 at = p->GetObject().Position();
  double now = w.Time();
  if (FlatDistance(at, to) < arrive) {
    in.stick = {};
    in.held = true;  // a thumb resting on the stick: stand still
    return true;
  }
  // Around belts and shelf bodies by the walkable mesh; straight on where there is none.
  if (pathGoal_ != to || path_.empty() || now >= repathAt_) {
    path_.clear();
    std::vector<Vector3> corners;
    if (w.Nav().HasMesh() && w.Nav().FindPath(at, to, &corners) && corners.size() > 1)
      path_.assign(corners.begin() + 1, corners.end());
    if (path_.empty() || FlatDistance(path_.back(), to) > 0.2f) path_.push_back(to);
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
  in.stick = StickAlong(d, gm->cameraMain.Get());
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

void Bot::Decide(World& w) {
  GameManager* gm = GameManager::Instance();
  Player* p = gm && gm->player ? gm->player.Get() : nullptr;
  if (!p) {
    task_ = Task::None;
    return;
  }
  double now = w.Time();
  Vector3 at = p->GetObject().Position();
  Packs* hand = p->inventory.Get();
  Packs* back = p->iceBalls.Get();
  int balance = GameManager::Cash();
  auto start = [&](Task t, Object* target, Vector3 goal) {
    if (task_ != t || target_.Get() != target) taskSince_ = now;
    task_ = t;
    target_.Set(target);
    goal_ = goal;
  };
  auto keep = [&](Task t) { return task_ == t && target_.Get(); };
  double spent = now - taskSince_;

  // (1) A place for sale that the balance can finish: stand on it until it is built.
  std::vector<ConstructionSite*> sites;
  for (ConstructionSite* s : w.FindComponents<ConstructionSite>())
    if (Unsold(*s)) sites.push_back(s);
  int cheapest = std::numeric_limits<int>::max();
  for (ConstructionSite* s : sites) cheapest = std::min(cheapest, Remaining(*s));
  if (keep(Task::Build)) {
    ConstructionSite* s = target_->GetComponent<ConstructionSite>();
    if (s && Unsold(*s) && s->GetObject().ActiveInHierarchy() && (balance > 0 || Remaining(*s) <= 0) && spent < 60)
      return;
  }
  for (ConstructionSite* s : sites) {
    if (Remaining(*s) > 0 && balance >= Remaining(*s)) {
      start(Task::Build, &s->GetObject(), s->GetObject().Position());
      return;
    }
  }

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
    for (CashPoints* c : w.FindComponents<CashPoints>()) {
      if (!c->IsActiveAndEnabled() || !pileWorth(c)) continue;
      float d = FlatDistance(at, c->GetObject().Position());
      if (d < bestD) bestD = d, best = c;
    }
    if (best) {
      start(Task::Collect, &best->GetObject(), best->GetObject().Position());
      return;
    }
  }

  // (3) Clients waiting to pay and nobody at the till.
  ClientManager* cm = w.FindComponent<ClientManager>();
  auto waiting = [&] {
    if (!cm || !cm->workArea || !cm->workArea->IsActiveAndEnabled()) return false;
    for (const Ref<Client>& r : cm->clientsInLine)
      if (Client* c = r.Get(); c && c->currentState == ClientState::WaitToPay) return true;
    return false;
  };
  if (keep(Task::Cashier) && waiting() && spent < 15) return;
  if (waiting() && !cm->workArea->IsInside() && now >= cashierRestUntil_) {
    start(Task::Cashier, &cm->workArea->GetObject(), cm->workArea->GetObject().Position());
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
    for (Shelf* s : ActiveShelves(w, kind))
      if (!s->CheckFull() && (!best || s->inventory->CountFill() < best->inventory->CountFill())) best = s;
    if (best) {
      Object* zone = &best->loadPlace->GetObject();
      start(Task::Shelf, zone, zone->Position());
      return;
    }
  }

  // (5) Finished items waiting at a conveyor, when the hands have room and a shelf wants them.
  auto takeable = [&](Conveyour* c) {
    if (!c->IsActiveAndEnabled() || !c->takePlace || !c->takeInventory || !hand || hand->Full()) return false;
    if (c->takeInventory->CountFill() <= 0) return false;
    for (Shelf* s : ActiveShelves(w, c->outType))
      if (!s->CheckFull()) return true;
    return false;
  };
  if (keep(Task::Take)) {
    Conveyour* c = target_->GetComponentInParent<Conveyour>();
    if (c && takeable(c) && spent < 12) return;
  }
  for (Conveyour* c : w.FindComponents<Conveyour>()) {
    if (!takeable(c)) continue;
    Object* zone = &c->takePlace->GetObject();
    start(Task::Take, zone, zone->Position());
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
    for (Conveyour* c : w.FindComponents<Conveyour>()) {
      if (!c->IsActiveAndEnabled() || !c->loadPlace || Count(back, c->inType) <= 0) continue;
      Object* zone = &c->loadPlace->GetObject();
      start(Task::Load, zone, zone->Position());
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
    }
    return;
  }
  if (now < exitUntil_) return;
  if (back && !back->Full()) {
    SnowField* best = nullptr;
    int bestStock = 0;
    for (SnowField* f : w.FindComponents<SnowField>()) {
      if (!f->IsActiveAndEnabled() || !f->startPoint || !f->finishPoint) continue;
      LootType raw = FieldYield(*f);
      Conveyour* conv = nullptr;
      for (Conveyour* c : w.FindComponents<Conveyour>())
        if (c->IsActiveAndEnabled() && c->inType == raw) conv = c;
      if (!conv || ActiveShelves(w, conv->outType).empty()) continue;
      // Dearer goods first when the stock is level.
      int stock = StockOf(w, conv->outType) * 4 - static_cast<int>(Kind(conv->outType));
      if (!best || stock < bestStock) best = f, bestStock = stock;
    }
    if (best) {
      if (!keep(Task::Harvest) || target_.Get() != &best->GetObject()) {
        Vector3 a = best->startPoint->Position(), b = best->finishPoint->Position();
        fieldMin_ = {std::min(a.x, b.x), 0, std::min(a.z, b.z)};
        fieldMax_ = {std::max(a.x, b.x), 0, std::max(a.z, b.z)};
        sweepIndex_ = 0;
        lastBackGain_ = now;
        start(Task::Harvest, &best->GetObject(), NextSweepPoint());
      }
      return;
    }
  }
  task_ = Task::None;
  target_.Set(nullptr);
}
