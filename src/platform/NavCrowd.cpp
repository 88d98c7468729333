#include "platform/NavInternal.h"

// ---- the crowd ---------------------------------------------------------------------------------

void Navigation::AddAgent(NavAgent* agent) {
  Impl& m = *impl_;
  if (agent->nav_ == this) return;
  agent->nav_ = this;
  agent->crowdIndex_ = -1;
  m.agents.push_back(agent);
  if (!m.world) m.world = &agent->GetWorld();
  if (m.crowd) JoinCrowd(agent);
}

void Navigation::RemoveAgent(NavAgent* agent) {
  Impl& m = *impl_;
  if (agent->nav_ != this) return;
  if (m.crowd && agent->crowdIndex_ >= 0) {
    m.ClearPark(agent->crowdIndex_);
    m.crowd->removeAgent(agent->crowdIndex_);
  }
  agent->crowdIndex_ = -1;
  agent->nav_ = nullptr;
  std::erase(m.agents, agent);
}

void Navigation::JoinCrowd(NavAgent* agent) {
  Impl& m = *impl_;
  Vector3 p = agent->GetObject().Position();
  float at[3] = {p.x, p.y, p.z};
  float snapped[3];
  if (m.Nearest(p, kSearchExtents, snapped))
    dtVcopy(at, snapped);
  else
    Log::Warning("navigation: " + agent->GetObject().Path() + " is too far from the navmesh to walk");
  float maxSpeed = agent->stopped_ ? 0.0f : agent->speed;
  dtCrowdAgentParams params = CrowdParams(*agent, maxSpeed);
  int idx = m.crowd->addAgent(at, &params);
  if (idx < 0 && m.crowdSize < kMaxAgents) {
    Grow();  // this agent joins with everyone else: it is registered already
    return;
  }
  if (idx < 0) {
    Log::Warning("navigation: the crowd is full; " + agent->GetObject().Path() + " will stand still");
    return;
  }
  agent->crowdIndex_ = idx;
  m.ClearPark(idx);
  agent->placed_ = p;
  agent->settled_ = false;
  agent->appliedSpeed_ = maxSpeed;
  agent->appliedAcceleration_ = agent->acceleration;
  agent->appliedRadius_ = agent->radius;
  agent->appliedHeight_ = agent->height;
  RequestTarget(agent);
}

void Navigation::Grow() {
  Impl& m = *impl_;
  // A crowd twice the size, everyone rejoining it where they stand with their destinations;
  // the old one stays until then to hand over how they were moving, parked agents with the way
  // they were given back.
  for (NavAgent* a : m.agents) m.Unpark(a->crowdIndex_);
  std::unique_ptr<dtCrowd, CrowdFree> old = std::move(m.crowd);
  std::vector<std::pair<NavAgent*, int>> slots;
  for (NavAgent* a : m.agents) slots.emplace_back(a, a->crowdIndex_);
  m.crowdSize *= 2;
  if (!m.MakeCrowd()) {
    Log::Error("navigation: cannot make room for more agents; agents will stand still");
    return;
  }
  JoinAll();
  for (auto [a, was] : slots)
    if (was >= 0 && a->crowdIndex_ >= 0) HandOver(*old->getAgent(was), *m.crowd->getEditableAgent(a->crowdIndex_));
}

void Navigation::PlaceInCrowd(NavAgent* agent, Vector3 position) {
  Impl& m = *impl_;
  m.ClearPark(agent->crowdIndex_);
  dtCrowdAgent* ag = m.crowd->getEditableAgent(agent->crowdIndex_);
  float at[3] = {position.x, position.y, position.z};
  dtPolyRef ref = m.Nearest(position, kSearchExtents, at);
  // The same fresh state the crowd gives an agent it adds, in the agent's own slot, so the
  // update order of the crowd does not change.
  ag->corridor.reset(ref, at);
  ag->boundary.reset();
  ag->partial = false;
  ag->topologyOptTime = 0;
  ag->targetReplanTime = 0;
  ag->nneis = 0;
  ag->ncorners = 0;
  dtVset(ag->dvel, 0, 0, 0);
  dtVset(ag->nvel, 0, 0, 0);
  dtVset(ag->vel, 0, 0, 0);
  dtVcopy(ag->npos, at);
  ag->desiredSpeed = 0;
  ag->state = ref ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
  m.crowd->resetMoveTarget(agent->crowdIndex_);
  agent->placed_ = position;
  agent->settled_ = false;
}

void Navigation::RequestTarget(NavAgent* agent) {
  Impl& m = *impl_;
  if (!m.crowd || agent->crowdIndex_ < 0 || !agent->hasDestination_) return;
  m.Unpark(agent->crowdIndex_);
  float at[3];
  dtPolyRef ref = m.Nearest(agent->destination_, kSearchExtents, at);
  if (!ref || !m.crowd->requestMoveTarget(agent->crowdIndex_, ref, at))
    m.crowd->resetMoveTarget(agent->crowdIndex_);
}

void Navigation::ApplyParams(NavAgent* agent) {
  Impl& m = *impl_;
  if (!m.crowd || agent->crowdIndex_ < 0) return;
  const dtCrowdAgent* ag = m.crowd->getAgent(agent->crowdIndex_);
  // A parked agent keeps its corners from when it stood down; its target is as good as valid.
  const bool valid = ag->targetState == DT_CROWDAGENT_TARGET_VALID || m.IsParked(agent->crowdIndex_);
  float maxSpeed = agent->stopped_ ? 0.0f : std::max(0.0f, agent->speed);
  if (maxSpeed > 0 && agent->stoppingDistance > 0 && valid &&
      ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END)) {
    // Brake so as to come to rest at the stopping distance: the speed from which the agent's
    // own acceleration stops it over the distance still to go.
    float left = dtVdist(ag->npos, ag->cornerVerts);
    for (int i = 1; i < ag->ncorners; ++i) left += dtVdist(&ag->cornerVerts[(i - 1) * 3], &ag->cornerVerts[i * 3]);
    float room = left - agent->stoppingDistance;
    maxSpeed = room <= 0 ? 0.0f : std::min(maxSpeed, std::sqrt(2.0f * std::max(0.0f, agent->acceleration) * room));
  }
  if (maxSpeed == agent->appliedSpeed_ && agent->acceleration == agent->appliedAcceleration_ &&
      agent->radius == agent->appliedRadius_ && agent->height == agent->appliedHeight_)
    return;
  m.Unpark(agent->crowdIndex_);
  dtCrowdAgentParams params = CrowdParams(*agent, maxSpeed);
  m.crowd->updateAgentParameters(agent->crowdIndex_, &params);
  agent->appliedSpeed_ = maxSpeed;
  agent->appliedAcceleration_ = agent->acceleration;
  agent->appliedRadius_ = agent->radius;
  agent->appliedHeight_ = agent->height;
}

void Navigation::Step(float dt) {
  Impl& m = *impl_;
  if (m.dirty && m.world) {
    std::vector<Object*> roots = m.world->Roots();
    Bake(roots);
  }
  if (!m.crowd) return;
  for (NavAgent* a : m.agents) {
    if (a->crowdIndex_ < 0) continue;
    Object& o = a->GetObject();
    Vector3 p = o.Position();
    if ((p - a->placed_).SqrLength() > kMovedSq) {
      PlaceInCrowd(a, p);
      RequestTarget(a);
    } else if (a->settled_) {
      // Untouched since the last step put it there, to the bit.
      a->settled_ = SameBits(p, a->placed_) && SameBits(o.LocalPosition(), a->placedLocal_);
    }
    ApplyParams(a);
  }
  m.BeforeUpdate(dt);
  m.crowd->update(dt, nullptr);
  m.AfterUpdate(dt);
  for (NavAgent* a : m.agents) {
    if (a->crowdIndex_ < 0) continue;
    const dtCrowdAgent* ag = m.crowd->getAgent(a->crowdIndex_);
    if (ag->state != DT_CROWDAGENT_STATE_WALKING) continue;
    Vector3 v{ag->vel[0], 0, ag->vel[2]};
    bool turn = v.SqrLength() > kTurnMinSpeedSq && a->angularSpeed > 0;
    // Most of a shop stands about; one that stayed on the very spot the last step put it at
    // would only be put there again.
    if (a->settled_ && !turn && SameBits(ag->npos, a->lastNpos_)) continue;
    Object& o = a->GetObject();
    o.SetPosition(m.OnSurface(ag->npos));
    a->placed_ = o.Position();
    a->placedLocal_ = o.LocalPosition();
    dtVcopy(a->lastNpos_, ag->npos);
    a->settled_ = true;
    if (turn) o.SetRotation(RotateTowards(o.Rotation(), Quaternion::LookRotation(v), a->angularSpeed * dt));
  }
}

// ---- queries -----------------------------------------------------------------------------------

bool Navigation::SamplePosition(Vector3 p, float maxDist, Vector3* out) const {
  const Impl& m = *impl_;
  if (!m.query || maxDist <= 0) return false;
  float extents[3] = {maxDist, maxDist, maxDist};
  float at[3];
  if (!m.Nearest(p, extents, at)) return false;
  if (Distance(p, ToVector(at)) > maxDist) return false;
  if (out) *out = m.OnSurface(at);
  return true;
}

bool Navigation::FindPath(Vector3 a, Vector3 b, std::vector<Vector3>* corners) const {
  const Impl& m = *impl_;
  if (corners) corners->clear();
  if (!m.query) return false;
  float from[3], to[3];
  dtPolyRef start = m.Nearest(a, kSearchExtents, from);
  dtPolyRef end = m.Nearest(b, kSearchExtents, to);
  if (!start || !end) return false;
  dtPolyRef path[kMaxPath];
  int count = 0;
  if (dtStatusFailed(m.query->findPath(start, end, from, to, &m.filter, path, &count, kMaxPath)) || count == 0)
    return false;
  bool complete = path[count - 1] == end;
  if (!complete) m.query->closestPointOnPoly(path[count - 1], to, to, nullptr);
  if (corners) {
    float pts[kMaxPath * 3];
    int n = 0;
    if (dtStatusFailed(m.query->findStraightPath(from, to, path, count, pts, nullptr, nullptr, &n, kMaxPath)))
      return false;
    for (int i = 0; i < n; ++i) corners->push_back(m.OnSurface(&pts[i * 3]));
  }
  return complete;
}
