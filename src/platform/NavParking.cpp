#include "platform/NavInternal.h"

// ---- parking ------------------------------------------------------------------------------------

void Navigation::Impl::Park(int idx) {
  dtCrowdAgent* ag = crowd->getEditableAgent(idx);
  Parked& p = parked[static_cast<size_t>(idx)];
  p.way.Take(*ag);
  dtVcopy(p.corridorTarget, ag->corridor.getTarget());
  p.targetRef = ag->targetRef;
  dtVcopy(p.targetPos, ag->targetPos);
  p.targetPathqRef = ag->targetPathqRef;
  p.targetReplan = ag->targetReplan;
  dtVcopy(p.dvel, ag->dvel);
  p.topologyOptTime = ag->topologyOptTime;
  p.on = true;
  ++parkedCount;
  crowd->resetMoveTarget(idx);
  // Without a target the crowd leaves the desired velocity alone; others steering round this
  // agent see the very one it had.
  dtVcopy(ag->dvel, p.dvel);
}

int Navigation::Impl::ParkedPath(int idx, dtPolyRef* out, int max) const {
  const Parked& p = parked[static_cast<size_t>(idx)];
  const dtCrowdAgent* ag = crowd->getAgent(idx);
  const Snapshot& way = p.way;
  if (SameBits(ag->npos, way.npos)) {
    std::copy_n(way.path, std::min(way.npath, max), out);
    return std::min(way.npath, max);
  }
  // Shoved in the last step: the crowd would have moved the kept path along with it.
  scratch.reset(way.path[0], way.npos);
  scratch.setCorridor(p.corridorTarget, way.path, way.npath);
  scratch.movePosition(ag->npos, query.get(), crowd->getFilter(ag->params.queryFilterType));
  if (scratch.getFirstPoly() != ag->corridor.getFirstPoly() || scratch.getPathCount() > max) return 0;
  std::copy_n(scratch.getPath(), scratch.getPathCount(), out);
  return scratch.getPathCount();
}

void Navigation::Impl::Unpark(int idx) {
  if (!IsParked(idx)) return;
  const Parked& p = parked[static_cast<size_t>(idx)];
  dtCrowdAgent* ag = crowd->getEditableAgent(idx);
  dtPolyRef path[kMaxPath];
  int n = ParkedPath(idx, path, kMaxPath);
  if (n > 0) {
    ag->corridor.setCorridor(p.corridorTarget, path, n);
    ag->partial = false;
    ag->targetState = DT_CROWDAGENT_TARGET_VALID;
    ag->targetRef = p.targetRef;
    dtVcopy(ag->targetPos, p.targetPos);
    ag->targetPathqRef = p.targetPathqRef;
    ag->targetReplan = p.targetReplan;
  } else {
    // Never seen; should the replay not match where the agent is, it plans its way afresh.
    crowd->requestMoveTarget(idx, p.targetRef, p.targetPos);
  }
  ag->topologyOptTime = p.topologyOptTime;
  ClearPark(idx);
}

void Navigation::Impl::BeforeUpdate(float dt) {
  heldBack.clear();
  for (NavAgent* a : agents) {
    int idx = a->crowdIndex_;
    if (idx < 0) continue;
    const dtCrowdAgent* ag = crowd->getAgent(idx);
    if (IsParked(idx) && !SameBits(ag->npos, parked[static_cast<size_t>(idx)].way.npos)) Unpark(idx);
    Watch& w = watch[static_cast<size_t>(idx)];
    const bool still = parking && !IsParked(idx) && ag->state == DT_CROWDAGENT_STATE_WALKING &&
                       ag->corridor.getPathCount() <= kParkMaxPath && Motionless(*ag);
    w.on = still && ag->targetState == DT_CROWDAGENT_TARGET_VALID && !ag->partial;
    w.idle = still && ag->targetState == DT_CROWDAGENT_TARGET_NONE && ag->params.maxSpeed == 0;
    w.unreachable = false;
    if (w.idle) ++idleCount;
    if (!w.on && !w.idle) continue;
    w.before.Take(*ag);
  }
  if (parkedCount > 0) HoldTopology(dt);
  if (parkedCount > 0 || idleCount > 0) Freeze(dt);
}

bool Navigation::Impl::StillWaiting(int idx) const {
  const Watch& w = watch[static_cast<size_t>(idx)];
  const Waiting& wt = waiting[static_cast<size_t>(idx)];
  return w.idle && wt.on && w.before == wt.at;
}

void Navigation::Impl::HoldTopology(float dt) {
  // The crowd reworks the path of whoever has waited longest (the first in slot order on a tie),
  // parked agents included had they kept their targets. When that is a parked one, whose short
  // path would stay as it is, no walker's path may be reworked in this step either.
  auto counts = [](const dtCrowdAgent* ag) {
    return ag->state == DT_CROWDAGENT_STATE_WALKING && (ag->params.updateFlags & DT_CROWD_OPTIMIZE_TOPO) &&
           ag->targetState != DT_CROWDAGENT_TARGET_NONE && ag->targetState != DT_CROWDAGENT_TARGET_VELOCITY;
  };
  int chosen = -1;
  float longest = 0;
  for (NavAgent* a : agents) {
    int idx = a->crowdIndex_;
    if (idx < 0) continue;
    const dtCrowdAgent* ag = crowd->getAgent(idx);
    float t;
    if (IsParked(idx)) {
      if (ag->state != DT_CROWDAGENT_STATE_WALKING || !(ag->params.updateFlags & DT_CROWD_OPTIMIZE_TOPO)) continue;
      t = parked[static_cast<size_t>(idx)].topologyOptTime += dt;
    } else {
      if (!counts(ag)) continue;
      t = ag->topologyOptTime + dt;
    }
    if (t >= kTopologyOptTime && (chosen < 0 || t > longest || (t == longest && idx < chosen))) {
      chosen = idx;
      longest = t;
    }
  }
  if (chosen < 0 || !IsParked(chosen)) return;
  parked[static_cast<size_t>(chosen)].topologyOptTime = 0;
  for (NavAgent* a : agents) {
    int idx = a->crowdIndex_;
    if (idx < 0 || IsParked(idx)) continue;
    dtCrowdAgent* ag = crowd->getEditableAgent(idx);
    if (!counts(ag) || ag->topologyOptTime + dt < kTopologyOptTime) continue;
    heldBack.emplace_back(idx, ag->topologyOptTime);
    ag->topologyOptTime = -INFINITY;
  }
}

void Navigation::Impl::Freeze(float dt) {
  // A parked agent that is stopped, like a waiting one with no destination, has nothing to
  // steer: the crowd would only confirm where it stands, unless someone comes to overlap it in
  // this step and pushes it off. So it is left out, save for the one clock the crowd keeps for
  // it, whenever nobody can reach it; the others still see it as before.
  //
  // Who can reach whom, bounded from what the crowd does in a step. Integrating moves an agent
  // by at most (|vel| + maxAcceleration dt) dt, and one that stands with nothing to steer (no
  // velocity, no speed, no velocity target) does not move at all. Each of the crowd's four
  // rounds of collision handling moves an agent that overlaps others by at most 0.35 (r + r'),
  // or 0.01 |dvel| when two stand on the very same spot, and not at all when it overlaps nobody.
  // So the agents that may move are the ones not standing, the standing ones that overlap
  // someone, and the standing ones that a mover may come to overlap; everyone else stays put.
  constexpr int kCollisionRounds = 4;
  constexpr float kResolveShare = 0.35f;  // half the overlap, times the crowd's resolve factor
  spots.clear();
  float widest = 0;
  for (NavAgent* a : agents) {
    int idx = a->crowdIndex_;
    if (idx < 0) continue;
    const dtCrowdAgent* ag = crowd->getAgent(idx);
    // An agent on an off-mesh link is carried along it: it may turn up anywhere.
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH) return;
    const dtCrowdAgentParams& prm = ag->params;
    const bool velocityTarget = ag->targetState == DT_CROWDAGENT_TARGET_VELOCITY;
    Spot sp;
    sp.x = ag->npos[0];
    sp.z = ag->npos[2];
    sp.idx = idx;
    sp.radius = prm.radius;
    sp.standing = prm.maxSpeed == 0 && !velocityTarget && Motionless(*ag);
    sp.mayMove = !sp.standing;
    // For now the reach without collisions and the speed a shove on the very spot goes by.
    sp.reach = sp.standing ? 0 : (dtVlen(ag->vel) + prm.maxAcceleration * dt) * dt;
    sp.pushSpeed = std::max(prm.maxSpeed, velocityTarget ? dtVlen(ag->targetPos) : 0.0f);
    spots.push_back(sp);
    widest = std::max(widest, prm.radius);
  }
  for (Spot& sp : spots) sp.reach += kCollisionRounds * (kResolveShare * (sp.radius + widest) + 0.01f * sp.pushSpeed);
  std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.x < b.x; });
  // A little wider than the sums, so that rounding never lets one through.
  auto within = [](const Spot& a, const Spot& b, float d) {
    d = d * 1.01f + 0.01f;
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z) <= d * d;
  };
  // Calls fn(j) for every other spot whose x lies within `range` of spot i's.
  auto near = [&](size_t i, float range, auto&& fn) {
    const float x = spots[i].x;
    auto from = std::lower_bound(spots.begin(), spots.end(), x - range * 1.01f - 0.01f,
                                 [](const Spot& s, float v) { return s.x < v; });
    for (auto it = from; it != spots.end() && it->x <= x + range * 1.01f + 0.01f; ++it)
      if (size_t j = static_cast<size_t>(it - spots.begin()); j != i) fn(j);
  };
  // Standing agents that overlap someone now may be pushed at once.
  std::vector<size_t>& moving = movingScratch;
  moving.clear();
  for (size_t i = 0; i < spots.size(); ++i) {
    if (!spots[i].mayMove)
      near(i, spots[i].radius + widest, [&](size_t j) {
        if (!spots[i].mayMove && within(spots[i], spots[j], spots[i].radius + spots[j].radius)) spots[i].mayMove = true;
      });
    if (spots[i].mayMove) moving.push_back(i);
  }
  // Then whoever a mover may come to overlap, and so on.
  while (!moving.empty()) {
    size_t m = moving.back();
    moving.pop_back();
    near(m, spots[m].reach + spots[m].radius + widest, [&](size_t j) {
      if (spots[j].mayMove || !within(spots[m], spots[j], spots[m].reach + spots[m].radius + spots[j].radius)) return;
      spots[j].mayMove = true;
      moving.push_back(j);
    });
  }
  for (const Spot& sp : spots) {
    if (sp.mayMove) continue;
    watch[static_cast<size_t>(sp.idx)].unreachable = true;
    if (!IsParked(sp.idx) && !StillWaiting(sp.idx)) continue;
    dtCrowdAgent* ag = crowd->getEditableAgent(sp.idx);
    if (ag->state != DT_CROWDAGENT_STATE_WALKING || (ag->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE)) continue;
    ag->targetReplanTime += dt;
    ag->nneis = 0;
    ag->state = DT_CROWDAGENT_STATE_INVALID;
    frozen.push_back(sp.idx);
  }
}

void Navigation::Impl::AfterUpdate(float dt) {
  for (auto [i, t] : heldBack) crowd->getEditableAgent(i)->topologyOptTime = t + dt;
  heldBack.clear();
  for (int i : frozen) crowd->getEditableAgent(i)->state = DT_CROWDAGENT_STATE_WALKING;
  leftOut = static_cast<int>(frozen.size());
  frozen.clear();
  idleCount = 0;
  for (NavAgent* a : agents) {
    int idx = a->crowdIndex_;
    if (idx < 0) continue;
    Watch& w = watch[static_cast<size_t>(idx)];
    if (w.idle) {
      w.idle = false;
      const dtCrowdAgent* ag = crowd->getAgent(idx);
      Waiting& wt = waiting[static_cast<size_t>(idx)];
      // Unpushed, it came out of the step as it went in: every later step would leave it so.
      wt.on = w.unreachable && ag->state == DT_CROWDAGENT_STATE_WALKING &&
              ag->targetState == DT_CROWDAGENT_TARGET_NONE && ag->params.maxSpeed == 0 && Motionless(*ag) &&
              w.before.Matches(*ag);
      if (wt.on) wt.at = w.before;
      continue;
    }
    if (!w.on) continue;
    w.on = false;
    const dtCrowdAgent* ag = crowd->getAgent(idx);
    // Stood still through the whole step with the same short path, so every later step would
    // repeat it; stopped (nothing to steer) or with no corner left to walk to (at the end).
    if (ag->state != DT_CROWDAGENT_STATE_WALKING || ag->targetState != DT_CROWDAGENT_TARGET_VALID ||
        ag->partial || ag->corridor.getLastPoly() != ag->targetRef || !Motionless(*ag) || !w.before.Matches(*ag))
      continue;
    if (ag->params.maxSpeed == 0 || ag->ncorners == 0) Park(idx);
  }
}
