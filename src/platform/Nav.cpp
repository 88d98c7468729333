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

namespace {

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

void Collect(Object* o, bool parentActive, std::vector<NavFloor*>& floors,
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
std::vector<Vector3> BoxCorners(const Object& o, Vector3 size, float grow) {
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
std::vector<Vector3> FootprintHull(std::vector<Vector3> pts) {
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

Vector3 ToVector(const float* p) { return {p[0], p[1], p[2]}; }

// A deep copy of a compact heightfield as rcBuildCompactHeightfield leaves it (no distances yet);
// null when memory runs out.
rcCompactHeightfield* CopyCompact(const rcCompactHeightfield& from) {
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
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Not moving at all: no velocity to integrate, to the bit.
bool Motionless(const dtCrowdAgent& ag) { return ag.vel[0] == 0 && ag.vel[1] == 0 && ag.vel[2] == 0; }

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
void HandOver(const dtCrowdAgent& from, dtCrowdAgent& to) {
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

dtCrowdAgentParams CrowdParams(const NavAgent& a, float maxSpeed) {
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

}  // namespace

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

// ---- baking ------------------------------------------------------------------------------------

bool Navigation::Impl::Build(const std::vector<NavFloor*>& floors,
                             const std::vector<NavObstacle*>& obstacles) {
  rcContext ctx(false);
  buildWarned = false;

  // Floors: the top face of each box, whichever of its two faces ends up higher in the world.
  std::vector<float> verts;
  std::vector<int> tris;
  float bmin[3] = {INFINITY, INFINITY, INFINITY}, bmax[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (NavFloor* f : floors) {
    const Object& o = f->GetObject();
    Vector3 h = f->size * 0.5f;
    float top = o.TransformPoint({0, h.y, 0}).y >= o.TransformPoint({0, -h.y, 0}).y ? h.y : -h.y;
    Vector3 q[4] = {o.TransformPoint({-h.x, top, -h.z}), o.TransformPoint({-h.x, top, h.z}),
                    o.TransformPoint({h.x, top, h.z}), o.TransformPoint({h.x, top, -h.z})};
    int base = static_cast<int>(verts.size() / 3);
    for (Vector3 v : q) {
      verts.insert(verts.end(), {v.x, v.y, v.z});
      bmin[0] = std::min(bmin[0], v.x), bmin[1] = std::min(bmin[1], v.y), bmin[2] = std::min(bmin[2], v.z);
      bmax[0] = std::max(bmax[0], v.x), bmax[1] = std::max(bmax[1], v.y), bmax[2] = std::max(bmax[2], v.z);
    }
    for (int t = 0; t < 2; ++t) {
      int i0 = base, i1 = base + 1 + t, i2 = base + 2 + t;
      // Recast takes a triangle whose normal points up as the walkable side.
      if (Cross(q[i1 - base] - q[0], q[i2 - base] - q[0]).y < 0) std::swap(i1, i2);
      tris.insert(tris.end(), {i0, i1, i2});
    }
  }
  int nv = static_cast<int>(verts.size() / 3), nt = static_cast<int>(tris.size() / 3);
  std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
  rcMarkWalkableTriangles(&ctx, kMaxSlope, verts.data(), nv, tris.data(), nt, areas.data());
  for (int t = 0; t < nt; ++t) {
    if (areas[static_cast<size_t>(t)] == RC_NULL_AREA) continue;
    const float* a = &verts[static_cast<size_t>(tris[static_cast<size_t>(t * 3)] * 3)];
    const float* b = &verts[static_cast<size_t>(tris[static_cast<size_t>(t * 3 + 1)] * 3)];
    const float* c = &verts[static_cast<size_t>(tris[static_cast<size_t>(t * 3 + 2)] * 3)];
    floorTris.push_back({ToVector(a), ToVector(b), ToVector(c), std::min({a[0], b[0], c[0]}),
                         std::max({a[0], b[0], c[0]}), std::min({a[2], b[2], c[2]}),
                         std::max({a[2], b[2], c[2]})});
  }

  float cs = kCellSize, ch = kCellHeight;
  const float pad = cs * 2;
  bmin[0] -= pad, bmin[2] -= pad, bmin[1] -= 1.0f;
  bmax[0] += pad, bmax[2] += pad, bmax[1] += kAgentHeight + 1.0f;
  // Checked on the extent itself: a floor kilometres long has a grid size in cells that no
  // longer fits an int, and Recast's own count would wrap.
  const float spanX = bmax[0] - bmin[0], spanY = bmax[1] - bmin[1], spanZ = bmax[2] - bmin[2];
  const bool finite = std::all_of(verts.begin(), verts.end(), [](float v) { return std::isfinite(v); });
  if (!finite || !(spanX <= kMaxSpan && spanY <= kMaxSpan && spanZ <= kMaxSpan)) {
    Log::Warning("navigation: the floors span more than " + std::to_string(static_cast<int>(kMaxSpan)) +
                 " m, or lie at no finite place; agents will stand still");
    buildWarned = true;
    return false;
  }
  const double columns = (static_cast<double>(spanX) / cs) * (static_cast<double>(spanZ) / cs);
  if (columns > kMaxColumns) cs *= static_cast<float>(std::sqrt(columns / kMaxColumns));
  // At least one cell each way: grown cells can be wider than a narrow floor.
  int width = 0, height = 0;
  rcCalcGridSize(bmin, bmax, cs, &width, &height);
  width = std::max(width, 1), height = std::max(height, 1);
  Grid grid;
  grid.cs = cs;
  grid.ch = ch;
  grid.walkableHeight = static_cast<int>(std::ceil(kAgentHeight / ch));
  grid.walkableClimb = static_cast<int>(std::floor(kAgentClimb / ch));
  grid.walkableRadius = static_cast<int>(std::ceil(kAgentRadius / cs));

  // The floors are baked in square tiles, each with a border wide enough that what is cut and
  // eroded at its edge matches its neighbours. A building going up changes only the tiles under
  // it: a tile whose floors and obstacles are the same, to the bit, as at the last bake is taken
  // as it was then. The voxelised floors depend on nothing but the floor triangles, so while
  // those stay the same every tile starts from a copy of its own.
  grid.border = grid.walkableRadius + 3;
  const int border = grid.border;
  const int tilesX = (width + kTileCells - 1) / kTileCells, tilesZ = (height + kTileCells - 1) / kTileCells;
  const float tileSize = static_cast<float>(kTileCells) * cs;
  const bool sameFloors = !tiles.empty() && SameFloats(floorVerts, verts) && floorTriangles == tris &&
                          tiles.size() == static_cast<size_t>(tilesX) * static_cast<size_t>(tilesZ);
  if (!sameFloors) {
    tiles.clear();
    tiles.resize(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesZ));
    floorVerts = verts;
    floorTriangles = tris;
  }

  // Obstacles cut their footprint out of any floor that an agent standing on it would bump its
  // head or body into. They are grown by half a cell so that every cell they touch goes, and
  // the erosion below then keeps agent centres a radius further off.
  std::vector<Cut> cuts;
  for (NavObstacle* ob : obstacles) {
    std::vector<Vector3> corners = BoxCorners(ob->GetObject(), ob->size, cs * 0.5f);
    Cut cut{{}, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (Vector3 c : corners) cut.lo = std::min(cut.lo, c.y), cut.hi = std::max(cut.hi, c.y);
    std::vector<Vector3> hull = FootprintHull(corners);
    if (hull.size() < 3) continue;
    for (Vector3 v : hull) {
      cut.poly.insert(cut.poly.end(), {v.x, v.y, v.z});
      cut.x0 = std::min(cut.x0, v.x), cut.x1 = std::max(cut.x1, v.x);
      cut.z0 = std::min(cut.z0, v.z), cut.z1 = std::max(cut.z1, v.z);
    }
    cuts.push_back(std::move(cut));
  }

  int polys = 0, largest = 0;
  for (int tz = 0; tz < tilesZ; ++tz)
    for (int tx = 0; tx < tilesX; ++tx) {
      Tile& tile = tiles[static_cast<size_t>(tz) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx)];
      float tmin[3] = {bmin[0] + static_cast<float>(tx * kTileCells - border) * cs, bmin[1],
                       bmin[2] + static_cast<float>(tz * kTileCells - border) * cs};
      float tmax[3] = {bmin[0] + static_cast<float>((tx + 1) * kTileCells + border) * cs, bmax[1],
                       bmin[2] + static_cast<float>((tz + 1) * kTileCells + border) * cs};
      // The cuts that reach the tile with its border, as they stand, to tell whether it changed.
      std::vector<const Cut*> here;
      std::vector<float> key;
      for (const Cut& c : cuts) {
        if (c.x1 < tmin[0] || c.x0 > tmax[0] || c.z1 < tmin[2] || c.z0 > tmax[2]) continue;
        here.push_back(&c);
        key.insert(key.end(), c.poly.begin(), c.poly.end());
        key.insert(key.end(), {c.lo, c.hi, static_cast<float>(c.poly.size())});
      }
      if (!tile.baked || !SameFloats(key, tile.cuts)) {
        if (!BakeTile(ctx, tile, tx, tz, tmin, tmax, grid, verts, tris, areas, here)) return false;
        tile.cuts = std::move(key);
      }
      polys += tile.polys;
      largest = std::max(largest, tile.polys);
    }
  if (polys == 0) {
    Log::Warning("navigation: the floors leave no room to walk; agents will stand still");
    buildWarned = true;
    return false;
  }

  // A polygon reference holds the tile and the polygon in it, and at least 10 bits of salt.
  const int tileBits = std::max(1, static_cast<int>(std::ceil(std::log2(static_cast<double>(tiles.size())))));
  const int polyBits = std::min(22 - tileBits, 16);
  if (tileBits > 12 || largest > (1 << polyBits)) {
    Log::Warning("navigation: the floors make more tiles or polygons than a mesh holds; agents will stand still");
    buildWarned = true;
    return false;
  }
  dtNavMeshParams params;
  std::memset(&params, 0, sizeof(params));
  dtVcopy(params.orig, bmin);
  params.tileWidth = tileSize;
  params.tileHeight = tileSize;
  params.maxTiles = 1 << tileBits;
  params.maxPolys = 1 << polyBits;
  mesh.reset(dtAllocNavMesh());
  if (!mesh || dtStatusFailed(mesh->init(&params))) return false;
  for (const Tile& tile : tiles) {
    if (tile.data.empty()) continue;
    // The mesh takes the tile's bytes for its own; the tile keeps its copy for the next bake.
    auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<int>(tile.data.size()), DT_ALLOC_PERM));
    if (!data) return false;
    std::memcpy(data, tile.data.data(), tile.data.size());
    if (dtStatusFailed(mesh->addTile(data, static_cast<int>(tile.data.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      return false;
    }
  }
  query.reset(dtAllocNavMeshQuery());
  if (!query || dtStatusFailed(query->init(mesh.get(), kQueryNodes))) return false;
  return MakeCrowd();
}

bool Navigation::Impl::BakeTile(rcContext& ctx, Tile& tile, int tx, int tz, const float* tmin, const float* tmax,
                                const Grid& grid, const std::vector<float>& verts, const std::vector<int>& tris,
                                const std::vector<unsigned char>& areas, const std::vector<const Cut*>& cuts) {
  const float cs = grid.cs, ch = grid.ch;
  const int border = grid.border, walkableHeight = grid.walkableHeight, walkableClimb = grid.walkableClimb;
  tile.baked = false;
  tile.data.clear();
  tile.polys = 0;
  const int cells = kTileCells + 2 * border;
  if (!tile.floor) {
    std::unique_ptr<rcHeightfield, HeightfieldFree> hf(rcAllocHeightfield());
    if (!hf || !rcCreateHeightfield(&ctx, *hf, cells, cells, tmin, tmax, cs, ch)) return false;
    const int nv = static_cast<int>(verts.size() / 3), nt = static_cast<int>(tris.size() / 3);
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, walkableClimb))
      return false;
    rcFilterLowHangingWalkableObstacles(&ctx, walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, walkableHeight, walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, walkableHeight, *hf);
    std::unique_ptr<rcCompactHeightfield, CompactFree> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, walkableHeight, walkableClimb, *hf, *chf)) return false;
    tile.floor = std::move(chf);
  }
  // Baked only once the tile is whole: one that failed half way is baked again next time.
  if (tile.floor->spanCount == 0) return tile.baked = true;  // no floor under this tile
  std::unique_ptr<rcCompactHeightfield, CompactFree> chf(CopyCompact(*tile.floor));
  if (!chf) return false;
  for (const Cut* c : cuts)
    rcMarkConvexPolyArea(&ctx, c->poly.data(), static_cast<int>(c->poly.size() / 3), c->lo - kAgentHeight, c->hi,
                         RC_NULL_AREA, *chf);
  if (!rcErodeWalkableArea(&ctx, grid.walkableRadius, *chf)) return false;
  // Regions by layers: they need no distance field, cost far less than a watershed and give
  // fewer polygons, and within a tile the holes they leave round obstacles stay small.
  if (!rcBuildLayerRegions(&ctx, *chf, border, 3 * 3)) return false;
  std::unique_ptr<rcContourSet, ContourFree> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, 1.3f, static_cast<int>(12.0f / cs), *cset)) return false;
  std::unique_ptr<rcPolyMesh, PolyMeshFree> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, DT_VERTS_PER_POLYGON, *pmesh)) return false;
  if (pmesh->npolys == 0) return tile.baked = true;
  std::unique_ptr<rcPolyMeshDetail, DetailFree> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cs * 6.0f, ch, *dmesh)) return false;
  for (int i = 0; i < pmesh->npolys; ++i)
    pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

  dtNavMeshCreateParams params;
  std::memset(&params, 0, sizeof(params));
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = kAgentHeight;
  params.walkableRadius = kAgentRadius;
  params.walkableClimb = kAgentClimb;
  params.tileX = tx;
  params.tileY = tz;
  params.tileLayer = 0;
  dtVcopy(params.bmin, pmesh->bmin);
  dtVcopy(params.bmax, pmesh->bmax);
  params.cs = cs;
  params.ch = ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) return false;
  tile.data.assign(data, data + dataSize);
  dtFree(data);
  tile.polys = pmesh->npolys;
  return tile.baked = true;
}

bool Navigation::Impl::MakeCrowd() {
  for (NavAgent* a : agents) a->crowdIndex_ = -1;
  // Room for every agent there is now, so that joining them all does not grow it at once again.
  while (crowdSize < kMaxAgents && static_cast<size_t>(crowdSize) < agents.size()) crowdSize *= 2;
  crowdSize = std::min(crowdSize, kMaxAgents);
  crowd.reset(dtAllocCrowd());
  if (!crowd || !crowd->init(crowdSize, kCrowdMaxRadius, mesh.get())) {
    crowd.reset();
    return false;
  }
  parked.assign(static_cast<size_t>(crowdSize), Parked{});
  watch.assign(static_cast<size_t>(crowdSize), Watch{});
  waiting.assign(static_cast<size_t>(crowdSize), Waiting{});
  parkedCount = 0;
  // Low-quality avoidance: a busy shop has dozens of walkers, and they only need to pass.
  dtObstacleAvoidanceParams avoid = *crowd->getObstacleAvoidanceParams(0);
  avoid.velBias = 0.5f;
  avoid.adaptiveDivs = 5;
  avoid.adaptiveRings = 2;
  avoid.adaptiveDepth = 1;
  crowd->setObstacleAvoidanceParams(0, &avoid);
  return true;
}

Navigation::Navigation() : impl_(std::make_unique<Impl>()) {}

Navigation::~Navigation() {
  for (NavAgent* a : impl_->agents) {
    a->nav_ = nullptr;
    a->crowdIndex_ = -1;
  }
}

void Navigation::Bake(const std::vector<Object*>& roots) {
  Impl& m = *impl_;
  m.Drop();
  m.baked = true;
  m.dirty = false;
  m.sources.clear();

  std::vector<NavFloor*> floors;
  std::vector<NavObstacle*> obstacles;
  for (Object* r : roots) {
    if (!r) continue;
    Collect(r, r->Parent() ? r->Parent()->ActiveInHierarchy() : true, floors, obstacles);
  }
  m.sources.insert(m.sources.end(), floors.begin(), floors.end());
  m.sources.insert(m.sources.end(), obstacles.begin(), obstacles.end());
  if (!m.world && !m.sources.empty()) m.world = &m.sources.front()->GetWorld();
  if (floors.empty()) {
    // A level with nobody to walk (the boot level) needs no floor; one with agents does.
    bool agents = false;
    for (Object* r : roots)
      if (r && !r->GetComponentsInChildren<NavAgent>(true).empty()) agents = true;
    if (agents) Log::Warning("navigation: the level has no NavFloor; agents will stand still");
    return;
  }
  if (!m.Build(floors, obstacles)) {
    if (!m.buildWarned) Log::Error("navigation: baking the navmesh failed; agents will stand still");
    m.Drop();
    return;
  }
  JoinAll();
}

void Navigation::JoinAll() {
  // Agents join in creation order, whatever order they were enabled in, so that a rebake or a
  // bigger crowd steps the same way on every run.
  std::vector<NavAgent*> order = impl_->agents;
  std::stable_sort(order.begin(), order.end(), [](NavAgent* a, NavAgent* b) {
    return a->GetObject().Serial() < b->GetObject().Serial();
  });
  for (NavAgent* a : order) JoinCrowd(a);
}

void Navigation::Clear() {
  impl_->Drop();
  impl_->sources.clear();
  impl_->baked = false;
  impl_->dirty = false;
  impl_->crowdSize = kFirstCrowdSize;
}

bool Navigation::HasMesh() const { return impl_->crowd != nullptr; }

int Navigation::LeftOutLastStep() const { return impl_->leftOut; }

void Navigation::SetParking(bool on) {
  Impl& m = *impl_;
  m.parking = on;
  if (!on && m.crowd)
    for (NavAgent* a : m.agents) m.Unpark(a->crowdIndex_);
}

void Navigation::SourceChanged(Component* source, bool enabled) {
  Impl& m = *impl_;
  m.world = &source->GetWorld();
  if (!m.baked) return;
  bool inMesh = std::find(m.sources.begin(), m.sources.end(), source) != m.sources.end();
  if (inMesh != enabled) m.dirty = true;
}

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

// ---- the components ----------------------------------------------------------------------------

void NavFloor::OnEnable() { GetWorld().Nav().SourceChanged(this, true); }
void NavFloor::OnDisable() { GetWorld().Nav().SourceChanged(this, false); }
void NavFloor::Read(FieldReader& r) { r.Get("size", size); }

void NavObstacle::OnEnable() { GetWorld().Nav().SourceChanged(this, true); }
void NavObstacle::OnDisable() { GetWorld().Nav().SourceChanged(this, false); }
void NavObstacle::Read(FieldReader& r) { r.Get("size", size); }

NavAgent::~NavAgent() {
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

void NavAgent::Leave() {
  if (nav_) nav_->RemoveAgent(this);
  if (mover_) {
    GetWorld().Physics().UnregisterMover(&GetObject());
    mover_ = false;
  }
}

bool NavAgent::SetDestination(Vector3 target) {
  destination_ = target;
  hasDestination_ = true;
  if (!nav_ || crowdIndex_ < 0) return false;
  nav_->RequestTarget(this);
  return nav_->impl_->crowd->getAgent(crowdIndex_)->targetState != DT_CROWDAGENT_TARGET_NONE;
}

Vector3 NavAgent::Destination() const { return hasDestination_ ? destination_ : GetObject().Position(); }

void NavAgent::Stop() {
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
        for (int i = 1; i < n; ++i) total += dtVdist(&pts[(i - 1) * 3], &pts[i * 3]);
        return total;
      }
    }
  }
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
  o.SetPosition(ag->state == DT_CROWDAGENT_STATE_WALKING ? nav_->impl_->OnSurface(ag->npos) : position);
  placed_ = o.Position();
}

void RegisterNavComponents() {
  ComponentRegistry::Register<NavFloor>();
  ComponentRegistry::Register<NavObstacle>();
  ComponentRegistry::Register<NavAgent>();
}
