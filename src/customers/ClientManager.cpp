#include "customers/ClientManager.h"

#include <algorithm>

#include "core/GameManager.h"
#include "customers/Client.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/World.h"
#include "stations/CashPoints.h"
#include "stations/Shelf.h"
#include "stations/WorkArea.h"

namespace {
std::vector<Shelf*> StartedShelves() {
  std::vector<Shelf*> out;
  for (auto& ref : GameManager::Instance()->shelves)
    if (Object* o = ref.Get())
      if (Shelf* s = o->GetComponent<Shelf>(); s && s->builded) out.push_back(s);
  return out;
}
}  // namespace

void ClientManager::Read(FieldReader& r) {
  r.Get("client", client);
  r.Get("maxClients", maxClients, 0, Limits::kClients);
  r.Get("workArea", workArea);
  r.Get("spawnPoint", spawnPoint);
  r.Get("finishPoint", finishPoint);
  r.Get("waitPoints", waitPoints);
  r.Get("cashPoint", cashPoint);
}

void ClientManager::Initialize() {
  if (started_) return;  // one stream of clients, however often the counter is initialised
  started_ = true;
  go = true;
  cor = StartSequence(FirstSpawn());
}

Sequence ClientManager::FirstSpawn() {
  go = false;
  co_await Wait(1.0f);
  ClientSpawn();
  cor = 0;
}

void ClientManager::OnEnable() {
  // Shown again after a hide: spawning on empty resumes (the first-spawn wait died with the hide).
  if (started_) go = true;
}

void ClientManager::OnFrame() {
  Prune();
  if (go && currentClients.empty()) ClientSpawn();
}

void ClientManager::Prune() {
  std::erase_if(currentClients, [](const Ref<Client>& c) { return !c; });
  std::erase_if(clientsInLine, [](const Ref<Client>& c) { return !c; });
}

bool ClientManager::RoomAtShelves() const {
  int free = 0;
  for (Shelf* s : StartedShelves()) free += s->FreePoints();
  // Clients made this frame have not taken their points yet.
  for (auto& c : currentClients)
    if (c && !c->Started()) --free;
  return free > 0;
}

void ClientManager::ClientSpawn() {
  go = true;
  Prune();
  int shelves = static_cast<int>(StartedShelves().size());
  if (currentClientCount >= maxClients + shelves - 1) return;
  // A client with nowhere to stand would only walk in to vanish; the next join or payment, or
  // the first frame with no client, tries again.
  if (!RoomAtShelves()) return;
  if (client.empty()) return;
  World& w = GetWorld();
  const Template* t = client[0];
  if (w.RandomRange(0.0f, 1.0f) > 0.5f && client.size() > 1)
    t = client[static_cast<size_t>(w.RandomRange(1, static_cast<int>(client.size())))];
  if (!t) return;
  Object* at = spawnPoint ? spawnPoint.Get() : &GetObject();
  Object* o = w.Instantiate(*t, GameManager::Instance()->SpawnParent(), at->Position(), Quaternion::Identity());
  Client* c = o ? o->GetComponent<Client>() : nullptr;
  if (!c) {
    if (o) w.Destroy(o);
    return;
  }
  currentClients.emplace_back(c);
  ++currentClientCount;
  ++clientCounter;
  c->clientManager.Set(this);
  c->finish = finishPoint;
  if (Prefs::HasKey("Arrow_Tutorial_21_buyConveyor_Plank") && clientCounter >= 20) {
    c->TryMe();
    clientCounter = 0;
    Log::Info("SPAWN ANGRY");
  }
}

Object* ClientManager::FindPosition() const {
  int found = -1;
  for (int i = static_cast<int>(waitPoints.size()) - 1; i >= 0; --i) {
    Object* p = waitPoints[static_cast<size_t>(i)].Get();
    if (!p || p->ChildCount() > 0) break;
    found = i;
  }
  if (found < 0) return nullptr;
  Log::Info("POINT-" + std::to_string(found));
  return waitPoints[static_cast<size_t>(found)].Get();
}

bool ClientManager::isCanGoToShop() {
  Prune();
  return clientsInLine.size() < waitPoints.size();
}

void ClientManager::AddClient(Client* c) {
  if (!c) return;
  for (auto& in : clientsInLine)
    if (in.Get() == c) return;
  clientsInLine.emplace_back(c);
}

Client* ClientManager::Front() {
  Prune();
  return clientsInLine.empty() ? nullptr : clientsInLine.front().Get();
}

void ClientManager::LineRestack() {
  Client* c = Front();
  if (!c) return;
  currentClientCount = std::max(0, currentClientCount - 1);
  c->paid = true;
  c->SetTarget(finishPoint.Get());
  c->SetState(ClientState::ToExit);
  clientsInLine.erase(clientsInLine.begin());
  ClientSpawn();
  SetClientsPoint();
}

void ClientManager::SetClientsPoint() {
  Prune();
  for (size_t i = 0; i < clientsInLine.size(); ++i) {
    Client* c = clientsInLine[i].Get();
    if (c->currentState == ClientState::ToExit) break;
    // A client owed a place behind the last one keeps its target until one is free.
    if (i < waitPoints.size() && waitPoints[i]) c->SetTarget(waitPoints[i].Get());
  }
}

void ClientManager::Forget(Client* c) {
  std::erase_if(currentClients, [c](const Ref<Client>& r) { return !r || r.Get() == c; });
  std::erase_if(clientsInLine, [c](const Ref<Client>& r) { return !r || r.Get() == c; });
  if (!c->paid) currentClientCount = std::max(0, currentClientCount - 1);
}

void ClientManager::RemoveAll() {
  World& w = GetWorld();
  for (auto& c : currentClients)
    if (Client* cl = c.Get()) w.Destroy(&cl->GetObject());
}

void ClientManager::OnDisable() { RemoveAll(); }

void ClientManager::OnDestroy() { RemoveAll(); }
