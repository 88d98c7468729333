/*
 * Gives each object a slot in a global table, keeps its place in the tree, works out its world
 * pose on demand and passes activity changes on to its components. A pose change marks the object
 * and everything below it and reports each newly marked one to the physics world; a later read
 * clears the marks upwards and keeps the result. Activity runs down the tree from a parent's flag,
 * and the world is told about components only for objects that are live.
 */
#include "platform/Object.h"

#include <algorithm>
#include <typeindex>
#include <unordered_map>

#include "platform/Physics.h"
#include "platform/World.h"

// ---- the global slot table behind Handle -------------------------------------------------------

namespace ObjectSlots {
std::vector<Slot> table(1);
}  // namespace ObjectSlots

namespace {
using ObjectSlots::Slot;
using ObjectSlots::table;
std::vector<uint32_t> g_free;

// Takes the most recently freed slot first. The generation is only read here, since ReleaseSlot
// has already raised it: a slot 5 freed at generation 1 is handed out as {5, 2}, and an old {5, 1}
// resolves to null.
Handle Acquire(Object* o) {
  uint32_t index;
  if (!g_free.empty()) {
    index = g_free.back();
    g_free.pop_back();
  } else {
    index = static_cast<uint32_t>(table.size());
    table.push_back({});
  }
  table[index].object = o;
  return {index, table[index].generation};
}

void ReleaseSlot(Handle h) {
  if (h.index == 0 || h.index >= table.size()) return;
  Slot& s = table[h.index];
  // A stale handle stops here, so a slot cannot enter the free list twice and end up with two
  // owners.
  if (s.generation != h.generation) return;
  s.object = nullptr;
  ++s.generation;
  // After 2^32 - 1 the counter wraps to 0, which is skipped because a default Handle carries it.
  if (s.generation == 0) s.generation = 1;
  g_free.push_back(h.index);
}
}  // namespace

// ---- Object ------------------------------------------------------------------------------------

namespace {
// Raised before each use, so 0 is never a stamp; MovedSince relies on that to stand for "no second
// object".
uint64_t g_poseStamps = 0;
}

Object::Object(World* world) : poseStamp_(++g_poseStamps), world_(world) { handle_ = Acquire(this); }

// Called through PoseChanged only while unmarked. Moving an object twice with no read in between
// therefore gives one new stamp and one report, which is enough because nobody saw the state in
// the middle.
void Object::MarkPoseDirty() {
  marked_ = true;
  rotationKept_ = positionKept_ = false;
  poseStamp_ = ++g_poseStamps;
  // An object stays marked until its pose is read again, and it is reported each time it becomes
  // marked: so the physics world hears of every object with colliders whose pose has changed
  // since it last looked.
  ReportChange();
  for (Object* ch : children_)
    if (!ch->marked_) ch->MarkPoseDirty();
}

void Object::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  ReportChange();
}

void Object::ReportChange() { world_->Physics().Touch(this); }

void Object::UnmarkUp() const {
  // The parents must be unmarked too. If one stayed marked, its next change would return early in
  // PoseChanged and never reach this object, whose kept pose would then be out of date.
  if (parent_) parent_->Unmark();
  marked_ = false;
}

// The same arithmetic, in the same order, as walking up the parents each time, so a kept pose
// is bit for bit the one a fresh walk gives.
void Object::WorkOutRotation() const {
  Unmark();
  if (parent_) {
    parent_->CleanRotation();
    worldRotation_ = (parent_->worldRotation_ * localRotation_).Normalized();
    worldScale_ = Scale(parent_->worldScale_, localScale_);
  } else {
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  }
  rotationKept_ = true;
}

void Object::WorkOutPosition() const {
  Unmark();
  // TransformPoint applies each parent's own scale, rotation and offset in turn, rather than the
  // combined worldRotation_ and worldScale_, which cannot express a stretched parent above a
  // rotated one.
  worldPosition_ = parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
  positionKept_ = true;
}

Object::~Object() { ReleaseSlot(handle_); }

Object* Object::GetChild(int i) const {
  if (i < 0 || i >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(i)];
}

// Relies on an object with a parent being in that parent's children_ exactly once; the erase calls
// do not check that find succeeded.
void Object::SetParent(Object* parent, bool keepWorld) {
  if (parent == parent_) {
    if (parent) {  // becomes the last child, as a re-parent to the same parent does elsewhere
      auto& v = parent->children_;
      v.erase(std::find(v.begin(), v.end(), this));
      v.push_back(this);
    }
    return;
  }
  if (parent && (parent == this || parent->IsChildOf(this))) return;  // would make a cycle
  Vector3 wp;
  Quaternion wr;
  Vector3 ws;
  if (keepWorld) {
    // Read before the links change, because afterwards these would be worked out under the new
    // parent.
    wp = Position();
    wr = Rotation();
    ws = LossyScale();
  }
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::find(v.begin(), v.end(), this));
  } else if (live_) {
    world_->DetachRoot(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
  } else if (live_) {
    world_->AttachRoot(this);
  }
  // Needed even though the local values are unchanged: the new parent alone can move the object,
  // and the setters below do nothing when given identical bits.
  PoseChanged();
  if (keepWorld) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent_ ? parent_->LossyScale() : Vector3::One();
    // A world scale of 2 under a parent scale of 4 gives a local 0.5. Where the parent's scale is
    // practically zero the world value is used undivided.
    auto div = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : a; };
    SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
  }
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true, live_);
}

int Object::SiblingIndex() const {
  if (!parent_) return 0;
  auto& v = parent_->children_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void Object::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& v = parent_->children_;
  v.erase(std::find(v.begin(), v.end(), this));
  // Clamped after the removal, so the size itself is a valid index and means last: in [A, B, C],
  // moving A to 5 leaves [B, C], clamps to 2 and gives [B, C, A].
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, this);
}

// Takes the first child of a matching name at each level and never backtracks: with two children
// "A", "A/B" fails if only the second has a "B". Empty parts and "." are skipped, so an empty path
// returns this object.
Object* Object::FindChild(std::string_view path) const {
  const Object* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    const Object* next = nullptr;
    for (Object* c : cur->children_)
      if (c->name == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Object*>(cur);
}

// An object does not count as its own child, which is why SetParent tests for itself separately.
bool Object::IsChildOf(const Object* ancestor) const {
  for (const Object* o = parent_; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

std::string Object::Path() const {
  std::string p = name;
  for (const Object* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
  return p;
}

Vector3 Object::Position() const {
  CleanPosition();
  return worldPosition_;
}

void Object::SetPosition(Vector3 world) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(world) : world); }

Quaternion Object::Rotation() const {
  CleanRotation();
  return worldRotation_;
}

void Object::SetRotation(Quaternion world) {
  SetLocalRotation(parent_ ? (parent_->Rotation().Inverse() * world).Normalized() : world);
}

Vector3 Object::LossyScale() const {
  CleanRotation();
  return worldScale_;
}

Vector3 Object::TransformPoint(Vector3 local) const {
  Vector3 p = localRotation_ * Scale(localScale_, local) + localPosition_;
  return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Object::InverseTransformPoint(Vector3 world) const {
  Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  p = localRotation_.Inverse() * (p - localPosition_);
  // An axis scaled to nothing has no inverse; it yields 0 instead of infinity or NaN.
  auto div = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
  return {div(p.x, localScale_.x), div(p.y, localScale_.y), div(p.z, localScale_.z)};
}

void Object::WorldPose(Vector3 local, Vector3* point, Quaternion* rotation, Vector3* lossyScale) const {
  *point = TransformPoint(local);
  CleanRotation();
  *rotation = worldRotation_;
  *lossyScale = worldScale_;
}

void Object::WorldPose(Vector3* position, Quaternion* rotation, Vector3* lossyScale) const {
  CleanPosition();
  CleanRotation();
  *position = worldPosition_;
  *rotation = worldRotation_;
  *lossyScale = worldScale_;
}

Matrix4 Object::LocalToWorld() const {
  Matrix4 local = Matrix4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->LocalToWorld() * local : local;
}

void Object::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true, live_);
}

void Object::RefreshActive(bool parentActive, bool notify) {
  bool now = parentActive && activeSelf_;
  // Children depend on this object only through this flag, so when it stays the same the whole
  // subtree can be skipped.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  // An object being destroyed still updates its flag and its children's, but its own components
  // are not reported.
  if (notify && !destroying_) {
    // Components of this object first, then the children, in order.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (now)
        world_->ComponentEnabled(c);
      else
        world_->ComponentDisabled(c);
    }
  }
  // Indexed, with the size read afresh each turn, so a list that grows during the callbacks leaves
  // no dangling iterator.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->RefreshActive(now, notify);
}

Component* Object::AddComponentRaw(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // Set before OnCreate, which may already ask for its object or world.
  raw->object_ = this;
  raw->TypeIndex();  // learnt while the component is whole, never from a destructor
  components_.push_back(std::move(c));
  if (live_) {
    raw->created_ = true;
    raw->OnCreate();
    world_->ComponentEnabled(raw);
  }
  return raw;
}

// ---- Component ---------------------------------------------------------------------------------

World& Component::GetWorld() const { return object_->GetWorld(); }

size_t Component::TypeIndex() const {
  if (typeIndex_ == ~size_t{0}) {
    // Keyed by the type's identity, not its address: type_info objects may be duplicated
    // across shared libraries.
    static std::unordered_map<std::type_index, size_t> indices;
    // The size is taken before the insertion, so types are numbered 0, 1, 2 in order of first
    // request; for a known type emplace inserts nothing and returns the number it has.
    typeIndex_ = indices.emplace(std::type_index(typeid(*this)), indices.size()).first->second;
  }
  return typeIndex_;
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before the object is live only the flag is recorded, and no callback is triggered.
  if (!object_ || !object_->live_) return;
  if (enabled)
    object_->world_->ComponentEnabled(this);
  else
    object_->world_->ComponentDisabled(this);
}

uint64_t Component::StartSequence(Sequence seq) { return GetWorld().StartSequence(this, std::move(seq)); }
void Component::StopSequence(uint64_t id) { GetWorld().StopSequence(id); }
void Component::StopAllSequences() { GetWorld().StopSequences(this); }
