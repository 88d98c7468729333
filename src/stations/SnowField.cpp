/*
 * Runs the visits to a harvest field. Entry gives the carrier's tool the field's item and colours,
 * points its cutter at the current terrain copy and starts combat mode; exit reverses the mode and
 * the cutter, starts the surface's rise and puts in a fresh copy. Meanwhile each stay step re-arms
 * a delay, and OnFrame renews the terrain when it runs out. The trigger handlers do nothing until
 * Initialize has run.
 */
#include "stations/SnowField.h"

#include <algorithm>

#include "characters/Player.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "platform/CarvedTerrain.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Shape.h"
#include "platform/World.h"
#include "services/AdsController.h"
#include "stations/DefMesh.h"
#include "stations/HarvestCarrier.h"
#include "stations/PeelingDraw.h"
#include "stations/Shelf.h"

void SnowField::Read(FieldReader& r) {
  r.Get("indPeeler", indPeeler);
  r.Get("mat", mat);
  r.Get("fx", fx);
  r.Get("terrain", terrain);
  r.Get("forTerrain", forTerrain);
  r.Get("plane", plane);
  r.Get("iceCream", iceCream);
  r.GetEnum("clientLoot", clientLoot, LootTypeNames());
  r.Get("player", player);
  r.Get("startPoint", startPoint);
  r.Get("finishPoint", finishPoint);
  r.Get("particleCol", particleCol);
  r.Get("forGlass", forGlass);
  r.Get("forWood", forWood);
  r.Get("forPlanks", forPlanks);
  r.Get("shelves", shelves);
  if (indPeeler < 0) r.Fail("indPeeler", "a ring index is 0 or more");
  if (!iceCream) r.Fail("iceCream", "a field needs the item it yields");
}

void SnowField::Initialize() {
  if (initialized_) return;  // started once, however often its site completes
  initialized_ = true;
  GameManager* gm = GameManager::Instance();
  player = gm->player;
  gm->clientOrders.push_back(clientLoot);
  RespawnTerra();
  for (Ref<Shelf>& s : shelves)
    if (Shelf* shelf = s.Get()) shelf->canGather = true;
}

// A copy already marked for destruction reads as no terrain, so no cutter is pointed at it.
CarvedTerrain* SnowField::CurrentTerrain() const {
  CarvedTerrain* t = current_.Get();
  return t && !t->GetObject().IsDestroying() ? t : nullptr;
}

int SnowField::WorkersOnField() const {
  int n = 0;
  for (const Ref<Component>& w : workers_) n += w ? 1 : 0;
  return n;
}

void SnowField::RespawnTerra() {
  World& w = GetWorld();
  Object* holder = forTerrain.Get();
  if (holder) {
    // Every old copy goes, not only the first: a copy destroyed earlier this frame is still
    // a child until the frame ends.
    for (Object* old : holder->Children())
      if (!old->IsDestroying()) w.Destroy(old);
  }
  // Cleared before the new copy is made: if none comes about, the cutters below get null instead
  // of the old terrain.
  current_ = nullptr;
  if (terrain && holder) {
    Object* copy = w.Instantiate(*terrain, holder, holder->Position(), holder->Rotation());
    if (copy) {
      copy->SetActive(true);
      if (CarvedTerrain* t = copy->GetComponent<CarvedTerrain>()) {
        // ReleaseCutter compares this owner to tell the field's own copy from another field's.
        t->owner.Set(&GetObject());
        current_.Set(t);
      }
    }
  }
  // Whoever is still working the field carves the new copy from where it stands.
  if (inthisSnow)
    if (Player* p = player.Get()) PointCutter(p->cutter.Get());
  std::erase_if(workers_, [](const Ref<Component>& r) { return !r; });
  for (Ref<Component>& ref : workers_)
    if (auto* h = dynamic_cast<HarvestCarrier*>(ref.Get())) PointCutter(h->HarvestCutter());
  if (fx) {
    if (Object* effect = w.Instantiate(*fx, nullptr)) {
      effect->SetActive(true);
      w.Destroy(effect, kFxLifetime);
    }
  }
}

void SnowField::EnableCollider(bool b) {
  if (BoxCollider* c = GetObject().GetComponent<BoxCollider>()) c->SetEnabled(b);
}

// The player's offset from the start point on the ground plane, with z as the second value. A
// player at x 12, z 3 and a start point at x 10, z -1 give (2, 4).
Vector2 SnowField::PlayerPosition() const {
  Player* p = player.Get();
  if (!p) return {};
  Vector3 at = p->GetObject().Position();
  Vector3 from = startPoint ? startPoint->Position() : Vector3{};
  return {at.x - from.x, at.z - from.z};
}

// Walks from `o` up through its parents to the first HarvestCarrier. If that one has no tool the
// search ends with null, even if a carrier further up has one. `owner` is written only on success;
// it is the Component that workers_ can refer to, which the interface itself is not.
HarvestCarrier* SnowField::HarvesterOf(Object& o, Component** owner) {
  for (Object* at = &o; at; at = at->Parent())
    for (const auto& c : at->Components())
      if (auto* h = dynamic_cast<HarvestCarrier*>(c.get())) {
        if (!h->HarvestTool()) return nullptr;
        *owner = c.get();
        return h;
      }
  return nullptr;
}

void SnowField::PrepareTool(PeelingDraw* tool, int ringIndex) {
  if (!tool) return;
  tool->crasher = forGlass;
  if (Shape* roller = tool->mat.Get(); roller && mat) roller->color = mat->color;
  tool->indPeeler = ringIndex;
  tool->iceCream = iceCream;
  for (Ref<Shape>* p : {&tool->p1, &tool->p2, &tool->p3})
    if (Shape* s = p->Get()) s->color = particleCol;
}

void SnowField::PointCutter(CircleClipper* cutter) {
  if (!cutter) return;
  cutter->SetTerrain(CurrentTerrain());
  cutter->StartCarving();
}

void SnowField::ReleaseCutter(CircleClipper* cutter) {
  if (!cutter) return;
  CarvedTerrain* t = cutter->terrain.Get();
  // A carrier may have entered another field before leaving this one; its cutter then already
  // works that field's terrain and must keep it.
  if (t && t->owner == &GetObject()) cutter->SetTerrain(nullptr);
}

void SnowField::StartRise() {
  if (DefMesh* surface = plane.Get()) {
    surface->start = true;
    surface->perc = 0;
  }
}

void SnowField::OnTriggerEnter(Collider* other) {
  if (!initialized_) return;
  Object& o = other->GetObject();
  if (o.CompareTag("Player")) {
    Player* p = o.GetComponentInParent<Player>();
    if (!p || p->insnow) return;  // already on another field
    p->insnow = true;
    inthisSnow = true;
    player.Set(p);
    PrepareTool(p->peeler.Get(), indPeeler);
    PointCutter(p->cutter.Get());
    p->CombatMode();
  } else if (o.CompareTag("Worker")) {
    Component* owner = nullptr;
    HarvestCarrier* h = HarvesterOf(o, &owner);
    if (!h) return;  // a passer-by
    tmpWorker.Set(owner);
    // Listed once however often it enters, so that WorkersOnField counts it once.
    if (std::find(workers_.begin(), workers_.end(), owner) == workers_.end()) workers_.emplace_back(owner);
    // A worker's tool uses ring 0; the field's indPeeler applies to the player's tool.
    PrepareTool(h->HarvestTool(), 0);
    PointCutter(h->HarvestCutter());
    h->CombatMode();
  }
}

void SnowField::OnTriggerStay(Collider* other) {
  if (!initialized_) return;
  Object& o = other->GetObject();
  Component* owner = nullptr;
  // A worker without a tool does not count, so one passing through does not put off the renewal.
  if (o.CompareTag("Player") || (o.CompareTag("Worker") && HarvesterOf(o, &owner))) {
    delay = kRenewDelay;
    spawn = true;
  }
}

void SnowField::OnTriggerExit(Collider* other) {
  if (!initialized_) return;
  Object& o = other->GetObject();
  if (o.CompareTag("Player")) {
    Player* p = o.GetComponentInParent<Player>();
    // False for a player whom OnTriggerEnter turned away as being on another field: that field's
    // mode and `insnow` must stay as they are.
    if (inthisSnow) {
      // Cleared before RespawnTerra, which would otherwise point the leaving player's cutter at
      // the new copy.
      inthisSnow = false;
      if (p) {
        p->PeacefullMode();
        ReleaseCutter(p->cutter.Get());
      }
      StartRise();
      if (p) p->insnow = false;
      RespawnTerra();
    }
    if (Prefs::HasKey(LevelKey("SellCounter")))
      AdsController::ShowInterstitial("exit_room_" + LootTypeName(clientLoot));
  } else if (o.CompareTag("Worker")) {
    Component* owner = nullptr;
    HarvestCarrier* h = HarvesterOf(o, &owner);
    if (!h) return;
    // Taken off the list before RespawnTerra for the same reason as the player's flag.
    std::erase_if(workers_, [owner](const Ref<Component>& r) { return !r || r == owner; });
    h->PeacefullMode();
    ReleaseCutter(h->HarvestCutter());
    StartRise();
    RespawnTerra();
  }
}

// Renews the terrain once the delay has run out since the last stay step. An exit leaves `spawn`
// set, so this renewal comes in addition to the one made there.
void SnowField::OnFrame() {
  if (!spawn) return;
  if (delay >= 0) delay -= GetWorld().DeltaTime();
  if (delay < 0) {
    spawn = false;
    RespawnTerra();
  }
}
