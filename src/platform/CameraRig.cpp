#include "platform/CameraRig.h"

#include <algorithm>
#include <cmath>

#include "platform/Nav.h"
#include "platform/World.h"

// ---- Camera ------------------------------------------------------------------------------------

void Camera::Read(FieldReader& r) {
  r.Get("fieldOfView", fieldOfView);
  r.Get("orthographic", orthographic);
  r.Get("orthographicSize", orthographicSize);
  r.Get("nearClip", nearClip);
  r.Get("farClip", farClip);
  r.Get("depth", depth);
  r.Get("enabledForDraw", enabledForDraw);
  r.Get("background", background);
}

bool Camera::Draws() const {
  return enabledForDraw && IsActiveAndEnabled() && !GetObject().IsDestroying();
}

Matrix4 Camera::View() const { return Matrix4::LookAt(Position(), Rotation()); }

Matrix4 Camera::Projection(float aspect) const {
  if (aspect <= 0) aspect = kPortraitAspect;
  if (orthographic) return Matrix4::Orthographic(orthographicSize, aspect, nearClip, farClip);
  return Matrix4::Perspective(fieldOfView, aspect, nearClip, farClip);
}

Vector3 Camera::WorldToScreen(Vector3 world, float aspect) const {
  Vector3 ndc = ViewProjection(aspect).MultiplyPoint(world);
  float depthAhead = Dot(world - Position(), Forward());
  return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, depthAhead};
}

ViewRay Camera::ScreenPointToRay(Vector2 viewport, float aspect) const {
  if (aspect <= 0) aspect = kPortraitAspect;
  // Viewport to -1..1, then to view space on the near plane.
  float nx = viewport.x * 2 - 1, ny = viewport.y * 2 - 1;
  Quaternion rot = Rotation();
  Vector3 eye = Position();
  if (orthographic) {
    Vector3 local{nx * orthographicSize * aspect, ny * orthographicSize, nearClip};
    return {eye + rot * local, rot * Vector3::Forward()};
  }
  float halfH = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  Vector3 dirLocal = Vector3{nx * halfH * aspect, ny * halfH, 1}.Normalized();
  Vector3 dir = rot * dirLocal;
  // The point where this direction meets the near plane.
  return {eye + dir * (nearClip / dirLocal.z), dir};
}

std::vector<Camera*> Camera::DrawOrder(World& world) {
  std::vector<Camera*> out;
  for (Camera* c : world.FindComponents<Camera>())
    if (c->Draws()) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

// ---- VirtualCamera -----------------------------------------------------------------------------

namespace {
// Live virtual cameras of every world. Entries come and go with OnEnable / OnDisable, which also
// run when an object is destroyed, so no pointer outlives its camera.
std::vector<VirtualCamera*>& LiveList() {
  static std::vector<VirtualCamera*> list;
  return list;
}
uint64_t g_activations = 0;
bool LiveIn(const VirtualCamera& v, const World& world) { return &v.GetWorld() == &world && v.IsLive(); }
}  // namespace

void VirtualCamera::Read(FieldReader& r) {
  r.Get("priority", priority);
  r.Get("follow", follow);
  r.Get("followOffset", followOffset);
  r.Get("lookAt", lookAt);
  r.Get("confineToFloor", confineToFloor);
}

void VirtualCamera::OnEnable() {
  activation_ = ++g_activations;
  if (!listed_) {
    LiveList().push_back(this);
    listed_ = true;
  }
}

void VirtualCamera::OnDisable() {
  if (listed_) {
    std::erase(LiveList(), this);
    listed_ = false;
  }
}

void VirtualCamera::OnDestroy() { OnDisable(); }

bool VirtualCamera::IsLive() const { return IsActiveAndEnabled() && !GetObject().IsDestroying(); }

CameraPose VirtualCamera::Pose() const {
  CameraPose p;
  const Object& self = GetObject();
  Object* target = follow.Get();
  p.position = target ? target->Position() + followOffset : self.Position();
  Object* look = lookAt.Get();
  Vector3 toLook = look ? look->Position() - p.position : Vector3{};
  p.rotation = toLook.SqrLength() > 1e-10f ? Quaternion::LookRotation(toLook) : self.Rotation();
  return p;
}

std::vector<VirtualCamera*> VirtualCamera::Live(const World& world) {
  std::vector<VirtualCamera*> out;
  for (VirtualCamera* v : LiveList())
    if (LiveIn(*v, world)) out.push_back(v);
  return out;
}

// ---- CameraBrain -------------------------------------------------------------------------------

namespace {
// Slow out of the old view, slow into the new one.
float EaseInOut(float t) {
  t = Clamp01(t);
  return t * t * (3 - 2 * t);
}
// Frame lengths add up in float; a blend counts as done within this margin of its duration, so
// that 25 frames of 0.02 s finish a 0.5 s blend.
constexpr float kBlendSlack = 1e-4f;
}  // namespace

void CameraBrain::Read(FieldReader& r) {
  r.Get("defaultBlend", defaultBlend);
  r.Get("ignoreTimeScale", ignoreTimeScale);
}

VirtualCamera* CameraBrain::Pick(const World& world) {
  // Runs after every frame: the cameras of VirtualCamera::Live(), in its order, without making
  // the list.
  VirtualCamera* best = nullptr;
  for (VirtualCamera* v : LiveList()) {
    if (!LiveIn(*v, world)) continue;
    if (!best || v->priority > best->priority ||
        (v->priority == best->priority && v->ActivationStamp() > best->ActivationStamp()))
      best = v;
  }
  return best;
}

float CameraBrain::BlendProgress() const {
  if (!blending_ || blendDuration_ <= 0) return 1;
  return Clamp01(blendElapsed_ / blendDuration_);
}

void CameraBrain::Apply(const CameraPose& pose) {
  Object& self = GetObject();
  self.SetPosition(pose.position);
  self.SetRotation(pose.rotation);
}

void CameraBrain::OnAfterFrame() {
  World& world = GetWorld();
  VirtualCamera* pick = Pick(world);
  VirtualCamera* current = active_.Get();

  if (pick != current) {
    active_.Set(pick);
    if (!pick) {
      // Nothing to show: the camera stays where it is.
      blending_ = false;
      return;
    }
    if (!hadCamera_ || defaultBlend <= 0) {
      blending_ = false;
    } else {
      // From wherever the camera is now, which may be halfway through another blend.
      blending_ = true;
      blendElapsed_ = 0;
      blendDuration_ = defaultBlend;
      blendFrom_ = {GetObject().Position(), GetObject().Rotation()};
    }
    hadCamera_ = true;
  } else if (blending_) {
    blendElapsed_ += ignoreTimeScale ? world.UnscaledDeltaTime() : world.DeltaTime();
    if (blendElapsed_ >= blendDuration_ - kBlendSlack) blending_ = false;
  }
  if (!pick) return;

  CameraPose target = pick->Pose();
  if (pick->follow.Get() && pick->confineToFloor) target = Confine(target);
  if (!blending_) {
    Apply(target);
    return;
  }
  float t = EaseInOut(blendElapsed_ / blendDuration_);
  Apply({Lerp(blendFrom_.position, target.position, t), Slerp(blendFrom_.rotation, target.rotation, t).Normalized()});
}

CameraPose CameraBrain::Confine(const CameraPose& pose) {
  const Camera* camera = GetObject().GetComponent<Camera>();
  if (!camera || camera->orthographic) return pose;
  if (--floorCheckIn_ <= 0) {
    // Floors come and go only with level loads and unlocks: a look twice a second is plenty.
    floorCheckIn_ = 30;
    hasFloor_ = false;
    for (NavFloor* f : GetWorld().FindComponents<NavFloor>()) {
      if (!f->IsActiveAndEnabled()) continue;
      Vector3 c = f->GetObject().Position(), s = f->GetObject().LocalScale();
      float hx = std::fabs(f->size.x * s.x) * 0.5f, hz = std::fabs(f->size.z * s.z) * 0.5f;
      if (!hasFloor_) {
        floorMinX_ = c.x - hx, floorMaxX_ = c.x + hx, floorMinZ_ = c.z - hz, floorMaxZ_ = c.z + hz, floorY_ = c.y;
        hasFloor_ = true;
      } else {
        floorMinX_ = std::min(floorMinX_, c.x - hx), floorMaxX_ = std::max(floorMaxX_, c.x + hx);
        floorMinZ_ = std::min(floorMinZ_, c.z - hz), floorMaxZ_ = std::max(floorMaxZ_, c.z + hz);
      }
    }
  }
  if (!hasFloor_) return pose;
  float aspect = camera->viewAspect > 0 ? camera->viewAspect : kPortraitAspect;
  float halfH = std::tan(camera->fieldOfView * kDeg2Rad * 0.5f);
  // Where the ray through a point of the picture (-1..1 across, -1..1 up) meets the floor.
  auto ground = [&](float nx, float ny, Vector3* out) {
    Vector3 dir = pose.rotation * Vector3{nx * halfH * aspect, ny * halfH, 1};
    if (dir.y > -1e-3f) return false;
    float t = (floorY_ - pose.position.y) / dir.y;
    *out = pose.position + dir * t;
    return true;
  };
  CameraPose out = pose;
  Vector3 left, right, bottom, centre;
  if (ground(-1, 0, &left) && ground(1, 0, &right)) {
    // Across the middle of the picture: both walls in view when the floor is narrow enough,
    // else the view slides no further than the wall the target walks along.
    float width = right.x - left.x, floorWidth = floorMaxX_ - floorMinX_;
    float shift = 0;
    if (width >= floorWidth) shift = (floorMinX_ + floorMaxX_) * 0.5f - (left.x + right.x) * 0.5f;
    else if (left.x < floorMinX_) shift = floorMinX_ - left.x;
    else if (right.x > floorMaxX_) shift = floorMaxX_ - right.x;
    out.position.x += shift;
  }
  if (ground(0, -1, &bottom) && ground(0, 0, &centre)) {
    // Along the ground: the bottom edge stays on the floor, and the middle of the picture no
    // further back than the back wall, so the wall and what stands in front of it stay in view.
    float shift = 0;
    if (centre.z - bottom.z >= floorMaxZ_ - floorMinZ_) shift = floorMinZ_ - bottom.z;
    else if (bottom.z < floorMinZ_) shift = floorMinZ_ - bottom.z;
    else if (centre.z > floorMaxZ_) shift = floorMaxZ_ - centre.z;
    out.position.z += shift;
  }
  return out;
}

void RegisterCameraComponents() {
  ComponentRegistry::Register<Camera>();
  ComponentRegistry::Register<VirtualCamera>();
  ComponentRegistry::Register<CameraBrain>();
}
