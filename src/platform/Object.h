#pragma once
// Objects of a level and the components attached to them.
//
// An Object is a node of the level tree: name, tag, layer, active flag, a local transform and an
// ordered list of children. Behaviour lives in Components. Objects are owned by the World; game
// code holds raw pointers only for the length of a callback and keeps Ref<> handles across frames,
// which read empty once their object has been removed at the end of a frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/Math.h"

class World;
class Object;
class Component;
class Collider;
class FieldReader;
struct Sequence;

// Index into the global object slot table plus the generation of that slot. A handle whose
// generation no longer matches reads empty.
struct Handle {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const Handle&) const = default;
};

namespace ObjectSlots {
struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
// The global slot table: slot 0 is never used, so a zero handle is always empty. Read inline,
// since handles are resolved many times a frame; written only by Object.
extern std::vector<Slot> table;
inline Object* Resolve(Handle h) {
  if (h.index == 0 || h.index >= table.size()) return nullptr;
  const Slot& s = table[h.index];
  return s.generation == h.generation ? s.object : nullptr;
}
}  // namespace ObjectSlots

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object();

  std::string name;
  std::string tag;
  // Whether the tag is `word`. Asked for every contact of every step, so it is the one test the
  // game uses: the length first, then the letters in place.
  template <size_t N>
  bool CompareTag(const char (&word)[N]) const {
    return tag.size() == N - 1 && std::memcmp(tag.data(), word, N - 1) == 0;
  }
  // The physics layer (masks test bit 1 << layer).
  int Layer() const { return layer_; }
  void SetLayer(int layer);

  // Local transform, relative to the parent. Every change goes through the setters, so that
  // the world pose below can be kept between changes.
  const Vector3& LocalPosition() const { return localPosition_; }
  const Quaternion& LocalRotation() const { return localRotation_; }
  const Vector3& LocalScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& p) {
    if (SameBits(p, localPosition_)) return;  // the very same: nothing moved
    localPosition_ = p;
    PoseChanged();
  }
  void SetLocalRotation(const Quaternion& r) {
    if (SameBits(r, localRotation_)) return;
    localRotation_ = r;
    PoseChanged();
  }
  void SetLocalScale(const Vector3& s) {
    if (SameBits(s, localScale_)) return;
    localScale_ = s;
    PoseChanged();
  }

  Handle GetHandle() const { return handle_; }
  World& GetWorld() const { return *world_; }
  // Creation order within the run; used wherever the engine needs a stable order.
  uint64_t Serial() const { return serial_; }

  // Hierarchy.
  Object* Parent() const { return parent_; }
  const std::vector<Object*>& Children() const { return children_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Object* GetChild(int i) const;
  // Moves this object under `parent` (nullptr: the level root) as its last child. With
  // `keepWorld` the world position, rotation and scale stay as they were.
  void SetParent(Object* parent, bool keepWorld = true);
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  Object* FindChild(std::string_view path) const;  // "A/B/C" below this object
  bool IsChildOf(const Object* ancestor) const;
  std::string Path() const;                        // "Root/A/B"

  // World transform.
  Vector3 Position() const;
  void SetPosition(Vector3 world);
  Quaternion Rotation() const;
  void SetRotation(Quaternion world);
  Vector3 LossyScale() const;
  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Matrix4 LocalToWorld() const;
  // Position(), Rotation() and LossyScale() together.
  void WorldPose(Vector3* position, Quaternion* rotation, Vector3* lossyScale) const;
  // The same with TransformPoint(local) in place of Position().
  void WorldPose(Vector3 local, Vector3* point, Quaternion* rotation, Vector3* lossyScale) const;
  // A number that changes whenever the world pose of this object may have changed: its own local
  // transform, one of its parents' or its place in the tree. Stamps are unique across all
  // objects for the life of the program, so one kept from an object never matches another's.
  uint64_t PoseStamp() const {
    Unmark();
    return poseStamp_;
  }

  // Activity.
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Destruction is deferred to the end of the frame; until then the object is still in the tree.
  bool IsDestroying() const { return destroying_; }
  bool SurvivesLoad() const { return survivesLoad_; }

  // Components.
  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // Appends, in tree order, what GetComponentsInChildren returns.
  template <class T> void CollectComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  template <class T> T* AddComponent();
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  Component* AddComponentRaw(std::unique_ptr<Component> c);

 private:
  friend class World;
  friend class LevelLibrary;
  friend class Component;
  explicit Object(World* world);
  void RefreshActive(bool parentActive, bool notify);
  // The world pose is worked out when it is first asked for after a change and kept until the
  // next one: the rotation and scale, and the position (the costlier walk up the parents), each
  // on its own. A change marks the object and all below it, giving each a new stamp and
  // dropping what they kept. A marked object has only marked ones below it, so marking stops
  // where it meets one; reading a stamp or working out a pose unmarks the object and its parents.
  void PoseChanged() {
    if (!marked_) MarkPoseDirty();
  }
  void MarkPoseDirty();
  void Unmark() const {
    if (marked_) UnmarkUp();
  }
  void UnmarkUp() const;
  void CleanRotation() const {
    if (!rotationKept_) WorkOutRotation();
  }
  void CleanPosition() const {
    if (!positionKept_) WorkOutPosition();
  }
  void WorkOutRotation() const;
  void WorkOutPosition() const;

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::One();
  // Position(), Rotation() and LossyScale() as they were last worked out, while kept.
  mutable Vector3 worldPosition_;
  mutable Quaternion worldRotation_;
  mutable Vector3 worldScale_ = Vector3::One();
  mutable bool marked_ = true;
  mutable bool rotationKept_ = false;  // worldRotation_ and worldScale_
  mutable bool positionKept_ = false;
  // Next to the pose stamp, which the physics world reads with the destroying flag for each
  // collider it looks at: one cache line for both.
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  bool survivesLoad_ = false;
  bool live_ = false;  // entered the world: lifecycle callbacks run
  uint64_t poseStamp_ = 0;

  World* world_;
  Handle handle_;
  uint64_t serial_ = 0;
  Object* parent_ = nullptr;
  // Tells the world that this object's pose or layer changed, or that it is going: the physics
  // world, which keeps its own table of the objects with colliders, looks at it again.
  void ReportChange();
  int layer_ = 0;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

class Component {
 public:
  virtual ~Component() = default;

  Object& GetObject() const { return *object_; }
  Object* object() const { return object_; }
  World& GetWorld() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const { return enabled_ && object_ && object_->ActiveInHierarchy(); }
  bool Started() const { return started_; }
  // The registered type name ("Packs", "BoxCollider"), as the level data writes it.
  virtual const char* TypeName() const { return "Component"; }

  // Lifecycle, in this order: OnCreate when the object is made (level load or a copy of a
  // template), OnEnable whenever it becomes active and enabled, OnStart once before its first
  // physics step or frame, then OnPhysicsStep / OnFrame / OnAfterFrame, OnDisable when it stops
  // being active and enabled, OnDestroy when its object is removed at the end of a frame.
  //
  // Taking part. Every component starts in the frame, physics-step and after-frame lists and in
  // the trigger deliveries; the engine's own bodies of OnFrame, OnPhysicsStep, OnAfterFrame and
  // the three trigger callbacks do nothing but say "not me", and the first time one runs the
  // component leaves that list for good. So a component takes part in
  // exactly the callbacks it overrides, and pays nothing for the others. The trap that follows:
  // calling the engine's body (Component::OnFrame() and the like, also through a base component
  // that does not override it) takes the component out of that callback from then on, so an
  // override calls it only to say "never again" (a stack with nothing to save does); and an
  // override kept "for later" with an empty body keeps it in the list at a small cost each time.
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnFrame() { skipFrame_ = true; }
  virtual void OnPhysicsStep() { skipPhysics_ = true; }
  virtual void OnAfterFrame() { skipAfter_ = true; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Trigger contacts with another collider (either of the two is a trigger volume).
  virtual void OnTriggerEnter(Collider*) { skipEnter_ = true; }
  virtual void OnTriggerStay(Collider*) { skipStay_ = true; }
  virtual void OnTriggerExit(Collider*) { skipExit_ = true; }
  // Fields that the level data gives this component. Read runs once for the template and again
  // for every override of an instance, each time with only the fields that one names.
  virtual void Read(FieldReader&) {}
  // Checks that need every field at once (a stack that saves needs its idName): run when the
  // object is complete, after its template and all overrides were read and references resolved.
  virtual void Validate(FieldReader&) {}
  // A small number naming this component's concrete type within the run (see ComponentCast).
  size_t TypeIndex() const;

  // Timed sequences belong to the component that started them and stop when it is disabled or
  // destroyed. Returns an id for StopSequence.
  uint64_t StartSequence(Sequence seq);
  void StopSequence(uint64_t id);
  void StopAllSequences();

 private:
  friend class Object;
  friend class World;
  friend class LevelLibrary;
  friend class PhysicsWorld;
  Object* object_ = nullptr;
  bool enabled_ = true;
  bool started_ = false;
  bool wasLive_ = false;  // OnEnable ran and OnDisable has not
  bool skipFrame_ = false, skipPhysics_ = false, skipAfter_ = false;
  // Set by the empty trigger callbacks: a component that does not listen is not called again.
  bool skipEnter_ = false, skipStay_ = false, skipExit_ = false;
  bool inFrameList_ = false, inPhysicsList_ = false, inAfterList_ = false;
  bool destroyed_ = false;
  bool created_ = false;
  int sequenceCount_ = 0;
  mutable size_t typeIndex_ = ~size_t{0};
};

// CRTP helper that gives a component its registered name (`Base` for a component that derives
// from another component type).
template <class T, class Base = Component>
class ComponentOf : public Base {
 public:
  const char* TypeName() const override { return T::kTypeName; }
};

// "Has this moved since I last looked?" for a component that keeps something worked out from
// where one or two objects are (a distance, a facing): true until the first Look, and after it
// whenever one of them, or a parent of one, has moved or changed its place in the tree.
class MovedSince {
 public:
  bool Moved(const Object& a, const Object* b = nullptr) const {
    return !looked_ || a.PoseStamp() != a_ || (b ? b->PoseStamp() : 0) != b_;
  }
  void Look(const Object& a, const Object* b = nullptr) {
    a_ = a.PoseStamp();
    b_ = b ? b->PoseStamp() : 0;
    looked_ = true;
  }

 private:
  uint64_t a_ = 0, b_ = 0;
  bool looked_ = false;
};

// A weak reference to an object or to a component of it. Reads empty once the object is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { Set(p); }
  void Set(T* p) {
    ptr_ = p;
    handle_ = p ? OwnerOf(p)->GetHandle() : Handle{};
  }
  T* Get() const {
    if (!ptr_) return nullptr;
    return ObjectSlots::Resolve(handle_) ? ptr_ : nullptr;
  }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }

 private:
  static Object* OwnerOf(Object* o) { return o; }
  static Object* OwnerOf(const Component* c) { return c->object(); }
  T* ptr_ = nullptr;
  Handle handle_;
};

// Whether a component is a T, and where its T part sits, is a fact of its concrete type. Looking
// components up by type is the game's most frequent question, so the answer is learnt once per
// (concrete type, T) with a dynamic_cast and then read from a table. The game runs on one thread.
template <class T>
T* ComponentCast(Component* c) {
  constexpr ptrdiff_t kUnknown = PTRDIFF_MIN, kNotA = PTRDIFF_MIN + 1;
  static std::vector<ptrdiff_t> offsets;
  size_t i = c->TypeIndex();
  if (i >= offsets.size()) offsets.resize(i + 1, kUnknown);
  ptrdiff_t d = offsets[i];
  if (d == kUnknown) {
    T* t = dynamic_cast<T*>(c);
    d = t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : kNotA;
    offsets[i] = d;
  }
  return d == kNotA ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + d);
}

template <class T>
T* Object::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = ComponentCast<T>(c.get())) return t;
  return nullptr;
}

template <class T>
T* Object::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (Object* ch : children_)
    if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
T* Object::GetComponentInParent() const {
  for (const Object* o = this; o; o = o->parent_)
    if (auto* t = o->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
void Object::CollectComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (auto& c : components_)
    if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
  for (Object* ch : children_) ch->CollectComponentsInChildren<T>(out, includeInactive);
}

template <class T>
std::vector<T*> Object::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  CollectComponentsInChildren<T>(out, includeInactive);
  return out;
}

template <class T>
T* Object::AddComponent() {
  return static_cast<T*>(AddComponentRaw(std::make_unique<T>()));
}
