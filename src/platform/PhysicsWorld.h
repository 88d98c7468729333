#pragma once
// The physics world: its grid, trigger contacts, wall pushes and scene queries.
//
// Trigger contacts. Two colliders are in contact while their shapes overlap (touching counts), at
// least one of them is a trigger, and at least one belongs to something that moves: an object with
// a Rigidbody, or an object that a path-following agent registered with RegisterMover, on itself
// or an ancestor. Colliders of the same moving thing never touch each other, nor do two colliders
// of one object. Nothing standing still is ever tested against anything else standing still.
//
// Every physics step, after bodies and agents moved, DeliverContacts sends: first the exits of
// pairs that came apart, then the enters of new pairs, then a stay for every pair that was in
// contact before this step and still is. So a pair gets its enter in the step it begins and its
// first stay in the next one. Within each group, pairs go in the creation order of their colliders
// (object Serial(), then the collider's place among its object's components) - never by address,
// so a headless run repeats exactly. Each event goes to every enabled component of the first
// collider's object (with the second collider as `other`), then to those of the second's.
//
// Leaving while in contact. A collider that stops taking part - disabled, its object deactivated
// or destroyed - ends its contacts at once: the other side gets OnTriggerExit right then, from
// inside the disable, while the leaving collider and its object are still whole and can be read.
// Unity-like engines stay silent here, but our stations count who stands in them and must hear
// that a character has gone. Components of an inactive object, or of one marked for destruction,
// hear nothing. An object marked for destruction leaves at the next step even if it has not been
// removed yet (the exit then comes from that step).
//
// Callbacks may destroy objects, switch colliders off and on, or add colliders: events are worked
// off a queue; an event whose objects are gone, or whose pair is no longer in contact, is dropped;
// exits caused by a callback come right after it; new colliders join at the next step.
//
// Solid bodies. MoveBodies moves every non-kinematic Rigidbody by velocity * dt (plus gravity when
// `useGravity`); DeliverContacts, before it looks for contacts, pushes the non-trigger colliders
// of those bodies out of the non-trigger colliders of things that stand still (walls), on the
// ground plane only. Agents, which move in between, are never walls. A body is pushed as an
// upright disc: a capsule or sphere with its radius, a box with its smaller horizontal half size;
// a wall is its footprint on the ground (a box's outline seen from above, a sphere's circle, a
// capsule's rounded strip), over its height. A wall whose top is no higher than `StepHeight()`
// above the body's bottom is floor, never pushed against; the velocity into a wall is removed.
// Bodies do not push each other, and a body faster than half a wall's thickness per step can end
// up on the far side.
//
// The grid. In every step in which something moves or touches, the colliders are sorted into
// columns of `CellSize()` (2 units) over the ground plane; contacts, pushes and queries look only
// at the columns a shape covers, so the cost grows with how many things stand close together, not
// with all pairs. A ray straight down visits
// one column. Colliders spanning more than 64 columns (floors) are kept aside and looked at by
// everything. A build looks again only at the colliders whose fields, object layer or world pose
// changed since the last one (objects and colliders report every change), so it costs little
// when few things move.
//
// Queries see the colliders as they were when the grid was last built. For queries it is built
// at most once per physics step and once per frame: on the first query after either, or after a
// collider joined or left. A collider moved after that within the same
// frame is seen at its old place until SyncTransforms() or the next step (as in engines that do
// not sync transforms on every query). A ray starting inside a shape does not hit that shape.
// Layer masks test bit (1u << object.Layer()); an object on a layer outside 0..31 matches no mask.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Colliders.h"
#include "platform/Geometry.h"
#include "platform/Math.h"

class Object;

struct RaycastHit {
  Collider* collider = nullptr;
  Vector3 point;
  Vector3 normal;
  float distance = 0;
};

// What the last physics step and queries cost, for tests and benchmarks.
struct PhysicsStats {
  size_t colliders = 0;   // taking part in the last grid build
  size_t candidates = 0;  // pairs the grid offered for contacts in the last DeliverContacts
  size_t pairTests = 0;   // of those, exact shape tests (bounds met, a trigger, two owners)
  size_t contacts = 0;    // pairs in contact now
  size_t gridBuilds = 0;  // since the world began
  size_t fullBuilds = 0;  // of those, the ones that looked at every collider
};

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Called by the World in every physics step, after the components' OnPhysicsStep: moves
  // the bodies by their velocity.
  void MoveBodies(float dt);
  // Called by the World in every physics step after bodies and agents moved: pushes the bodies
  // out of walls, then delivers trigger enter / stay / exit.
  void DeliverContacts();
  // Called when a level is replaced, after its objects are gone. Colliders, bodies and movers
  // that survived the load stay, with their contacts among themselves.
  void Clear();

  // ---- queries ------------------------------------------------------------------------------
  // The nearest hit along `dir` (need not be unit length) within `maxDist`.
  bool Raycast(Vector3 origin, Vector3 dir, float maxDist, RaycastHit* hit, uint32_t layerMask = ~0u,
               bool hitTriggers = false);
  // Every hit, nearest first (equal distances in collider creation order).
  std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 dir, float maxDist, uint32_t layerMask = ~0u,
                                     bool hitTriggers = false);
  // Every collider overlapping the sphere, in collider creation order.
  std::vector<Collider*> OverlapSphere(Vector3 center, float radius, uint32_t layerMask = ~0u,
                                       bool hitTriggers = true);
  // The next query rebuilds the grid from where everything stands now.
  void SyncTransforms();

  // ---- movers -------------------------------------------------------------------------------
  // Objects moved by something other than a Rigidbody (path-following agents): their colliders,
  // and those of the objects below them, take part in trigger contacts as moving things. Counted:
  // register and unregister in pairs (OnEnable / OnDisable).
  void RegisterMover(Object* o);
  void UnregisterMover(Object* o);
  bool IsMover(const Object* o) const;

  // ---- settings -----------------------------------------------------------------------------
  float CellSize() const;
  void SetCellSize(float size);  // ignored unless > 0
  float StepHeight() const;
  void SetStepHeight(float h);

  const PhysicsStats& Stats() const;

  // ---- bookkeeping for the components -------------------------------------------------------
  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void AddBody(Rigidbody* b);
  void RemoveBody(Rigidbody* b);
  // An object with colliders taking part changed its world pose, its layer or one of its
  // colliders' fields, or is marked for destruction: the next build looks at it again.
  void Touch(Object* o);

 private:
  struct Impl;
  void Forget(Collider* c);  // a collider deleted while taking part: no events
  std::unique_ptr<Impl> impl_;
  friend class Collider;
};
