/*
 * Ties level components to the world's navigation service. Floors and obstacles report when they
 * are enabled or disabled, while an agent registers itself and then works through its crowd slot.
 * A set nav_ means registered; crowdIndex_ stays -1 while there is no crowd or no free slot, so
 * both are tested before the crowd is read. A parked agent's move target is put aside, so
 * questions about its path must also consult IsParked.
 */
#include "platform/NavInternal.h"

// ---- the components ----------------------------------------------------------------------------

void NavFloor::OnEnable() { GetWorld().Nav().SourceChanged(this, true); }
void NavFloor::OnDisable() { GetWorld().Nav().SourceChanged(this, false); }
void NavFloor::Read(FieldReader& r) { r.Get("size", size); }

void NavObstacle::OnEnable() { GetWorld().Nav().SourceChanged(this, true); }
void NavObstacle::OnDisable() { GetWorld().Nav().SourceChanged(this, false); }
void NavObstacle::Read(FieldReader& r) { r.Get("size", size); }

NavAgent::~NavAgent() {
  // The service keeps raw agent pointers, so none may outlive the agent. RemoveAgent clears nav_,
  // which makes this a no-op after Leave.
  if (nav_) nav_->RemoveAgent(this);
}

void NavAgent::Read(FieldReader& r) {
  r.Get("speed", speed);
  r.Get("acceleration", acceleration);
  r.Get("radius", radius);
  r.Get("height", height);
  r.Get("angularSpeed", angularSpeed);
  r.Get("stoppingDistance", stoppingDistance);
}

void NavAgent::OnEnable() {
  placed_ = GetObject().Position();
  GetWorld().Nav().AddAgent(this);
  // The object now moves without a Rigidbody; the trigger volumes it walks into must know.
  if (!mover_) {
    GetWorld().Physics().RegisterMover(&GetObject());
    mover_ = true;
  }
}

void NavAgent::OnDisable() { Leave(); }

void NavAgent::OnDestroy() { Leave(); }

// Disabling and destroying may both come here; the cleared nav_ and mover_ make a second call
// harmless.
void NavAgent::Leave() {
  if (nav_) nav_->RemoveAgent(this);
  if (mover_) {
    GetWorld().Physics().UnregisterMover(&GetObject());
    mover_ = false;
  }
}

bool NavAgent::SetDestination(Vector3 target) {
  // Stored before the slot test, so an agent without a slot still heads there once JoinCrowd
  // requests its target.
  destination_ = target;
  hasDestination_ = true;
  if (!nav_ || crowdIndex_ < 0) return false;
  nav_->RequestTarget(this);
  // True means the request was accepted, not that a path exists; RequestTarget resets the target
  // to NONE when no mesh is near.
  return nav_->impl_->crowd->getAgent(crowdIndex_)->targetState != DT_CROWDAGENT_TARGET_NONE;
}

Vector3 NavAgent::Destination() const { return hasDestination_ ? destination_ : GetObject().Position(); }

void NavAgent::Stop() {
  // The destination is kept; ApplyParams only drops the maximum speed to 0, so Resume carries on
  // towards it.
  stopped_ = true;
  if (nav_) nav_->ApplyParams(this);
}

void NavAgent::Resume() {
  stopped_ = false;
  if (nav_) nav_->ApplyParams(this);
}

void NavAgent::SetSpeed(float s) {
  speed = s;
  if (nav_) nav_->ApplyParams(this);
}

float NavAgent::RemainingDistance() const {
  if (!hasDestination_) return 0;
  if (nav_ && crowdIndex_ >= 0) {
    const Navigation::Impl& m = *nav_->impl_;
    const dtCrowdAgent* ag = m.crowd->getAgent(crowdIndex_);
    const dtPathCorridor& c = ag->corridor;
    const float* target = c.getTarget();
    const dtPolyRef* path = c.getPath();
    int npath = c.getPathCount();
    dtPolyRef kept[kMaxPath];
    // Parking took the target out of the crowd, so the way is read from the parked record instead.
    if (m.IsParked(crowdIndex_)) {
      target = m.parked[static_cast<size_t>(crowdIndex_)].corridorTarget;
      npath = m.ParkedPath(crowdIndex_, kept, kMaxPath);
      path = kept;
    }
    if (ag->state == DT_CROWDAGENT_STATE_WALKING && npath > 0 &&
        (ag->targetState == DT_CROWDAGENT_TARGET_VALID || m.IsParked(crowdIndex_))) {
      float pts[kMaxPath * 3];
      int n = 0;
      if (dtStatusSucceed(m.query->findStraightPath(c.getPos(), target, path, npath, pts, nullptr, nullptr, &n,
                                                    kMaxPath))) {
        float total = 0;
        // Corners (0,0,0), (3,0,0), (3,0,4) give 3 + 4 = 7.
        for (int i = 1; i < n; ++i) total += dtVdist(&pts[(i - 1) * 3], &pts[i * 3]);
        return total;
      }
    }
  }
  // Without a usable path this is the straight line, which may be shorter than the walk.
  return Distance(GetObject().Position(), destination_);
}

bool NavAgent::HasPath() const {
  if (!nav_ || crowdIndex_ < 0) return false;
  return nav_->impl_->crowd->getAgent(crowdIndex_)->targetState == DT_CROWDAGENT_TARGET_VALID ||
         nav_->impl_->IsParked(crowdIndex_);
}

bool NavAgent::PathPending() const {
  if (!nav_ || crowdIndex_ < 0 || !hasDestination_) return false;
  unsigned char s = nav_->impl_->crowd->getAgent(crowdIndex_)->targetState;
  return s == DT_CROWDAGENT_TARGET_REQUESTING || s == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         s == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

Vector3 NavAgent::Velocity() const {
  if (!nav_ || crowdIndex_ < 0) return {};
  return ToVector(nav_->impl_->crowd->getAgent(crowdIndex_)->vel);
}

// IsParked checks the range itself, so a slot of -1 gives false.
bool NavAgent::Parked() const { return nav_ && nav_->impl_->crowd && nav_->impl_->IsParked(crowdIndex_); }

bool NavAgent::OnNavMesh() const {
  return nav_ && crowdIndex_ >= 0 &&
         nav_->impl_->crowd->getAgent(crowdIndex_)->state == DT_CROWDAGENT_STATE_WALKING;
}

void NavAgent::Warp(Vector3 position) {
  hasDestination_ = false;
  Object& o = GetObject();
  if (!nav_ || crowdIndex_ < 0) {
    o.SetPosition(position);
    placed_ = o.Position();
    return;
  }
  nav_->PlaceInCrowd(this, position);
  const dtCrowdAgent* ag = nav_->impl_->crowd->getAgent(crowdIndex_);
  // PlaceInCrowd leaves the agent WALKING only if it found mesh nearby; otherwise the object goes
  // exactly where asked.
  o.SetPosition(ag->state == DT_CROWDAGENT_STATE_WALKING ? nav_->impl_->OnSurface(ag->npos) : position);
  // Replaces the requested position PlaceInCrowd stored. If snapping moved y from 1.0 to 0.2, the
  // 0.8 gap would exceed the 0.001 tolerance and Step would place the agent again.
  placed_ = o.Position();
}

void RegisterNavComponents() {
  ComponentRegistry::Register<NavFloor>();
  ComponentRegistry::Register<NavObstacle>();
  ComponentRegistry::Register<NavAgent>();
}
