#include "platform/PhysicsWorld.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/World.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// A collider covering more columns than this is kept aside (floors, big trigger areas).
constexpr int64_t kMaxColumnsPerCollider = 64;
// Passes of wall pushing per body and step; two walls meeting at a corner need two.
constexpr int kPushPasses = 4;
// Deeper than this before we push; keeps a body resting against a wall from jittering.
constexpr float kMinPenetration = 1e-5f;

uint32_t LayerBit(int layer) { return layer >= 0 && layer < 32 ? 1u << layer : 0u; }

uint64_t HandleKey(Handle h) { return (static_cast<uint64_t>(h.index) << 32) | h.generation; }

bool Alive(const Object* o, Handle h) { return o && ObjectSlots::Resolve(h) == o; }

// ---- footprints on the ground, for pushing bodies out of walls ---------------------------------

struct P2 {
  float x = 0, z = 0;
};
P2 Flat(Vector3 v) { return {v.x, v.z}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.z - b.z}; }
P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.z + b.z}; }
P2 operator*(P2 a, float s) { return {a.x * s, a.z * s}; }
float Dot2(P2 a, P2 b) { return a.x * b.x + a.z * b.z; }
float Cross2(P2 a, P2 b) { return a.x * b.z - a.z * b.x; }
float Len2(P2 a) { return std::sqrt(Dot2(a, a)); }

P2 ClosestOnSegment2(P2 p, P2 a, P2 b) {
  P2 ab = b - a;
  float l2 = Dot2(ab, ab);
  if (l2 <= 1e-12f) return a;
  float t = std::clamp(Dot2(p - a, ab) / l2, 0.0f, 1.0f);
  return a + ab * t;
}

// A box's outline seen from above has at most 8 corners; pushing runs for every wall near a body
// in every step, so the outline lives on the stack.
constexpr size_t kBoxCorners = 8;
struct Outline {
  std::array<P2, 2 * kBoxCorners> p;
  size_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const P2& operator[](size_t i) const { return p[i]; }
  const P2& front() const { return p[0]; }
  const P2& back() const { return p[n - 1]; }
};

// Convex hull, counter-clockwise, without repeated or collinear points.
Outline Hull(std::array<P2, kBoxCorners> pts) {
  std::sort(pts.begin(), pts.end(), [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  Outline h;
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross2(h.p[k - 1] - h.p[k - 2], pts[i] - h.p[k - 2]) <= 1e-9f) --k;
    h.p[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, lo = k + 1; i-- > 0;) {
    while (k >= lo && Cross2(h.p[k - 1] - h.p[k - 2], pts[i] - h.p[k - 2]) <= 1e-9f) --k;
    h.p[k++] = pts[i];
  }
  h.n = k > 1 ? k - 1 : k;
  return h;
}

// Push that takes a disc (c, r) off a rounded segment (p, q, rw). `away` is the direction used
// when the disc's centre lies exactly on the segment.
bool PushFromSegment(P2 c, float r, P2 p, P2 q, float rw, P2 away, P2* push) {
  P2 s = ClosestOnSegment2(c, p, q);
  P2 d = c - s;
  float len = Len2(d);
  float need = r + rw;
  if (need - len <= kMinPenetration) return false;
  P2 n = len > 1e-6f ? d * (1 / len) : away;
  *push = n * (need - len);
  return true;
}

bool PushFromPolygon(P2 c, float r, const Outline& poly, P2 away, P2* push) {
  if (poly.size() < 3) {
    if (poly.empty()) return false;
    return PushFromSegment(c, r, poly.front(), poly.back(), 0, away, push);
  }
  bool inside = true;
  for (size_t i = 0; i < poly.size() && inside; ++i) {
    P2 p = poly[i], q = poly[(i + 1) % poly.size()];
    if (Cross2(q - p, c - p) < 0) inside = false;
  }
  if (!inside) {
    float bestSq = kInf;
    P2 bestPt;
    for (size_t i = 0; i < poly.size(); ++i) {
      P2 s = ClosestOnSegment2(c, poly[i], poly[(i + 1) % poly.size()]);
      float dsq = Dot2(c - s, c - s);
      if (dsq < bestSq) {
        bestSq = dsq;
        bestPt = s;
      }
    }
    float len = std::sqrt(bestSq);
    if (r - len <= kMinPenetration) return false;
    P2 n = len > 1e-6f ? (c - bestPt) * (1 / len) : away;
    *push = n * (r - len);
    return true;
  }
  // The centre is inside the wall (spawned there, or came in fast): out through the nearest side.
  float bestDist = kInf;
  P2 bestN;
  for (size_t i = 0; i < poly.size(); ++i) {
    P2 p = poly[i], e = poly[(i + 1) % poly.size()] - p;
    float el = Len2(e);
    if (el <= 1e-9f) continue;
    float dist = Cross2(e, c - p) / el;
    if (dist < bestDist) {
      bestDist = dist;
      bestN = {e.z / el, -e.x / el};
    }
  }
  if (bestDist == kInf) return false;
  *push = bestN * (bestDist + r);
  return true;
}

bool PushOutOfWall(P2 c, float r, const WorldShape& wall, P2 away, P2* push) {
  switch (wall.kind) {
    case WorldShape::Kind::Sphere:
      return PushFromSegment(c, r, Flat(wall.center), Flat(wall.center), wall.radius, away, push);
    case WorldShape::Kind::Capsule:
      return PushFromSegment(c, r, Flat(wall.a), Flat(wall.b), wall.radius, away, push);
    case WorldShape::Kind::Box: {
      std::array<P2, kBoxCorners> corners;
      size_t n = 0;
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
          for (float sz : {-1.0f, 1.0f})
            corners[n++] = Flat(wall.center + wall.axes[0] * (sx * wall.halfExtents.x) +
                                wall.axes[1] * (sy * wall.halfExtents.y) + wall.axes[2] * (sz * wall.halfExtents.z));
      return PushFromPolygon(c, r, Hull(corners), away, push);
    }
  }
  return false;
}

// The disc a body is pushed as.
void BodyDisc(const WorldShape& s, const Bounds& b, P2* c, float* r) {
  switch (s.kind) {
    case WorldShape::Kind::Sphere: *c = Flat(s.center); *r = s.radius; return;
    case WorldShape::Kind::Capsule: *c = Flat((s.a + s.b) * 0.5f); *r = s.radius; return;
    case WorldShape::Kind::Box:
      *c = Flat(s.center);
      *r = 0.5f * std::min(b.max.x - b.min.x, b.max.z - b.min.z);
      return;
  }
}

}  // namespace

// ---- the physics world -------------------------------------------------------------------------

namespace {

// The columns a collider is filed under: x0..x1 by z0..z1.
struct ColumnRange {
  int64_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;
  bool operator==(const ColumnRange&) const = default;
};

// What a build writes every time comes first, on one cache line.
struct Entry {
  uint64_t version = 0;       // the placement its shape, bounds and range were copied from; 0: none
  Object* owner = nullptr;    // the moving thing it belongs to; null when it stands still
  Rigidbody* body = nullptr;  // the body that carries it, if any
  uint32_t layerBit = 0;
  bool trigger = false;
  bool refile = false;  // its range changed in this build
  uint32_t stamp = 0;   // last query that looked at it
  Bounds bounds;
  Collider* collider = nullptr;
  Object* object = nullptr;
  ColliderOrder order;
  ColumnRange range;  // what the grid holds for this index
  WorldShape shape;
};

// A collider's shape as last placed, with everything it was made from. A shape is a pure function
// of its fields and its object's world pose, so while the fields are the same bit for bit and
// the object's pose stamp has not moved on, the shape is kept: most colliders stand still, and a
// build then costs a comparison instead of the transform maths. What the comparison reads comes
// first.
struct Placement {
  bool finite = false;
  uint64_t poseStamp = 0;  // 0 until placed: no object's stamp is 0
  uint64_t version = 0;  // unique over the world's placements
  Vector3 center, fields;  // the collider's own, when placed
  // What carries the collider, as found when it was placed or the carriers last moved on.
  Object* owner = nullptr;
  Rigidbody* body = nullptr;
  WorldShape shape;
  Bounds bounds;
  ColumnRange range;
};

struct ColliderSlot {
  Collider* collider;
  Object* object;  // the collider's, for its whole life
  Placement placed;
};

struct ColumnRef {
  uint64_t column;
  uint32_t entry;
  bool operator<(const ColumnRef& o) const { return column < o.column || (column == o.column && entry < o.entry); }
};

struct Contact {
  Collider* a;
  Collider* b;
  Object* oa;
  Object* ob;
  Handle ha, hb;
  ColliderOrder ka, kb;
  bool entered;
};

bool PairLess(const ColliderOrder& a1, const ColliderOrder& b1, const ColliderOrder& a2, const ColliderOrder& b2) {
  return a1 < a2 || (a1 == a2 && b1 < b2);
}

enum class EventKind { Enter, Stay, Exit };

struct PendingEvent {
  EventKind kind;
  Contact pair;
};

int64_t ColumnIndex(float v, float cell) {
  double c = std::floor(static_cast<double>(v) / cell);
  return static_cast<int64_t>(std::clamp(c, -2.0e9, 2.0e9));
}

// How many columns a box from (x0, z0) to (x1, z1) covers. Unsigned: a box across the whole
// clamped range covers 4e9 x 4e9 columns, past what int64 holds.
uint64_t ColumnCount(int64_t x0, int64_t x1, int64_t z0, int64_t z1) {
  if (x1 < x0 || z1 < z0) return 0;
  return static_cast<uint64_t>(x1 - x0 + 1) * static_cast<uint64_t>(z1 - z0 + 1);
}

ColumnRange RangeOf(const Bounds& b, float cell) {
  return {ColumnIndex(b.min.x, cell), ColumnIndex(b.max.x, cell), ColumnIndex(b.min.z, cell),
          ColumnIndex(b.max.z, cell)};
}

bool IsLarge(const ColumnRange& r) {
  return ColumnCount(r.x0, r.x1, r.z0, r.z1) > static_cast<uint64_t>(kMaxColumnsPerCollider);
}

// Ordered by x, then z, so that a row of columns is one run of the sorted column list (the sign
// bit of z is flipped to keep negative columns before the others).
uint64_t ColumnKey(int64_t ix, int64_t iz) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(ix))) << 32) |
         (static_cast<uint32_t>(static_cast<int32_t>(iz)) ^ 0x80000000u);
}

}  // namespace

struct PhysicsWorld::Impl {
  World* world = nullptr;
  float cellSize = 2;
  float stepHeight = 0.25f;

  std::vector<ColliderSlot> colliders;  // in creation order
  std::vector<Rigidbody*> bodies;       // in the order they joined
  std::unordered_map<uint64_t, int> movers;  // by object handle

  // What the world knows of an object, kept here by the object's handle so that the object
  // itself carries nothing of physics. Finding what carries a collider walks up the parents and
  // looks each one up here: an index into a list, no hashing.
  struct ObjectRecord {
    uint32_t generation = 0;
    Rigidbody* body = nullptr;  // the body that makes the object a moving thing
    int movers = 0;             // RegisterMover calls not yet undone
    int colliders = 0;          // its colliders taking part: changes are reported
    bool touched = false;       // reported since the last build
  };
  std::vector<ObjectRecord> records;  // by handle index
  ObjectRecord& Of(const Object* o) {
    Handle h = o->GetHandle();
    if (h.index >= records.size()) records.resize(h.index + 1);
    ObjectRecord& r = records[h.index];
    if (r.generation != h.generation) r = ObjectRecord{h.generation};  // a new object in the slot
    return r;
  }
  // The record of an object the world has heard of, else null; never grows the list.
  ObjectRecord* Known(const Object* o) {
    Handle h = o->GetHandle();
    if (h.index >= records.size() || records[h.index].generation != h.generation) return nullptr;
    return &records[h.index];
  }

  // The grid, as last built.
  std::vector<Entry> entries;  // in collider creation order
  std::vector<ColumnRef> columns;
  std::vector<uint32_t> large;
  Bounds extent;
  bool extentStale = true;  // entries moved since `extent` was worked out
  // Everything is looked at in the next build: colliders joined or left, the cell size changed,
  // bodies were pushed, or SyncTransforms asked for it.
  bool dirty = true;
  // Objects with colliders reported since the last build; only these can have changed, unless
  // `dirty` or the carriers moved on. Read only when neither: then none of them has lost a
  // collider, so all are alive.
  std::vector<Object*> touched;
  // The indices of the entries that belong to a moving thing, in order; worked out again when an
  // entry's owner changed. Only these look for contacts and can be pushed out of walls.
  std::vector<uint32_t> moving;
  bool movingStale = true;
  // As of the last build of everything: a change of either makes the next build look at all.
  uint64_t carriersBuilt = 0;
  float cellBuilt = 0;  // the cell size every placement's range is worked out for
  uint64_t builtFrame = ~0ull, builtStep = ~0ull;
  bool builtInPhysics = false;
  uint64_t steps = 0;
  uint32_t stamp = 0;
  uint64_t placements = 0;
  // Moves on whenever an object gains or loses a body or a mover registration, which changes
  // what carries the colliders at or below it.
  uint64_t carriers = 1;

  std::vector<Contact> contacts;  // sorted by (ka, kb)
  std::vector<PendingEvent> queue;  // events from queueHead on wait
  size_t queueHead = 0;
  bool delivering = false;
  bool pushOwed = false;  // bodies moved in this step and are still to be pushed out of walls
  PhysicsStats stats;

  // Kept between steps so that a step allocates nothing.
  std::vector<Contact> scratchPairs, scratchContacts;
  std::vector<PendingEvent> scratchExits, scratchEnters, scratchStays;
  std::vector<uint32_t> scratchNear, scratchFound, scratchRefile;
  std::vector<ColliderSlot*> scratchSlots;
  std::vector<ColumnRef> scratchColumns, scratchMerged;

  // ---- the grid ----
  // Whether `x` is the moving thing that carries what lies below it: it has a body (which wins on
  // one object), or an agent registered it as a mover.
  bool Carries(Object* x, Object** owner, Rigidbody** body) {
    const ObjectRecord* r = Known(x);
    if (!r) return false;
    if (r->body) {
      *owner = x;
      *body = r->body;
      return true;
    }
    if (r->movers > 0) {
      *owner = x;
      return true;
    }
    return false;
  }

  // What carries the collider: the nearest of its object and its parents that carries. Kept in
  // the placement while neither the tree above the object nor any carrier changed.
  void FindOwner(ColliderSlot& s) {
    Placement& p = s.placed;
    p.owner = nullptr;
    p.body = nullptr;
    for (Object* x = s.object; x && !Carries(x, &p.owner, &p.body); x = x->Parent()) {
    }
  }

  // Whether the shape placed last still stands: the collider's fields as they were, bit for
  // bit, and its object's world pose unchanged since.
  static bool StillPlaced(const ColliderSlot& s) {
    const Placement& p = s.placed;
    const Collider* c = s.collider;
    return p.poseStamp == s.object->PoseStamp() && SameBits(p.center, c->center_) &&
           SameBits(p.fields, c->ShapeFields());
  }

  void Place(ColliderSlot& s) {
    Placement& p = s.placed;
    const Collider* c = s.collider;
    p.center = c->center_;
    p.fields = c->ShapeFields();
    p.poseStamp = s.object->PoseStamp();
    FindOwner(s);
    p.shape = c->GetWorldShape();
    p.bounds = p.shape.GetBounds();
    p.finite = Finite(p.bounds.min) && Finite(p.bounds.max);
    if (p.finite) p.range = RangeOf(p.bounds, cellSize);
    p.version = ++placements;
  }

  void FileColumns(uint32_t i, std::vector<ColumnRef>& out) const {
    const ColumnRange& r = entries[i].range;
    if (IsLarge(r)) return;
    for (int64_t x = r.x0; x <= r.x1; ++x)
      for (int64_t z = r.z0; z <= r.z1; ++z) out.push_back({ColumnKey(x, z), i});
  }

  // Copies a placement into its entry, noting a changed column range for the refile.
  void Fill(Entry& e, uint32_t k, const ColliderSlot& slot) {
    const Placement& p = slot.placed;
    if (e.version != p.version) {  // versions are unique: equal means it holds this placement
      if (!(e.range == p.range)) {
        e.range = p.range;
        e.refile = true;
        scratchRefile.push_back(k);
      }
      e.collider = slot.collider;
      e.object = slot.object;
      e.order = slot.collider->order_;
      e.shape = p.shape;
      e.bounds = p.bounds;
      e.version = p.version;
    }
    if (e.owner != p.owner) movingStale = true;
    e.owner = p.owner;
    e.body = p.body;
    e.layerBit = LayerBit(slot.object->Layer());
    e.trigger = slot.collider->isTrigger_;
  }

  // Brings the entries to where everything stands now. Only the colliders of the objects reported
  // since the last build are looked at, unless more may have changed; only indices whose column
  // range changed are refiled in the column list.
  void Build() {
    if (dirty || carriersBuilt != carriers || !UpdateTouched()) BuildAll();
    Built();
#ifndef NDEBUG
    CheckAllReported();
#endif
  }

  // Places the reported colliders again. False, leaving the entries as they were, when one of
  // them joins or leaves the grid (marked for destruction, no longer or again finite): then
  // everything is built.
  bool UpdateTouched() {
    scratchRefile.clear();
    std::vector<ColliderSlot*>& redo = scratchSlots;
    redo.clear();
    for (Object* o : touched) {
      if (o->IsDestroying()) return false;
      int left = Of(o).colliders;  // the rest of its components are no colliders of ours
      for (size_t k = 0; left > 0 && k < o->Components().size(); ++k) {
        Collider* c = ComponentCast<Collider>(o->Components()[k].get());
        if (!c || !c->physics_) continue;
        --left;
        if (!c->inGrid_) return false;
        ColliderSlot& slot = colliders[c->slot_];
        if (!StillPlaced(slot)) {
          Place(slot);
          if (!slot.placed.finite) return false;
        }
        redo.push_back(&slot);
      }
    }
    for (const ColliderSlot* slot : redo) Fill(entries[slot->collider->entry_], slot->collider->entry_, *slot);
    if (!redo.empty()) extentStale = true;
    for (Object* o : touched) Of(o).touched = false;
    touched.clear();
    Refile(false);
    return true;
  }

  void BuildAll() {
    // Reported objects may be gone by now; everyone still here is looked at anyway.
    touched.clear();
    bool refileAll = false;
    const bool carriersMoved = carriersBuilt != carriers, cellChanged = cellBuilt != cellSize;
    scratchRefile.clear();
    size_t k = 0;
    for (uint32_t i = 0; i < colliders.size(); ++i) {
      ColliderSlot& slot = colliders[i];
      Object* o = slot.object;
      Collider* c = slot.collider;
      Of(o).touched = false;
      c->slot_ = i;
      c->inGrid_ = false;
      if (o->IsDestroying()) continue;
      Placement& p = slot.placed;
      if (!StillPlaced(slot)) {
        Place(slot);
      } else if (carriersMoved) {
        FindOwner(slot);
      }
      if (!p.finite) continue;  // nowhere to put it
      if (cellChanged) {
        p.range = RangeOf(p.bounds, cellSize);
        p.version = ++placements;
      }
      if (k == entries.size()) {
        entries.emplace_back();
        refileAll = true;
      }
      Entry& e = entries[k];
      Fill(e, static_cast<uint32_t>(k), slot);
      c->entry_ = static_cast<uint32_t>(k);
      c->inGrid_ = true;
      ++k;
    }
    if (k != entries.size()) {
      entries.resize(k);
      refileAll = true;
    }
    movingStale = true;  // entries may have changed places
    extentStale = true;
    carriersBuilt = carriers;
    cellBuilt = cellSize;
    dirty = false;
    ++stats.fullBuilds;
    Refile(refileAll);
  }

  // Brings the column list and the large ones up to the entries: all of them, or only the
  // indices in scratchRefile.
  void Refile(bool all) {
    if (all) {
      columns.clear();
      for (uint32_t i = 0; i < entries.size(); ++i) FileColumns(i, columns);
      std::sort(columns.begin(), columns.end());
    } else if (!scratchRefile.empty()) {
      // Out with the changed indices' old columns, in with their new ones: the same sorted list a
      // full refile gives, for the cost of a merge.
      std::erase_if(columns, [&](const ColumnRef& r) { return entries[r.entry].refile; });
      scratchColumns.clear();
      for (uint32_t i : scratchRefile) FileColumns(i, scratchColumns);
      std::sort(scratchColumns.begin(), scratchColumns.end());
      scratchMerged.resize(columns.size() + scratchColumns.size());
      std::merge(columns.begin(), columns.end(), scratchColumns.begin(), scratchColumns.end(), scratchMerged.begin());
      columns.swap(scratchMerged);
    }
    if (all || !scratchRefile.empty()) {
      large.clear();
      for (uint32_t i = 0; i < entries.size(); ++i) {
        entries[i].refile = false;
        if (IsLarge(entries[i].range)) large.push_back(i);
      }
    }
  }

  void Built() {
    builtFrame = world ? world->FrameCount() : 0;
    builtStep = steps;
    builtInPhysics = world && world->InPhysicsStep();
    stats.colliders = entries.size();
    ++stats.gridBuilds;
  }

#ifndef NDEBUG
  // Debug builds check after every build that the entries are what a build of everything makes
  // of the colliders as they are now: a change that was not reported would show here.
  void CheckAllReported() {
    for (const ColliderSlot& slot : colliders) {
      if (slot.object->IsDestroying()) continue;
      const Collider* c = slot.collider;
      assert(StillPlaced(slot));
      ColliderSlot fresh = slot;
      FindOwner(fresh);
      assert(fresh.placed.owner == slot.placed.owner && fresh.placed.body == slot.placed.body);
      assert(c->inGrid_ == slot.placed.finite);
      if (!c->inGrid_) continue;
      const Entry& e = entries[c->entry_];
      assert(e.collider == c && e.version == slot.placed.version && e.owner == slot.placed.owner &&
             e.body == slot.placed.body && e.layerBit == LayerBit(slot.object->Layer()) &&
             e.trigger == c->isTrigger_);
      assert(e.range == RangeOf(e.bounds, cellSize));  // contacts look by the kept range
    }
    if (!movingStale) {
      std::vector<uint32_t> owned;
      ListMoving(owned);
      assert(owned == moving);
    }
  }
#endif

  void ListMoving(std::vector<uint32_t>& out) const {
    out.clear();
    for (uint32_t i = 0; i < entries.size(); ++i)
      if (entries[i].owner) out.push_back(i);
  }

  const std::vector<uint32_t>& Moving() {
    if (movingStale) {
      ListMoving(moving);
      movingStale = false;
    }
    return moving;
  }

  // The box around every entry, worked out when a ray asks for it after entries moved.
  const Bounds& Extent() {
    if (extentStale) {
      Bounds ext;
      for (size_t k = 0; k < entries.size(); ++k) {
        if (k == 0) {
          ext = entries[k].bounds;
        } else {
          ext.min = Min(ext.min, entries[k].bounds.min);
          ext.max = Max(ext.max, entries[k].bounds.max);
        }
      }
      extent = ext;
      extentStale = false;
    }
    return extent;
  }

  void EnsureFresh() {
    uint64_t frame = world ? world->FrameCount() : 0;
    bool inPhysics = world && world->InPhysicsStep();
    if (dirty || frame != builtFrame || steps != builtStep || inPhysics != builtInPhysics) Build();
  }

  uint32_t NextStamp() {
    if (++stamp == 0) {
      for (Entry& e : entries) e.stamp = 0;
      stamp = 1;
    }
    return stamp;
  }

  template <class F>
  void VisitColumn(int64_t x, int64_t z, uint32_t s, F& fn) {
    uint64_t key = ColumnKey(x, z);
    auto it = std::lower_bound(columns.begin(), columns.end(), ColumnRef{key, 0});
    for (; it != columns.end() && it->column == key; ++it) {
      Entry& e = entries[it->entry];
      if (e.stamp == s) continue;
      e.stamp = s;
      fn(it->entry);
    }
  }

  // Calls fn(entry index) once for every collider whose columns meet the bounds' columns.
  template <class F>
  void ForEachNear(const Bounds& b, F&& fn) {
    ForEachIn(RangeOf(b, cellSize), fn);
  }

  // The same for the columns of a range (an entry's own, from its bounds, saves working it out).
  template <class F>
  void ForEachIn(const ColumnRange& r, F&& fn) {
    uint32_t s = NextStamp();
    for (uint32_t i : large) {
      entries[i].stamp = s;
      fn(i);
    }
    const int64_t x0 = r.x0, x1 = r.x1, z0 = r.z0, z1 = r.z1;
    if (ColumnCount(x0, x1, z0, z1) > columns.size() + 16) {
      // A region wider than the whole grid: looking at everything is cheaper.
      for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].stamp != s) {
          entries[i].stamp = s;
          fn(i);
        }
      return;
    }
    // A row of columns is one run of the sorted list, so one search per row finds it all.
    for (int64_t x = x0; x <= x1; ++x) {
      uint64_t last = ColumnKey(x, z1);
      auto it = std::lower_bound(columns.begin(), columns.end(), ColumnRef{ColumnKey(x, z0), 0});
      for (; it != columns.end() && it->column <= last; ++it) {
        Entry& e = entries[it->entry];
        if (e.stamp == s) continue;
        e.stamp = s;
        fn(it->entry);
      }
    }
  }

  // ---- contacts ----
  static Contact MakePair(const Entry& p, const Entry& q) {
    const Entry& a = p.order < q.order ? p : q;
    const Entry& b = p.order < q.order ? q : p;
    return {a.collider, b.collider, a.object, b.object, a.object->GetHandle(), b.object->GetHandle(),
            a.order, b.order, false};
  }

  void FindPairs(std::vector<Contact>& out) {
    out.clear();
    stats.pairTests = 0;
    stats.candidates = 0;
    for (uint32_t i : Moving()) {  // only moving things look for contacts
      ForEachIn(entries[i].range, [&](uint32_t j) {
        if (j == i) return;
        const Entry& d = entries[i];
        const Entry& e = entries[j];
        if (e.owner && e.order < d.order) return;  // two moving things: the first one's search
        ++stats.candidates;
        if (!d.trigger && !e.trigger) return;
        if (d.object == e.object || d.owner == e.owner) return;
        if (!d.bounds.Overlaps(e.bounds)) return;
        ++stats.pairTests;
        if (ShapesOverlap(d.shape, e.shape)) out.push_back(MakePair(d, e));
      });
    }
    std::sort(out.begin(), out.end(), [](const Contact& x, const Contact& y) { return PairLess(x.ka, x.kb, y.ka, y.kb); });
  }

  Contact* FindContact(const Contact& p) {
    auto it = std::lower_bound(contacts.begin(), contacts.end(), p, [](const Contact& x, const Contact& y) {
      return PairLess(x.ka, x.kb, y.ka, y.kb);
    });
    if (it == contacts.end() || it->ka != p.ka || it->kb != p.kb || it->a != p.a || it->b != p.b) return nullptr;
    return &*it;
  }

  static void Send(Object* o, Handle h, EventKind kind, Collider* other, Object* otherObj, Handle otherH) {
    size_t n = o->Components().size();  // components added by a callback wait for the next event
    bool called = true;  // whether anything ran since the two objects were last seen alive
    for (size_t k = 0; k < n; ++k) {
      if (called && (!Alive(o, h) || !Alive(otherObj, otherH) || o->IsDestroying())) return;
      called = false;
      Component* c = o->Components()[k].get();
      bool& skip = kind == EventKind::Enter ? c->skipEnter_ : kind == EventKind::Stay ? c->skipStay_ : c->skipExit_;
      if (skip || !c->IsActiveAndEnabled()) continue;
      called = true;
      switch (kind) {
        case EventKind::Enter: c->OnTriggerEnter(other); break;
        case EventKind::Stay: c->OnTriggerStay(other); break;
        case EventKind::Exit: c->OnTriggerExit(other); break;
      }
    }
  }

  void Deliver(const PendingEvent& ev) {
    const Contact& p = ev.pair;
    if (!Alive(p.oa, p.ha) || !Alive(p.ob, p.hb)) return;
    if (ev.kind != EventKind::Exit) {
      Contact* c = FindContact(p);
      if (!c) return;  // came apart (a collider left) since the event was queued
      if (ev.kind == EventKind::Enter) c->entered = true;  // from here on, leaving means an exit
    }
    Send(p.oa, p.ha, ev.kind, p.b, p.ob, p.hb);
    Send(p.ob, p.hb, ev.kind, p.a, p.oa, p.ha);
  }

  void Drain() {
    if (delivering) return;  // the running loop picks new events up
    delivering = true;
    while (queueHead < queue.size()) {
      PendingEvent ev = queue[queueHead++];  // a copy: callbacks may queue more
      Deliver(ev);
    }
    queue.clear();
    queueHead = 0;
    delivering = false;
  }

  // Takes a collider's contacts away; the ones whose enter was delivered become exits.
  std::vector<PendingEvent> DropContacts(Collider* c) {
    std::vector<PendingEvent> exits;
    auto keep = std::remove_if(contacts.begin(), contacts.end(), [&](const Contact& k) {
      if (k.a != c && k.b != c) return false;
      if (k.entered) exits.push_back({EventKind::Exit, k});
      return true;
    });
    contacts.erase(keep, contacts.end());
    stats.contacts = contacts.size();
    return exits;
  }

  // Where a collider of this creation order stands, or would be inserted.
  std::vector<ColliderSlot>::iterator SlotAt(const ColliderOrder& order) {
    return std::lower_bound(colliders.begin(), colliders.end(), order,
                            [](const ColliderSlot& s, const ColliderOrder& k) { return s.collider->order_ < k; });
  }

  void Unlink(Collider* c) {
    auto it = SlotAt(c->order_);
    while (it != colliders.end() && it->collider != c && it->collider->order_ == c->order_) ++it;
    if (it == colliders.end() || it->collider != c)
      it = std::find_if(colliders.begin(), colliders.end(), [&](const ColliderSlot& s) { return s.collider == c; });
    if (it != colliders.end()) {
      --Of(it->object).colliders;
      colliders.erase(it);
    }
    c->physics_ = nullptr;
    c->inGrid_ = false;
    dirty = true;
  }

  // ---- walls ----
  // Whether any body was pushed.
  bool PushBodiesOutOfWalls() {
    bool moved = false;
    for (uint32_t i : Moving()) {  // a body owns its entries
      Rigidbody* body = entries[i].body;
      if (!body || body->isKinematic || entries[i].trigger || entries[i].owner != body->object()) continue;
      for (int pass = 0; pass < kPushPasses; ++pass) {
        bool pushed = false;
        scratchNear.clear();
        const Entry& d = entries[i];
        ForEachNear(d.bounds, [&](uint32_t j) {
          const Entry& e = entries[j];
          if (e.trigger || e.owner || e.object == d.object) return;
          scratchNear.push_back(j);
        });
        std::sort(scratchNear.begin(), scratchNear.end());  // creation order
        for (uint32_t j : scratchNear) {
          const Entry& d2 = entries[i];
          const Entry& wall = entries[j];
          if (wall.bounds.max.y <= d2.bounds.min.y + stepHeight) continue;  // floor or a low step
          if (wall.bounds.min.y >= d2.bounds.max.y) continue;               // overhead
          P2 c;
          float r = 0;
          BodyDisc(d2.shape, d2.bounds, &c, &r);
          P2 v = Flat(body->velocity);
          float vl = Len2(v);
          P2 away = vl > 1e-6f ? v * (-1 / vl) : P2{1, 0};
          P2 push;
          if (!PushOutOfWall(c, r, wall.shape, away, &push)) continue;
          Vector3 p3{push.x, 0, push.z};
          Object* bo = body->object();
          bo->SetPosition(bo->Position() + p3);
          for (Entry& e : entries)
            if (e.body == body) {
              e.shape.Translate(p3);
              e.bounds.min += p3;
              e.bounds.max += p3;
              e.version = 0;  // no longer a copy of its placement
            }
          Vector3 n = p3.Normalized();
          float into = Dot(body->velocity, n);
          if (into < 0) body->velocity -= n * into;
          pushed = moved = true;
        }
        if (!pushed) break;
      }
    }
    if (moved) dirty = true;  // the columns of pushed bodies are out of date for queries
    return moved;
  }

  // ---- rays ----
  void Cast(Vector3 origin, Vector3 dir, float maxDist, uint32_t mask, bool hitTriggers, bool all,
            std::vector<RaycastHit>* out, RaycastHit* best, ColliderOrder* bestOrder) {
    float len = dir.Length();
    if (!(len > 1e-9f) || !(maxDist >= 0) || !Finite(origin)) return;
    Vector3 d = dir / len;
    EnsureFresh();
    if (entries.empty()) return;
    // Only the stretch of the ray inside the grid's extent can hit anything.
    const Bounds& extent = Extent();
    float t0 = 0, t1 = maxDist;
    for (int i = 0; i < 3; ++i) {
      float o = AxisOf(origin, i), di = AxisOf(d, i);
      float lo = AxisOf(extent.min, i) - 1e-3f, hi = AxisOf(extent.max, i) + 1e-3f;
      if (std::fabs(di) < 1e-12f) {
        if (o < lo || o > hi) return;
        continue;
      }
      float a = (lo - o) / di, b = (hi - o) / di;
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      if (t0 > t1) return;
    }
    float bestT = kInf;
    auto test = [&](uint32_t i) {
      const Entry& e = entries[i];
      if (!(e.layerBit & mask) || (e.trigger && !hitTriggers)) return;
      float t;
      Vector3 n;
      if (!RaycastShape(e.shape, origin, d, maxDist, &t, &n)) return;
      RaycastHit h{e.collider, origin + d * t, n, t};
      if (all) {
        out->push_back(h);
        return;
      }
      if (t < bestT || (t == bestT && e.order < *bestOrder)) {
        bestT = t;
        *best = h;
        *bestOrder = e.order;
      }
    };
    uint32_t s = NextStamp();
    for (uint32_t i : large) {
      entries[i].stamp = s;
      test(i);
    }
    // Walk the columns the ray crosses, in order.
    Vector3 p0 = origin + d * t0;
    int64_t x = ColumnIndex(p0.x, cellSize), z = ColumnIndex(p0.z, cellSize);
    int stepX = d.x > 0 ? 1 : (d.x < 0 ? -1 : 0), stepZ = d.z > 0 ? 1 : (d.z < 0 ? -1 : 0);
    auto boundary = [&](int64_t c, int step, float o, float di) {
      if (step == 0) return kInf;
      double edge = static_cast<double>(c + (step > 0 ? 1 : 0)) * cellSize;
      return static_cast<float>((edge - o) / di);
    };
    float tMaxX = boundary(x, stepX, origin.x, d.x), tMaxZ = boundary(z, stepZ, origin.z, d.z);
    float dX = stepX ? cellSize / std::fabs(d.x) : kInf, dZ = stepZ ? cellSize / std::fabs(d.z) : kInf;
    for (int guard = 0; guard < 1000000; ++guard) {
      VisitColumn(x, z, s, test);
      float exitT = std::min(tMaxX, tMaxZ);
      if (!all && bestT <= exitT) break;  // nothing further along can be nearer
      if (exitT > t1) break;
      if (tMaxX < tMaxZ) {
        x += stepX;
        tMaxX += dX;
      } else {
        z += stepZ;
        tMaxZ += dZ;
      }
    }
  }
};

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

PhysicsWorld::~PhysicsWorld() {
  for (ColliderSlot& s : impl_->colliders) s.collider->physics_ = nullptr;
  for (Rigidbody* b : impl_->bodies) b->physics_ = nullptr;
}

void PhysicsWorld::MoveBodies(float dt) {
  Impl& m = *impl_;
  ++m.steps;
  bool any = false;
  for (Rigidbody* b : m.bodies) {
    Object* o = b->object();
    if (b->isKinematic || o->IsDestroying()) continue;
    if (b->useGravity) b->velocity.y -= Rigidbody::kGravity * dt;
    if (b->velocity != Vector3::Zero()) o->SetPosition(o->Position() + b->velocity * dt);
    any = true;
  }
  // Pushed out of the walls in DeliverContacts, with the one grid build that it needs anyway:
  // agents moving in between are never walls, and nothing reads a body's place before then.
  m.pushOwed = m.pushOwed || any;
}

void PhysicsWorld::DeliverContacts() {
  Impl& m = *impl_;
  if (m.bodies.empty() && m.movers.empty() && m.contacts.empty()) {
    // Nothing moves and nothing touches: no contact can begin or end. Queries build lazily.
    m.stats.candidates = m.stats.pairTests = 0;
    return;
  }
  m.Build();
  if (m.pushOwed) {
    m.pushOwed = false;
    if (m.PushBodiesOutOfWalls()) m.Build();  // the pushed bodies' columns
  }
  std::vector<Contact>& found = m.scratchPairs;
  m.FindPairs(found);

  std::vector<Contact>& next = m.scratchContacts;
  std::vector<PendingEvent>& exits = m.scratchExits;
  std::vector<PendingEvent>& enters = m.scratchEnters;
  std::vector<PendingEvent>& stays = m.scratchStays;
  next.clear();
  exits.clear();
  enters.clear();
  stays.clear();
  size_t i = 0, j = 0;
  const auto& old = m.contacts;
  while (i < old.size() || j < found.size()) {
    bool takeOld = j == found.size() || (i < old.size() && PairLess(old[i].ka, old[i].kb, found[j].ka, found[j].kb));
    bool takeNew = i == old.size() || (j < found.size() && PairLess(found[j].ka, found[j].kb, old[i].ka, old[i].kb));
    if (takeOld) {
      if (old[i].entered) exits.push_back({EventKind::Exit, old[i]});
      ++i;
    } else if (takeNew) {
      next.push_back(found[j]);
      enters.push_back({EventKind::Enter, found[j]});
      ++j;
    } else {
      next.push_back(old[i]);
      (old[i].entered ? stays : enters).push_back({old[i].entered ? EventKind::Stay : EventKind::Enter, old[i]});
      ++i;
      ++j;
    }
  }
  m.contacts.swap(next);
  m.stats.contacts = m.contacts.size();
  for (auto* group : {&exits, &enters, &stays}) m.queue.insert(m.queue.end(), group->begin(), group->end());
  m.Drain();
}

void PhysicsWorld::Clear() {
  Impl& m = *impl_;
  for (auto it = m.movers.begin(); it != m.movers.end();) {
    Handle h{static_cast<uint32_t>(it->first >> 32), static_cast<uint32_t>(it->first)};
    it = ObjectSlots::Resolve(h) ? std::next(it) : m.movers.erase(it);
  }
  m.dirty = true;
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 dir, float maxDist, RaycastHit* hit, uint32_t layerMask,
                           bool hitTriggers) {
  RaycastHit best;
  ColliderOrder order;
  impl_->Cast(origin, dir, maxDist, layerMask, hitTriggers, false, nullptr, &best, &order);
  if (!best.collider) return false;
  if (hit) *hit = best;
  return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vector3 origin, Vector3 dir, float maxDist, uint32_t layerMask,
                                                 bool hitTriggers) {
  std::vector<RaycastHit> out;
  impl_->Cast(origin, dir, maxDist, layerMask, hitTriggers, true, &out, nullptr, nullptr);
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.collider->order_ < b.collider->order_;
  });
  return out;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 center, float radius, uint32_t layerMask,
                                                   bool hitTriggers) {
  std::vector<Collider*> out;
  Impl& m = *impl_;
  if (!(radius >= 0) || !Finite(center)) return out;
  m.EnsureFresh();
  WorldShape s = WorldShape::Sphere(center, radius);
  Bounds b = s.GetBounds();
  std::vector<uint32_t>& found = m.scratchFound;
  found.clear();
  m.ForEachNear(b, [&](uint32_t i) {
    const Entry& e = m.entries[i];
    if (!(e.layerBit & layerMask) || (e.trigger && !hitTriggers)) return;
    if (b.Overlaps(e.bounds) && ShapesOverlap(s, e.shape)) found.push_back(i);
  });
  std::sort(found.begin(), found.end());  // entries are in creation order
  out.reserve(found.size());
  for (uint32_t i : found) out.push_back(m.entries[i].collider);
  return out;
}

void PhysicsWorld::SyncTransforms() { impl_->dirty = true; }

void PhysicsWorld::RegisterMover(Object* o) {
  if (!o) return;
  impl_->Of(o).movers = ++impl_->movers[HandleKey(o->GetHandle())];
  ++impl_->carriers;
}

void PhysicsWorld::UnregisterMover(Object* o) {
  if (!o) return;
  auto it = impl_->movers.find(HandleKey(o->GetHandle()));
  if (it == impl_->movers.end()) return;
  impl_->Of(o).movers = --it->second;
  ++impl_->carriers;
  if (it->second <= 0) {
    impl_->movers.erase(it);
    impl_->Of(o).movers = 0;
  }
}

bool PhysicsWorld::IsMover(const Object* o) const {
  return o && impl_->movers.count(HandleKey(o->GetHandle())) > 0;
}

float PhysicsWorld::CellSize() const { return impl_->cellSize; }

void PhysicsWorld::SetCellSize(float size) {
  if (!(size > 0) || !std::isfinite(size)) return;
  impl_->cellSize = size;
  impl_->dirty = true;
}

float PhysicsWorld::StepHeight() const { return impl_->stepHeight; }
void PhysicsWorld::SetStepHeight(float h) { impl_->stepHeight = h; }

const PhysicsStats& PhysicsWorld::Stats() const { return impl_->stats; }

void PhysicsWorld::AddCollider(Collider* c) {
  if (!c || c->physics_ == this || !c->object()) return;
  Impl& m = *impl_;
  if (c->physics_) c->physics_->RemoveCollider(c);
  Object* o = c->object();
  if (!m.world) m.world = &o->GetWorld();
  const auto& comps = o->Components();
  uint32_t index = 0;
  while (index < comps.size() && comps[index].get() != c) ++index;
  c->order_ = {o->Serial(), index};
  c->physics_ = this;
  // Joins usually come in creation order, so this is mostly an append.
  auto at = m.colliders.empty() || m.colliders.back().collider->order_ <= c->order_ ? m.colliders.end()
                                                                                   : m.SlotAt(c->order_);
  m.colliders.insert(at, ColliderSlot{c, o, {}});
  ++m.Of(o).colliders;
  m.dirty = true;
}

void PhysicsWorld::Touch(Object* o) {
  Impl::ObjectRecord* r = impl_->Known(o);
  if (!r || r->colliders <= 0 || r->touched) return;
  r->touched = true;
  impl_->touched.push_back(o);
}

void PhysicsWorld::RemoveCollider(Collider* c) {
  if (!c || c->physics_ != this) return;
  Impl& m = *impl_;
  m.Unlink(c);
  std::vector<PendingEvent> exits = m.DropContacts(c);
  if (exits.empty()) return;
  // Ahead of whatever is still queued: the exit belongs to the callback that caused it.
  m.queue.insert(m.queue.begin() + static_cast<std::ptrdiff_t>(m.queueHead), exits.begin(), exits.end());
  m.Drain();
}

void PhysicsWorld::Forget(Collider* c) {
  if (!c || c->physics_ != this) return;
  impl_->Unlink(c);
  impl_->DropContacts(c);
}

void PhysicsWorld::AddBody(Rigidbody* b) {
  if (!b || b->physics_ == this || !b->object()) return;
  if (b->physics_) b->physics_->RemoveBody(b);
  Impl& m = *impl_;
  if (!m.world) m.world = &b->object()->GetWorld();
  b->physics_ = this;
  m.bodies.push_back(b);
  m.Of(b->object()).body = b;
  ++m.carriers;
}

void PhysicsWorld::RemoveBody(Rigidbody* b) {
  if (!b || b->physics_ != this) return;
  Impl& m = *impl_;
  std::erase(m.bodies, b);
  Object* o = b->object();
  ++m.carriers;
  Impl::ObjectRecord& r = m.Of(o);
  if (r.body == b) {
    r.body = nullptr;
    // Another enabled body on the same object takes over.
    for (Rigidbody* other : m.bodies)
      if (other->object() == o) r.body = other;
  }
  b->physics_ = nullptr;
}
