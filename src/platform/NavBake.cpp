#include "platform/NavInternal.h"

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
