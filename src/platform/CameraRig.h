#pragma once
// Cameras and the virtual-camera rig.
//
// A Camera is the lens on an object: the object's world position and rotation are the eye, its
// forward (+z) is the view direction. The renderer draws every camera that Draws(), lowest
// `depth` first.
//
// The rig: VirtualCamera components are candidate views (a follow target with an offset, or a
// fixed place in the level; a fixed rotation from their own transform or a look-at target). The
// CameraBrain on the real camera's object picks the live virtual camera with the highest
// priority after every frame and moves its object there, blending over `defaultBlend` seconds
// whenever the pick changes. A second camera (the orthographic one of the tutorial shows) is just
// another Camera; its `orthographicSize` is a plain field so that a tween can drive it.
#include <cstdint>
#include <vector>

#include "platform/Level.h"
#include "platform/Math.h"
#include "platform/Object.h"

class World;

// Width over height of the portrait canvas; the aspect used when the caller has no window.
constexpr float kPortraitAspect = 1080.0f / 1920.0f;

// A ray from the camera into the level, for the pointer probe and for picking.
struct ViewRay {
  Vector3 origin;
  Vector3 direction;  // unit length
  Vector3 At(float distance) const { return origin + direction * distance; }
};

// Where a camera stands and looks.
struct CameraPose {
  Vector3 position;
  Quaternion rotation;
};

class Camera : public ComponentOf<Camera> {
 public:
  static constexpr const char* kTypeName = "Camera";

  float fieldOfView = 40;     // vertical, degrees (perspective)
  bool orthographic = false;
  float orthographicSize = 5;  // half the view height in world units (orthographic)
  float nearClip = 0.3f;
  float farClip = 1000;
  int depth = 0;               // draw order: lower first, higher on top
  bool enabledForDraw = true;  // false keeps the camera for maths (rays, screen points) only
  Color background{0.55f, 0.75f, 0.92f, 1};
  // Width over height of the picture this camera last drew into; the window sets it, so that a
  // follow view can keep the floor's edges in frame on any screen.
  float viewAspect = kPortraitAspect;

  void Read(FieldReader& r) override;

  // Drawn this frame: the object is active, the component enabled and `enabledForDraw` set.
  bool Draws() const;

  Vector3 Position() const { return GetObject().Position(); }
  Quaternion Rotation() const { return GetObject().Rotation(); }
  Vector3 Forward() const { return GetObject().Forward(); }
  Vector3 Right() const { return GetObject().Right(); }
  Vector3 Up() const { return GetObject().Up(); }

  // World to view space (x right, y up, +z forward).
  Matrix4 View() const;
  // View space to OpenGL clip space for a viewport of this width / height.
  Matrix4 Projection(float aspect = kPortraitAspect) const;
  Matrix4 ViewProjection(float aspect = kPortraitAspect) const { return Projection(aspect) * View(); }

  // A world point on the viewport: x and y from 0 (left, bottom) to 1 (right, top), z the
  // distance in front of the camera along its forward axis (negative: behind the camera, where x
  // and y mean nothing).
  Vector3 WorldToScreen(Vector3 world, float aspect = kPortraitAspect) const;
  // The ray through a viewport point (same coordinates as WorldToScreen), starting on the near
  // plane.
  ViewRay ScreenPointToRay(Vector2 viewport, float aspect = kPortraitAspect) const;

  // Every camera that draws, in draw order (depth, then tree order).
  static std::vector<Camera*> DrawOrder(World& world);
};

class VirtualCamera : public ComponentOf<VirtualCamera> {
 public:
  static constexpr const char* kTypeName = "VirtualCamera";

  int priority = 10;
  Ref<Object> follow;    // when set, the view stands at follow's position + followOffset
  Vector3 followOffset;  // in world axes, so the view does not swing when the target turns
  Ref<Object> lookAt;    // when set, the view turns to this object; else its own rotation
  // A follow view slides along so that what it shows stays over the level's walkable floor:
  // the floor's width fills the screen where it can, and the picture never runs off the far
  // edges into the void while the target walks by a wall.
  bool confineToFloor = true;

  void Read(FieldReader& r) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Takes part in the brain's pick: object active, component enabled, not being destroyed.
  bool IsLive() const;
  // The view this camera asks for right now.
  CameraPose Pose() const;
  // Increases every time a virtual camera becomes live; the latest one wins priority ties.
  uint64_t ActivationStamp() const { return activation_; }

  // The live virtual cameras of a world, in no particular order.
  static std::vector<VirtualCamera*> Live(const World& world);

 private:
  uint64_t activation_ = 0;
  bool listed_ = false;
};

class CameraBrain : public ComponentOf<CameraBrain> {
 public:
  static constexpr const char* kTypeName = "CameraBrain";

  // Seconds a change of view takes (0 or less: cut at once).
  float defaultBlend = 2;
  // Blends run in game time, so a frozen game (time scale 0) holds a blend where it is, like
  // everything else on screen. Set this to blend in wall-clock time instead.
  bool ignoreTimeScale = false;

  void Read(FieldReader& r) override;
  void OnAfterFrame() override;

  void SetDefaultBlend(float seconds) { defaultBlend = seconds; }
  float DefaultBlend() const { return defaultBlend; }
  // The virtual camera being shown or blended to; null when none is live.
  VirtualCamera* ActiveCamera() const { return active_.Get(); }
  bool IsBlending() const { return blending_; }
  // 0..1 through the running blend (1 when not blending).
  float BlendProgress() const;
  // The highest-priority live virtual camera of the world (ties: the latest activated).
  static VirtualCamera* Pick(const World& world);

 private:
  void Apply(const CameraPose& pose);
  // The pose moved sideways and along the ground so the view stays over the floor.
  CameraPose Confine(const CameraPose& pose);

  // The walkable floor's extent on the ground (x, z), looked up again now and then.
  bool hasFloor_ = false;
  float floorMinX_ = 0, floorMaxX_ = 0, floorMinZ_ = 0, floorMaxZ_ = 0, floorY_ = 0;
  int floorCheckIn_ = 0;

  Ref<VirtualCamera> active_;
  bool hadCamera_ = false;  // the first pick cuts: a level opens on its view, not on a blend
  bool blending_ = false;
  float blendElapsed_ = 0;
  float blendDuration_ = 0;
  CameraPose blendFrom_;
};

void RegisterCameraComponents();
