#pragma once
// Path-following agents on a navmesh.
//
// A level marks its walkable ground with NavFloor boxes (their top faces are walkable) and cuts
// holes into it with NavObstacle boxes. The World bakes one mesh from them once a level's objects
// are built, before their callbacks run; NavAgent components then walk their objects over it in
// every physics step, after the bodies moved and before trigger contacts are delivered, so the
// triggers see where the characters are now.
//
// Heights: an agent's object is kept on the top face of the floor under it, computed from the
// floor boxes themselves rather than from the voxelised mesh (which is only accurate to a cell).
// Level points placed on a floor therefore sit exactly at the height the agents walk at, and a
// straight-line arrival check in 3D is not thrown off by the mesh.
//
// The mesh is rebaked by itself at the next physics step when a NavFloor or NavObstacle becomes
// enabled or disabled after a bake (a building revealed by a construction site, say). Moving a
// floor or obstacle without switching it off and on is not picked up.
//
// Only Nav.cpp knows Recast and Detour; nothing here exposes them.
#include <memory>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

class Navigation;

// Walkable ground: the top face of a box of `size` centred on the object, in its local space.
class NavFloor : public ComponentOf<NavFloor> {
 public:
  static constexpr const char* kTypeName = "NavFloor";
  Vector3 size{10, 0.1f, 10};

  void OnEnable() override;
  void OnDisable() override;
  void Read(FieldReader& r) override;
};

// A box of `size` centred on the object that agents walk around, however low it is.
class NavObstacle : public ComponentOf<NavObstacle> {
 public:
  static constexpr const char* kTypeName = "NavObstacle";
  Vector3 size = Vector3::One();

  void OnEnable() override;
  void OnDisable() override;
  void Read(FieldReader& r) override;
};

// Walks its object over the navmesh towards a destination and turns it to face where it goes.
// The fields may be changed at any time; the agent picks them up at the next physics step.
class NavAgent : public ComponentOf<NavAgent> {
 public:
  static constexpr const char* kTypeName = "NavAgent";
  float speed = 3.5f;          // units per second
  float acceleration = 8;      // units per second squared
  float radius = 0.4f;         // how far other agents keep off
  float height = 2;
  float angularSpeed = 360;    // degrees per second
  float stoppingDistance = 0;  // brakes to a halt this far (along the path) from the destination

  ~NavAgent() override;

  // Plans a path to the point on the mesh nearest `target`; the plan is ready after the next
  // physics step (PathPending until then). False when there is no mesh or no mesh near the
  // point; the destination is remembered either way, and followed once a mesh is baked.
  bool SetDestination(Vector3 target);
  // The point last given to SetDestination (the object's position when there is none).
  Vector3 Destination() const;
  // A stopped agent brakes with its acceleration and stands, keeping its path and destination.
  void Stop();
  void Resume();
  bool IsStopped() const { return stopped_; }
  void SetSpeed(float s);
  // Distance left along the path; the straight-line distance while the path is still being
  // planned or cannot be planned; 0 without a destination.
  float RemainingDistance() const;
  bool HasPath() const;
  bool PathPending() const;
  Vector3 Velocity() const;
  // Puts the agent at the mesh point nearest `position` (or exactly there without a mesh) and
  // forgets its destination. Moving the object by other means keeps the destination: the agent
  // continues from wherever its object was put.
  void Warp(Vector3 position);
  // The agent stands on the baked mesh and can move.
  bool OnNavMesh() const;
  // Standing at its destination (or stopped on a short way there), the agent is parked: the crowd
  // does no path work for it until it is moved, given other parameters or a new destination.
  // Nothing it answers or does differs for that.
  bool Parked() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  friend class Navigation;
  void Leave();
  Navigation* nav_ = nullptr;  // set while enabled
  bool mover_ = false;         // registered with the physics world as a moving thing
  int crowdIndex_ = -1;        // slot in the crowd while the mesh exists
  Vector3 destination_;
  bool hasDestination_ = false;
  bool stopped_ = false;
  Vector3 placed_;             // where the last step put the object
  // The last step's write-back, to tell an agent that has not moved at all: its object's local
  // position then and the crowd position it came from; settled_ while both are still current.
  Vector3 placedLocal_;
  float lastNpos_[3] = {0, 0, 0};
  bool settled_ = false;
  float appliedSpeed_ = -1;    // the crowd's copy of the moving parameters
  float appliedAcceleration_ = -1, appliedRadius_ = -1, appliedHeight_ = -1;
};

class Navigation {
 public:
  Navigation();
  ~Navigation();
  Navigation(const Navigation&) = delete;
  Navigation& operator=(const Navigation&) = delete;

  // Called by the World after a level's objects are built, before their callbacks run: builds
  // the mesh from every enabled NavFloor and NavObstacle on active objects below `roots`, and
  // puts the agents that are already enabled on it. Without a floor nothing is built (one
  // warning line) and agents stand still.
  void Bake(const std::vector<Object*>& roots);
  // Called by the World in every physics step, after bodies moved: agents move.
  void Step(float dt);
  // Called when a level is replaced: the mesh and the crowd go; enabled agents (those that
  // survive the load) stay registered and join the next mesh.
  void Clear();

  bool HasMesh() const;
  // Parking of standing agents (see NavAgent::Parked) is on unless switched off here, which
  // only a comparison of the two ways should want.
  void SetParking(bool on);
  // How many standing agents (parked, or waiting with no destination) the last step left out of
  // the crowd's work, nobody being able to reach them in it (for tests and benchmarks).
  int LeftOutLastStep() const;
  // The mesh point nearest `p`, if one lies within `maxDist` of it.
  bool SamplePosition(Vector3 p, float maxDist, Vector3* out) const;
  // The corners of the shortest path from the mesh point nearest `a` to the one nearest `b`,
  // both ends included. False when there is no such path; when `b` cannot be reached the
  // corners still lead as close to it as the mesh allows.
  bool FindPath(Vector3 a, Vector3 b, std::vector<Vector3>* corners) const;

  // Bookkeeping for the components.
  void AddAgent(NavAgent* agent);
  void RemoveAgent(NavAgent* agent);
  void SourceChanged(Component* floorOrObstacle, bool enabled);

 private:
  friend class NavAgent;
  struct Impl;
  void JoinCrowd(NavAgent* agent);
  void JoinAll();
  void Grow();
  void PlaceInCrowd(NavAgent* agent, Vector3 position);
  void ApplyParams(NavAgent* agent);
  void RequestTarget(NavAgent* agent);
  std::unique_ptr<Impl> impl_;
};

// Makes NavFloor, NavObstacle and NavAgent known to the level loader.
void RegisterNavComponents();
