#pragma once
// What the navigation files share, and nothing outside them includes: the Recast/Detour
// headers, the bake's settings and helpers, and the navigation's inner state. Nav.h is the
// service; NavBake.cpp bakes the tiled mesh, NavParking.cpp parks standing agents, NavCrowd.cpp
// runs the crowd and answers queries, NavComponents.cpp holds the level components.
#include "platform/Nav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <RecastAlloc.h>

#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace navinternal {

// One mesh serves every character, so it is baked for the standard character size; agents with
// another radius still keep that far from each other, but walls keep them kAgentRadius off.
constexpr float kCellSize = 0.2f;
constexpr float kCellHeight = 0.1f;
constexpr float kAgentRadius = 0.4f;
constexpr float kAgentHeight = 2.0f;
constexpr float kAgentClimb = 0.4f;
constexpr float kMaxSlope = 45.0f;
// Above this many columns the cells grow, so that a huge level still bakes in reasonable time.
constexpr double kMaxColumns = 4.0e6;
// Cells along each side of a tile of the mesh (26 m at the standard cell size): a building going
// up rebakes only the tiles under it, while a shop-sized floor needs few tiles, whose seams cut
// the polygons that walkers follow.
constexpr int kTileCells = 128;
// Floors beyond this on any side are a fault in the level data, not a place to walk: the cells
// would have to be so large that nothing is left of the floor, and Recast's grid counts overflow.
constexpr float kMaxSpan = 10000.0f;

// The crowd walks every one of its slots several times a step, used or not, so it starts with
// room for a small shop and doubles whenever an agent finds it full, up to kMaxAgents.
constexpr int kFirstCrowdSize = 32;
constexpr int kMaxAgents = 4096;
constexpr float kCrowdMaxRadius = 1.0f;
constexpr int kMaxPath = 256;
constexpr int kQueryNodes = 2048;
constexpr unsigned short kWalkFlag = 1;
// How far from a point the nearest mesh is searched for destinations, spawns and paths.
constexpr float kSearchExtents[3] = {2.0f, 4.0f, 2.0f};
// An object found this far from where the last step put it was moved by someone else.
constexpr float kMovedSq = 1e-3f * 1e-3f;
// Slower than this an agent keeps its heading rather than spin on the spot.
constexpr float kTurnMinSpeedSq = 0.05f * 0.05f;
// The crowd reworks the polygons of one path per step, the one that has waited longest once it
// has waited this long; paths of two polygons or fewer it leaves as they are.
constexpr float kTopologyOptTime = 0.5f;
// Agents are parked only with paths this short, which the crowd never reworks while they stand.
constexpr int kParkMaxPath = 2;

struct NavMeshFree { void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); } };
struct QueryFree { void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); } };
struct CrowdFree { void operator()(dtCrowd* p) const { dtFreeCrowd(p); } };
struct HeightfieldFree { void operator()(rcHeightfield* p) const { rcFreeHeightField(p); } };
struct CompactFree { void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); } };
struct ContourFree { void operator()(rcContourSet* p) const { rcFreeContourSet(p); } };
struct PolyMeshFree { void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); } };
struct DetailFree { void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); } };

// A walkable triangle of a floor's top face, in world space, with its footprint's bounds.
struct FloorTri {
  Vector3 a, b, c;
  float minX, maxX, minZ, maxZ;
};

inline void Collect(Object* o, bool parentActive, std::vector<NavFloor*>& floors,
             std::vector<NavObstacle*>& obstacles) {
  // The bake runs before a freshly built level enters the world, when the active-in-hierarchy
  // flags are not settled yet, so activity is worked out from the objects' own flags.
  if (o->IsDestroying() || !(parentActive && o->ActiveSelf())) return;
  for (auto& c : o->Components()) {
    if (!c->Enabled()) continue;
    if (auto* f = dynamic_cast<NavFloor*>(c.get()))
      floors.push_back(f);
    else if (auto* ob = dynamic_cast<NavObstacle*>(c.get()))
      obstacles.push_back(ob);
  }
  for (Object* child : o->Children()) Collect(child, true, floors, obstacles);
}

// The corners of a box of `size` centred on the object, grown by `grow` world units.
inline std::vector<Vector3> BoxCorners(const Object& o, Vector3 size, float grow) {
  Vector3 s = o.LossyScale();
  auto half = [&](float extent, float scale) {
    float a = std::fabs(scale);
    return extent * 0.5f + (a > 1e-6f ? grow / a : 0.0f);
  };
  Vector3 h{half(size.x, s.x), half(size.y, s.y), half(size.z, s.z)};
  std::vector<Vector3> out;
  for (int i = 0; i < 8; ++i)
    out.push_back(o.TransformPoint({i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z}));
  return out;
}

// Convex hull of points on the ground plane (x, z), counter-clockwise seen from above.
inline std::vector<Vector3> FootprintHull(std::vector<Vector3> pts) {
  std::sort(pts.begin(), pts.end(), [](Vector3 p, Vector3 q) { return p.x < q.x || (p.x == q.x && p.z < q.z); });
  auto cross = [](Vector3 o, Vector3 a, Vector3 b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
  };
  std::vector<Vector3> hull(pts.size() * 2);
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
    hull[k++] = pts[i - 1];
  }
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

inline Vector3 ToVector(const float* p) { return {p[0], p[1], p[2]}; }

// A deep copy of a compact heightfield as rcBuildCompactHeightfield leaves it (no distances yet);
// null when memory runs out.
inline rcCompactHeightfield* CopyCompact(const rcCompactHeightfield& from) {
  std::unique_ptr<rcCompactHeightfield, CompactFree> to(rcAllocCompactHeightfield());
  if (!to) return nullptr;
  to->width = from.width;
  to->height = from.height;
  to->spanCount = from.spanCount;
  to->walkableHeight = from.walkableHeight;
  to->walkableClimb = from.walkableClimb;
  to->borderSize = from.borderSize;
  to->maxDistance = from.maxDistance;
  to->maxRegions = from.maxRegions;
  dtVcopy(to->bmin, from.bmin);
  dtVcopy(to->bmax, from.bmax);
  to->cs = from.cs;
  to->ch = from.ch;
  auto copy = [](auto*& dst, const auto* src, size_t count) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(dst)>>;
    if (!src || count == 0) return true;
    dst = static_cast<T*>(rcAlloc(sizeof(T) * count, RC_ALLOC_PERM));
    if (!dst) return false;
    std::memcpy(dst, src, sizeof(T) * count);
    return true;
  };
  const size_t cells = static_cast<size_t>(from.width) * static_cast<size_t>(from.height);
  const size_t spans = static_cast<size_t>(from.spanCount);
  if (!copy(to->cells, from.cells, cells) || !copy(to->spans, from.spans, spans) ||
      !copy(to->areas, from.areas, spans) || !copy(to->dist, from.dist, spans))
    return nullptr;
  return to.release();
}

// Whether two lists of floats hold the very same bits (two empty ones do).
inline bool SameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Not moving at all: no velocity to integrate, to the bit.
inline bool Motionless(const dtCrowdAgent& ag) { return ag.vel[0] == 0 && ag.vel[1] == 0 && ag.vel[2] == 0; }

// Where an agent stands and the short path it holds, to tell later whether a step changed them.
struct Snapshot {
  float npos[3] = {0, 0, 0};
  dtPolyRef path[kParkMaxPath] = {};
  int npath = 0;
  // The agent's path must be at most kParkMaxPath polygons long.
  void Take(const dtCrowdAgent& ag) {
    dtVcopy(npos, ag.npos);
    npath = ag.corridor.getPathCount();
    std::copy_n(ag.corridor.getPath(), npath, path);
  }
  bool Matches(const dtCrowdAgent& ag) const {
    return SameBits(ag.npos, npos) && ag.corridor.getPathCount() == npath &&
           std::equal(path, path + npath, ag.corridor.getPath());
  }
  bool operator==(const Snapshot& o) const {
    return SameBits(npos, o.npos) && npath == o.npath && std::equal(path, path + npath, o.path);
  }
};

// Gives an agent that rejoined a bigger crowd the way it was moving in the old one, so that
// walkers do not halt and replan when the crowd grows. A path still being planned is asked for
// afresh (the rejoin did that already).
inline void HandOver(const dtCrowdAgent& from, dtCrowdAgent& to) {
  dtVcopy(to.vel, from.vel);
  dtVcopy(to.dvel, from.dvel);
  dtVcopy(to.nvel, from.nvel);
  to.desiredSpeed = from.desiredSpeed;
  to.topologyOptTime = from.topologyOptTime;
  if (from.targetState != DT_CROWDAGENT_TARGET_VALID || from.state != DT_CROWDAGENT_STATE_WALKING) return;
  to.corridor.reset(from.corridor.getFirstPoly(), from.corridor.getPos());
  to.corridor.setCorridor(from.corridor.getTarget(), from.corridor.getPath(), from.corridor.getPathCount());
  dtVcopy(to.npos, from.npos);
  to.state = from.state;
  to.partial = from.partial;
  to.targetState = from.targetState;
  to.targetRef = from.targetRef;
  dtVcopy(to.targetPos, from.targetPos);
  to.targetPathqRef = 0;
  to.targetReplan = from.targetReplan;
  to.targetReplanTime = from.targetReplanTime;
  to.ncorners = from.ncorners;
  std::memcpy(to.cornerVerts, from.cornerVerts, sizeof to.cornerVerts);
  std::memcpy(to.cornerFlags, from.cornerFlags, sizeof to.cornerFlags);
  std::memcpy(to.cornerPolys, from.cornerPolys, sizeof to.cornerPolys);
}

inline dtCrowdAgentParams CrowdParams(const NavAgent& a, float maxSpeed) {
  dtCrowdAgentParams p;
  std::memset(&p, 0, sizeof(p));
  // The crowd's neighbour grid is sized for kCrowdMaxRadius; a wider agent would make it visit
  // cells by the billion each step.
  p.radius = std::min(kCrowdMaxRadius, std::max(0.01f, a.radius));
  p.height = std::max(0.01f, a.height);
  p.maxAcceleration = std::max(0.0f, a.acceleration);
  p.maxSpeed = std::max(0.0f, maxSpeed);
  p.collisionQueryRange = p.radius * 8.0f;
  p.separationWeight = 0;
  // No visibility shortcuts (a ray cast ahead by every walker in every step, a fifth of the
  // crowd's work per walker): the corners are found along the planned path anyway, and the
  // topology pass re-plans the first stretch of a walker's path every half second or so. Over 20
  // minutes of bot play in the shop, no agent's position differed by a bit without them.
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
  // A standing agent has nothing to steer; sampling avoidance for it is wasted work.
  if (p.maxSpeed > 0) p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
  p.obstacleAvoidanceType = 0;
  p.queryFilterType = 0;
  return p;
}

}  // namespace navinternal

using namespace navinternal;

struct Navigation::Impl {
  // An agent that stands at the end of its way costs the crowd as much as a walker: it plans
  // corners, straightens and reworks its path and, unless stopped, samples avoidance every step.
  // Standing on the spot where a path of at most kParkMaxPath polygons ends, or stopped there,
  // nothing of that changes anything, so the agent is parked: its move target is put aside and
  // its way kept here, while the crowd still steps it (it can be shoved, and others steer round
  // it with the same position and velocities as before). It is given its way back, exactly as
  // the crowd would have kept it, as soon as it is moved, its parameters change, or it is asked
  // for a new destination; a rebake or a bigger crowd starts over anyway.
  struct Parked {
    bool on = false;
    Snapshot way;                       // where it stands and the path it keeps
    float corridorTarget[3] = {0, 0, 0};
    dtPolyRef targetRef = 0;
    float targetPos[3] = {0, 0, 0};
    dtPathQueueRef targetPathqRef = DT_PATHQ_INVALID;
    bool targetReplan = false;
    float dvel[3] = {0, 0, 0};
    float topologyOptTime = 0;          // counted on as the crowd would have counted it
  };
  // What a standing agent looked like before a step, to tell afterwards whether it changed.
  struct Watch {
    bool on = false;           // standing at the end of its way: may be parked after the step
    bool idle = false;         // stopped with no destination at all
    bool unreachable = false;  // nobody could reach it in the step (see Freeze)
    Snapshot before;
  };
  // A stopped agent with no destination has no move target to put aside: the crowd only keeps
  // its place, and nothing of it changes while nobody pushes it. Once a step that nobody could
  // push it in has left it exactly as it was, it is waiting there, and like a parked agent it is
  // left out of the steps in which nobody can reach it, as long as it stays so.
  struct Waiting {
    bool on = false;
    Snapshot at;
  };

  std::unique_ptr<dtNavMesh, NavMeshFree> mesh;
  std::unique_ptr<dtNavMeshQuery, QueryFree> query;
  std::unique_ptr<dtCrowd, CrowdFree> crowd;
  dtQueryFilter filter;
  std::vector<NavAgent*> agents;          // enabled agents, in the order they were enabled
  std::vector<FloorTri> floorTris;        // for exact heights under the agents
  std::vector<const Component*> sources;  // floors and obstacles of the last bake
  int crowdSize = kFirstCrowdSize;        // slots of the crowd; only grows until Clear
  bool baked = false;                     // a bake ran since the last Clear
  bool dirty = false;                     // a floor or obstacle changed since
  bool buildWarned = false;               // the failed build has said why already
  World* world = nullptr;                 // whose roots a rebake reads
  std::vector<Parked> parked;             // by crowd slot
  std::vector<Watch> watch;               // by crowd slot, for the step under way
  std::vector<Waiting> waiting;           // by crowd slot
  int idleCount = 0;                      // agents watched as idle in the step under way
  int parkedCount = 0;
  bool parking = true;
  // The topology times of walkers held back in this step, to be put back after it.
  std::vector<std::pair<int, float>> heldBack;
  std::vector<int> frozen;                // parked and waiting agents left out of the step under way
  int leftOut = 0;                        // how many the last step left out
  struct Spot {
    float x, z;
    int idx;
    float radius;
    float reach;    // how far the agent may get in this step
    float pushSpeed;
    bool standing;  // with nothing to steer: moves only when pushed
    bool mayMove;
  };
  std::vector<Spot> spots;                // everyone's place, by x, to find who nobody can reach
  std::vector<size_t> movingScratch;
  mutable dtPathCorridor scratch;         // replays a parked agent's way after a shove
  // The floors of the last bake, and its tiles (row by row).
  std::vector<float> floorVerts;
  std::vector<int> floorTriangles;
  struct Tile {
    bool baked = false;
    std::unique_ptr<rcCompactHeightfield, CompactFree> floor;  // its voxelised floors, before obstacles
    std::vector<float> cuts;          // the obstacles that cut it, as baked
    std::vector<unsigned char> data;  // its part of the mesh as baked; empty when it has none
    int polys = 0;
  };
  std::vector<Tile> tiles;

  Impl() {
    filter.setIncludeFlags(kWalkFlag);
    filter.setExcludeFlags(0);
    scratch.init(kMaxPath);
  }

  void Drop() {
    for (NavAgent* a : agents) a->crowdIndex_ = -1;
    parked.clear();
    watch.clear();
    waiting.clear();
    parkedCount = 0;
    crowd.reset();
    query.reset();
    mesh.reset();
    floorTris.clear();
  }

  // The height of the floor's top face under (x, z) nearest to `nearY`; `nearY` itself off
  // every floor.
  float SurfaceHeight(float x, float z, float nearY) const {
    float best = nearY, bestGap = INFINITY;
    constexpr float eps = 1e-4f;
    for (const FloorTri& t : floorTris) {
      if (x < t.minX - eps || x > t.maxX + eps || z < t.minZ - eps || z > t.maxZ + eps) continue;
      float d = (t.b.z - t.c.z) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.z - t.c.z);
      if (std::fabs(d) < 1e-12f) continue;
      float l1 = ((t.b.z - t.c.z) * (x - t.c.x) + (t.c.x - t.b.x) * (z - t.c.z)) / d;
      float l2 = ((t.c.z - t.a.z) * (x - t.c.x) + (t.a.x - t.c.x) * (z - t.c.z)) / d;
      float l3 = 1 - l1 - l2;
      if (l1 < -eps || l2 < -eps || l3 < -eps) continue;
      float y = l1 * t.a.y + l2 * t.b.y + l3 * t.c.y;
      float gap = std::fabs(y - nearY);
      if (gap < bestGap) {
        bestGap = gap;
        best = y;
      }
    }
    return best;
  }

  Vector3 OnSurface(const float* p) const { return {p[0], SurfaceHeight(p[0], p[2], p[1]), p[2]}; }

  dtPolyRef Nearest(Vector3 p, const float* extents, float* out) const {
    if (!query) return 0;
    float c[3] = {p.x, p.y, p.z};
    dtPolyRef ref = 0;
    if (dtStatusFailed(query->findNearestPoly(c, extents, &filter, &ref, out))) return 0;
    return ref;
  }

  bool Build(const std::vector<NavFloor*>& floors, const std::vector<NavObstacle*>& obstacles);
  // An obstacle's footprint as it cuts the floors: the hull, its heights and its box.
  struct Cut {
    std::vector<float> poly;
    float lo, hi;
    float x0, x1, z0, z1;
  };
  // The cells of a bake and, in cells, how far agents reach and the border round every tile.
  struct Grid {
    float cs = 0, ch = 0;
    int walkableHeight = 0, walkableClimb = 0, walkableRadius = 0, border = 0;
  };
  // Bakes one tile of the floors from tmin to tmax (its border included), cut by `cuts`.
  bool BakeTile(rcContext& ctx, Tile& tile, int tx, int tz, const float* tmin, const float* tmax, const Grid& grid,
                const std::vector<float>& verts, const std::vector<int>& tris,
                const std::vector<unsigned char>& areas, const std::vector<const Cut*>& cuts);
  // A fresh, empty crowd of crowdSize slots (grown to hold every agent) on the current mesh.
  bool MakeCrowd();

  bool IsParked(int idx) const {
    return idx >= 0 && static_cast<size_t>(idx) < parked.size() && parked[static_cast<size_t>(idx)].on;
  }
  void Park(int idx);
  void Unpark(int idx);
  // The slot holds neither a parked nor a waiting agent any more.
  void ClearPark(int idx) {
    if (idx >= 0 && static_cast<size_t>(idx) < waiting.size()) waiting[static_cast<size_t>(idx)].on = false;
    if (!IsParked(idx)) return;
    parked[static_cast<size_t>(idx)].on = false;
    --parkedCount;
  }
  // The path a parked agent would have now had it not been parked; 0 if it cannot be told.
  int ParkedPath(int idx, dtPolyRef* out, int max) const;
  // Whether a stopped agent with no destination stands exactly as it was when it began waiting.
  bool StillWaiting(int idx) const;
  // Before a step: unparks the pushed, notes who might park after it, keeps the crowd's choice
  // of the path it reworks what it would be with everyone's move target in place, and leaves
  // out of the step the parked agents it could not change.
  void BeforeUpdate(float dt);
  void HoldTopology(float dt);
  void Freeze(float dt);
  void AfterUpdate(float dt);
};
