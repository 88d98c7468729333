#include "customers/Client.h"

#include <algorithm>

#include "characters/Loot.h"
#include "characters/Packs.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "customers/AngryClien.h"
#include "customers/ClientManager.h"
#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/Prefs.h"
#include "platform/Shape.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "stations/Shelf.h"

void Client::Read(FieldReader& r) {
  ReadCharacter(r);
  r.Get("multiplyerIncome", multiplyerIncome);
  r.Get("calmDown", calmDown);
  r.Get("_AngryClien", _AngryClien);
  r.Get("inventory", inventory);
  r.Get("mind", mind);
  r.Get("icon", icon);
  r.Get("textNum", textNum);
  r.Get("cashIncome", cashIncome);
  r.Get("_mesh", _mesh);
  r.Get("normal", normal);
  r.Get("angry", angry);
  r.Get("deley", deley);
}

void Client::OnCreate() { Initialize(); }

void Client::OnDestroy() {
  if (ClientManager* m = clientManager.Get()) m->Forget(this);
}

void Client::OnStart() {
  countOrder = 1;
  Packs* inv = inventory.Get();
  if (inv) {
    inv->max = 1;
    for (LootType k : GameManager::Instance()->clientOrders) inv->neededLoot.push_back(k);
  }
  if (Shape* body = _mesh.Get()) body->color = normal;
  SearchForShelf(true);
  if (inv) inv->GetObject().SetActive(true);
  MoveState(true);
  if (NavAgent* a = agent.Get(); a && target) a->SetDestination(target->Position());
  SetState(ClientState::ToShelves);
  // The bubble shows what the client came for; it keeps that picture even if it changes shelf.
  GameManager* gm = GameManager::Instance();
  size_t kind = static_cast<size_t>(lootType);
  if (icon && kind < gm->ResourcesCurr.size() && gm->ResourcesCurr[kind]) {
    std::string picture;
    if (gm->ResourcesCurr[kind]->RootField("Loot", "myPicture", picture)) icon->picture = picture;
  }
  if (textNum) textNum->text = std::to_string(countOrder);
}

void Client::SetState(ClientState state) {
  currentState = state;
  delay = 0.5f;
}

void Client::SetTarget(Object* targ) {
  if (!targ) {
    target = nullptr;
    return;
  }
  if (NavAgent* a = agent.Get()) a->SetDestination(targ->Position());
  Object& self = GetObject();
  self.SetParent(targ, true);
  self.SetLocalScale(Vector3::One());
  MoveState(true);
  target.Set(targ);
}

void Client::SetActiveAngry(bool value) {
  Shape* body = _mesh.Get();
  if (!body) return;
  Tween::ColorTo(
      &body->GetObject(), [body] { return body->color; }, [body](Color c) { body->color = c; },
      value ? angry : normal, 0.5f);
}

void Client::CashIndicator(int inc) {
  Text* label = cashIncome.Get();
  if (!label) return;
  Object* o = &label->GetObject();
  o->SetActive(true);
  o->SetLocalScale(Vector3::One());
  label->text = std::to_string(inc) + "$";
  cashSequence.Kill();
  cashSequence = Tween::NewSequence();
  cashSequence.Append(Tween::Scale(o, 1.2f, 1)).AppendInterval(1).Append(Tween::Scale(o, 0.0f, 1));
}

bool Client::Holding() const {
  const Packs* inv = inventory.Get();
  return inv && inv->CountFill() > 0;
}

bool Client::CheckDistance(const Object* point) const { return point && DistanceTo(point) < kArriveDistance; }

float Client::DistanceTo(const Object* point) const {
  // Asked more than once a step of a client that stands still: worked out again only once the
  // client, its parents or the point have moved.
  if (distanceWatch_.Moved(GetObject(), point)) {
    distance_ = Distance(GetObject().Position(), point->Position());
    distanceWatch_.Look(GetObject(), point);
  }
  return distance_;
}

bool Client::isWaitShelfItem() const {
  return currentState == ClientState::ToShelves && !Holding() && CheckDistance(target.Get());
}

void Client::FacePoint(Object* point) {
  // Turning to the point's rotation gives the same rotation again for as long as neither the
  // client, its parents nor the point have moved since the last turn: then it is not worked out.
  Object& self = GetObject();
  if (!facedWatch_.Moved(self, point)) return;
  self.SetRotation(point->Rotation());
  facedWatch_.Look(self, point);
}

void Client::PeacefullMode() { SetAnimationSet(freeMove); }

void Client::CarryMode() { SetAnimationSet(itemMove); }

std::vector<Shelf*> Client::Shelves() const {
  std::vector<Shelf*> out;
  for (auto& ref : GameManager::Instance()->shelves)
    if (Object* o = ref.Get())
      if (Shelf* s = o->GetComponent<Shelf>(); s && s->builded) out.push_back(s);
  return out;
}

Shelf* Client::CurrentShelf() const {
  Object* point = target.Get();
  Object* group = point ? point->Parent() : nullptr;
  if (!group) return nullptr;
  for (Shelf* s : Shelves())
    if (s->pointToCome.Get() == group) return s;
  return nullptr;
}

bool Client::HasLinePlace() const {
  ClientManager* m = clientManager.Get();
  Object* point = target.Get();
  if (!m || !point) return false;
  for (auto& p : m->waitPoints)
    if (p.Get() == point) return true;
  return false;
}

void Client::SetKind(LootType kind) {
  lootType = kind;
  if (Packs* inv = inventory.Get()) {
    // The order list may be empty (no harvest field feeds it yet): then the kind is added.
    if (inv->neededLoot.empty())
      inv->neededLoot.push_back(kind);
    else
      inv->neededLoot[0] = kind;
  }
}

void Client::SearchForShelf(bool start) {
  if (start)
    GetShelf();
  else
    GetSameKindShelf();
}

void Client::GetShelf() {
  std::vector<Shelf*> all = Shelves();
  if (all.empty()) return;
  Shelf* mine = CurrentShelf();
  // Shelves where this client can stand: its own, and those with a free point.
  std::vector<Shelf*> open;
  for (Shelf* s : all)
    if (s == mine || s->FreePoints() > 0) open.push_back(s);
  const std::vector<Shelf*>& pool = open.empty() ? all : open;
  World& w = GetWorld();
  Shelf* pick = nullptr;
  for (;;) {
    pick = pool[static_cast<size_t>(w.RandomRange(0, static_cast<int>(pool.size())))];
    if (!pick->CheckEmpty() || iterationGetShelf > 4) break;
    ++iterationGetShelf;  // never reset: a client makes at most five extra draws in its life
  }
  if (pick == mine) return;  // already standing there
  Object* point = pick->FindOrder();
  if (!point) return;  // nowhere to stand: keep the current point, and the kind that goes with it
  SetKind(pick->storeType);
  SetTarget(point);
}

void Client::GetSameKindShelf() {
  std::vector<Shelf*> all = Shelves();
  if (all.empty()) return;
  Shelf* pick = all[static_cast<size_t>(GetWorld().RandomRange(0, static_cast<int>(all.size())))];
  if (pick->CheckEmpty() || pick->storeType != lootType) return;
  Object* point = pick->FindOrder();
  tr.Set(point);
  if (point) SetTarget(point);
}

void Client::StartWaitOrder() {
  ClientManager* m = clientManager.Get();
  if (!m) return;
  Object* place = m->FindPosition();
  SetState(ClientState::ToShop);
  if (place) {
    SetTarget(place);
    m->AddClient(this);
    m->ClientSpawn();
  } else {
    StartSequence(WaitForPlace());
  }
}

Sequence Client::WaitForPlace() {
  for (;;) {
    ClientManager* m = clientManager.Get();
    // Done once it has a place, also one the line closed up onto it meanwhile.
    if (!m || HasLinePlace()) co_return;
    if (Object* place = m->FindPosition()) {
      SetTarget(place);
      m->AddClient(this);
      m->ClientSpawn();
      co_return;
    }
    co_await Wait(1.0f);
  }
}

void Client::TryMe() {
  if (angerSwitch && angerSwitch()) StartSequence(Anger());
}

Sequence Client::Anger() {
  co_await WaitUntil([this] { return currentState == ClientState::ToShop; });
  tempState = currentState;
  SetState(ClientState::Angry);
  if (ClientManager* m = clientManager.Get()) m->AddClient(this);
  if (AngryClien* widget = _AngryClien.Get()) {
    widget->GetObject().SetActive(true);
    if (widget->AngryText) widget->AngryText->SetActive(true);
  }
  SetActiveAngry(true);
  multiplyerIncome = 20;
}

void Client::OnPhysicsStep() {
  Object* point = target.Get();
  if (!point) {
    GetWorld().Destroy(&GetObject());
    return;
  }
  // Nothing below gives or takes an item: whether it holds one is asked once.
  const bool holding = Holding();
  if (holding)
    CarryMode();
  else
    PeacefullMode();
  float away = DistanceTo(point);
  if (away > kArriveDistance && away < kNearEnough) {
    // The walk has ended just short of the point (the crowd pushes, or the point sits at the
    // edge of the walkable floor): a client that has come no nearer for a second steps onto it,
    // so it never waits there for good.
    nearTime_ = away < nearBest_ - 0.01f ? 0 : nearTime_ + GetWorld().DeltaTime();
    nearBest_ = std::min(nearBest_, away);
    if (nearTime_ > 1.0f) {
      if (NavAgent* a = agent.Get())
        a->Warp(point->Position());
      else
        GetObject().SetPosition(point->Position());
      away = 0;
    }
  } else {
    nearTime_ = 0;
    nearBest_ = kNearEnough;
  }
  if (away > kArriveDistance) {
    MoveState(true);
    stay = false;
    return;
  }
  MoveState(false);
  stay = true;
  FacePoint(point);
  switch (currentState) {
    case ClientState::ToShelves:
      if (!holding) {
        deley -= GetWorld().DeltaTime();
        if (deley > 0) break;
        deley = 0.5f;
        std::vector<Shelf*> all = Shelves();
        if (all.empty()) break;
        Shelf* look = all[static_cast<size_t>(GetWorld().RandomRange(0, static_cast<int>(all.size())))];
        if (!look->CheckEmpty()) SearchForShelf(true);
      } else {
        ClientManager* m = clientManager.Get();
        if (m && !m->isCanGoToShop()) {
          SearchForShelf(false);  // the line is full: step over to another point of this kind
        } else if (m && !isStartFinfShopPoint) {
          isStartFinfShopPoint = true;
          StartWaitOrder();
        }
      }
      break;
    case ClientState::ToShop:
      if (!arrive) {
        arrive = true;
        SetState(ClientState::WaitToPay);
      }
      break;
    case ClientState::WaitToPay:
      // Calmed while still on its way to the line: it is there now.
      if (!arrive) arrive = true;
      break;
    case ClientState::Angry:
      if (!arrive) {
        // The angry-client tutorial shows this client here while "AngryClien" is not stored.
        arrive = true;
      }
      break;
    case ClientState::ToExit:
      GetWorld().Destroy(&GetObject());
      break;
  }
}
