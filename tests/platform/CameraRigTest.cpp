// The camera rig: which virtual camera the brain shows, how it blends and follows, and the
// camera maths (view, projection, screen points and rays).
#include "platform/CameraRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/World.h"

namespace {

// Seconds per tick. The frame counts below rest on it: 25 ticks make the 0.5 s of a short blend,
// and 12 ticks are 0.24 s.
constexpr float kFrame = 0.02f;

// Checks each axis by itself, so a failure names the axis that is off; tol is the limit per axis,
// not for the distance.
void ExpectNear(Vector3 got, Vector3 want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Same orientation: forward and up agree (Angle() bottoms out near 0.04 degrees in float).
bool SameRotation(Quaternion a, Quaternion b) {
  // Two turned axes settle the third, so this is a full comparison. It also takes q and -q as
  // equal, which comparing the components would not.
  return Distance(a * Vector3::Forward(), b * Vector3::Forward()) < 1e-4f &&
         Distance(a * Vector3::Up(), b * Vector3::Up()) < 1e-4f;
}

// One world with a camera and its brain on the same object. Members are built in the order
// declared, so the world has to stay first: the initialisers below it create objects in it.
struct Rig {
  World w;
  Object* cameraObject = w.CreateObject("MainCamera");
  Camera* camera = cameraObject->AddComponent<Camera>();
  CameraBrain* brain = cameraObject->AddComponent<CameraBrain>();

  // Makes a view in the rig's world. The order of the calls counts when priorities are equal,
  // because the later view is also the later one to be activated.
  VirtualCamera* AddView(const std::string& name, int priority, Vector3 position, Quaternion rotation = {}) {
    Object* o = w.CreateObject(name);
    o->SetLocalPosition(position);
    o->SetLocalRotation(rotation);
    auto* v = o->AddComponent<VirtualCamera>();
    v->priority = priority;
    return v;
  }
  Vector3 Pos() const { return cameraObject->Position(); }
};

// ---- picking -----------------------------------------------------------------------------------

TEST(CameraRigTest, TheBrainShowsTheHighestPriorityLiveCamera) {
  Rig r;
  r.brain->SetDefaultBlend(0);  // cuts, so each pick shows at once
  VirtualCamera* a = r.AddView("A", 10, {1, 0, 0});
  VirtualCamera* b = r.AddView("B", 20, {2, 0, 0});
  VirtualCamera* c = r.AddView("C", 15, {3, 0, 0});
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), b);
  ExpectNear(r.Pos(), {2, 0, 0});

  // Switching off the whole object here and only the component further down are two ways out of
  // the pick. With priorities 10, 20 and 15 the choice goes from B to C and then to A.
  b->GetObject().SetActive(false);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), c);
  ExpectNear(r.Pos(), {3, 0, 0});

  c->SetEnabled(false);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), a);

  // Priorities are read every frame.
  c->SetEnabled(true);
  // C has just been enabled again and so is the latest to be activated, but its 5 is below A's 10:
  // the activation order settles ties only.
  c->priority = 5;
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), a);

  // Nothing live: the camera stays where it was.
  a->GetObject().SetActive(false);
  c->GetObject().SetActive(false);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), nullptr);
  EXPECT_FALSE(r.brain->IsBlending());
  ExpectNear(r.Pos(), {1, 0, 0});
}

// Both views have priority 10, so the activation stamp alone decides, and each switch off and on
// has to give a newer one.
TEST(CameraRigTest, PriorityTiesGoToTheMostRecentlyActivated) {
  Rig r;
  r.brain->SetDefaultBlend(0);
  VirtualCamera* main = r.AddView("Main", 10, {0, 0, 0});
  VirtualCamera* work = r.AddView("Work", 10, {5, 0, 0});
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), work);  // made later

  // No tick runs between the two calls, so no frame ever sees Main off. The new stamp has to come
  // from the activation itself, not from the brain noticing a change.
  main->GetObject().SetActive(false);
  main->GetObject().SetActive(true);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), main);

  // The same for the component's own switch, while its object stays active.
  work->SetEnabled(false);
  work->SetEnabled(true);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), work);
  EXPECT_GT(work->ActivationStamp(), main->ActivationStamp());
}

// B outranks A, so A can be shown only once B no longer counts as live.
TEST(CameraRigTest, ADestroyedCameraDropsOutOfThePick) {
  Rig r;
  r.brain->SetDefaultBlend(0);
  VirtualCamera* a = r.AddView("A", 10, {1, 0, 0});
  r.AddView("B", 20, {2, 0, 0});
  r.w.Tick(kFrame);
  r.w.Destroy(r.w.Find("B"));
  r.w.Tick(kFrame);  // B is being destroyed during this frame's after-frame already
  EXPECT_EQ(r.brain->ActiveCamera(), a);
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), a);
  EXPECT_EQ(VirtualCamera::Live(r.w).size(), 1u);
}

// The inner camera has the higher priority on purpose: if the worlds shared one list, the outer
// brain would pick High and move to x = 2 instead of staying at 1.
TEST(CameraRigTest, EachBrainPicksAmongTheCamerasOfItsOwnWorld) {
  Rig outer;
  outer.brain->SetDefaultBlend(0);
  VirtualCamera* low = outer.AddView("Low", 10, {1, 0, 0});
  {
    Rig inner;
    inner.brain->SetDefaultBlend(0);
    VirtualCamera* high = inner.AddView("High", 50, {2, 0, 0});
    inner.w.Tick(kFrame);
    outer.w.Tick(kFrame);
    EXPECT_EQ(inner.brain->ActiveCamera(), high);
    EXPECT_EQ(outer.brain->ActiveCamera(), low);
    ExpectNear(outer.Pos(), {1, 0, 0});
    EXPECT_EQ(VirtualCamera::Live(outer.w), std::vector<VirtualCamera*>{low});
  }
  // The inner world is gone by now, so this frame would show it if the outer brain still depended
  // on a camera from there.
  outer.w.Tick(kFrame);
  EXPECT_EQ(outer.brain->ActiveCamera(), low);
}

// ---- blending ----------------------------------------------------------------------------------

// Two fixed views; the rig starts on Shop and blends to Work.
struct BlendRig : Rig {
  VirtualCamera* shop = AddView("Shop", 10, {0, 0, 0});
  VirtualCamera* work = AddView("Work", 5, {10, 0, 0}, Quaternion::Euler(0, 90, 0));
  // The order matters: the tick runs while Shop leads by 10 to 5, and only then is Work raised to
  // 20. Each test therefore starts with the switch pending, can still set the blend time, and sees
  // the blend begin on its own first tick.
  BlendRig() {
    w.Tick(kFrame);  // the first pick cuts: the level opens on its view
    work->priority = 20;
  }
};

// Work already has priority 20 here, but no frame has run since, so Shop is still the active view.
// The default of 2 s did not delay the first pick.
TEST(CameraRigTest, TheFirstPickCutsInsteadOfBlending) {
  BlendRig r;
  EXPECT_FLOAT_EQ(r.brain->DefaultBlend(), 2);
  EXPECT_EQ(r.brain->ActiveCamera(), r.shop);
  EXPECT_FALSE(r.brain->IsBlending());
  ExpectNear(r.Pos(), {0, 0, 0});
}

// The tick that sees the switch adds no blend time. The i-th tick after it stands at i * 0.02 /
// 0.5 of the way, so the 24th is at 0.96 and the 25th arrives.
TEST(CameraRigTest, ABlendOfHalfASecondArrivesAtHalfASecondAndNotBefore) {
  BlendRig r;
  r.brain->SetDefaultBlend(0.5f);
  r.w.Tick(kFrame);  // the switch is seen: the blend starts where the camera is
  EXPECT_EQ(r.brain->ActiveCamera(), r.work);
  EXPECT_TRUE(r.brain->IsBlending());
  ExpectNear(r.Pos(), {0, 0, 0});

  float lastX = 0;
  // The limits leave room for the last step: at 0.96 the eased share is 0.96 * 0.96 * (3 - 1.92) =
  // 0.9953, which puts x at 9.953, and the same share of the 90 degree turn leaves about 0.42
  // degrees to go.
  for (int i = 1; i <= 24; ++i) {
    r.w.Tick(kFrame);
    SCOPED_TRACE(i);
    ASSERT_TRUE(r.brain->IsBlending());
    EXPECT_GT(r.Pos().x, lastX);
    EXPECT_LT(r.Pos().x, 10 - 1e-3f);
    EXPECT_GT(Angle(r.cameraObject->Rotation(), r.work->GetObject().Rotation()), 0.2f);
    lastX = r.Pos().x;
    // Progress is the plain share of time, 0.24 / 0.5 = 0.48, while the position uses the eased
    // one: 0.2304 * 2.04 = 0.470, so x is about 4.70.
    if (i == 12) {
      // 0.24 of 0.5 s: the curve eases in and out, so it is short of the straight 4.8.
      EXPECT_NEAR(r.Pos().x, 10 * (0.48f * 0.48f * (3 - 2 * 0.48f)), 1e-3f);
      EXPECT_NEAR(r.brain->BlendProgress(), 0.48f, 1e-4f);
    }
    // Progress is 0.12 here but the eased share only 0.0144 * 2.76 = 0.040, so x is about 0.4
    // where a straight blend would be at 1.2.
    if (i == 3) {
      EXPECT_LT(r.Pos().x, 10 * 0.12f);  // slow out of the old view
    }
  }
  r.w.Tick(kFrame);  // 25 frames: 0.5 s
  EXPECT_FALSE(r.brain->IsBlending());
  ExpectNear(r.Pos(), {10, 0, 0});
  EXPECT_TRUE(SameRotation(r.cameraObject->Rotation(), r.work->GetObject().Rotation()));
  EXPECT_FLOAT_EQ(r.brain->BlendProgress(), 1);
}

TEST(CameraRigTest, TheBlendTimeIsTakenWhenTheSwitchIsSeen) {
  // Switching views sets the blend time first; an earlier, longer setting does not linger.
  BlendRig r;
  r.brain->SetDefaultBlend(2);
  r.brain->SetDefaultBlend(0.5f);
  r.w.Tick(kFrame);
  r.brain->SetDefaultBlend(2);  // a change during a blend is for the next one
  // 25 frames are enough only for the 0.5 s setting. With either of the 2 s settings the blend
  // would be a quarter of the way through and still running.
  for (int i = 0; i < 25; ++i) r.w.Tick(kFrame);
  EXPECT_FALSE(r.brain->IsBlending());
  ExpectNear(r.Pos(), {10, 0, 0});
}

TEST(CameraRigTest, SwitchingBackMidBlendStartsFromWhereTheCameraIs) {
  BlendRig r;
  r.brain->SetDefaultBlend(0.5f);
  r.w.Tick(kFrame);
  for (int i = 0; i < 12; ++i) r.w.Tick(kFrame);
  Vector3 midway = r.Pos();
  ASSERT_GT(midway.x, 1);
  // A priority of 1 puts Work below Shop's 10, so the next tick sees a second switch while the
  // first blend is at 0.48.
  r.work->priority = 1;  // back to the shop view
  r.w.Tick(kFrame);
  EXPECT_EQ(r.brain->ActiveCamera(), r.shop);
  EXPECT_TRUE(r.brain->IsBlending());
  ExpectNear(r.Pos(), midway);  // no jump
  // The way back takes the full 0.5 s again, though the camera covers only the 4.7 units it had
  // come.
  for (int i = 0; i < 25; ++i) r.w.Tick(kFrame);
  ExpectNear(r.Pos(), {0, 0, 0});
}

TEST(CameraRigTest, AFrozenGameHoldsTheBlendUnlessToldOtherwise) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "wall-clock blend" : "game-time blend");
    BlendRig r;
    r.brain->ignoreTimeScale = ignore;
    r.brain->SetDefaultBlend(0.5f);
    r.w.Tick(kFrame);
    // Five frames bring the blend to 0.1 of its 0.5 s before time is stopped.
    for (int i = 0; i < 5; ++i) r.w.Tick(kFrame);
    Vector3 before = r.Pos();
    r.w.SetTimeScale(0);
    // 50 frames are a full second of unscaled time, twice what the blend needs, so the wall-clock
    // blend must be over and the game-time one must not have moved.
    for (int i = 0; i < 50; ++i) r.w.Tick(kFrame);
    if (ignore) {
      EXPECT_FALSE(r.brain->IsBlending());
      ExpectNear(r.Pos(), {10, 0, 0});
    } else {
      EXPECT_TRUE(r.brain->IsBlending());
      ExpectNear(r.Pos(), before);
      r.w.SetTimeScale(1);
      // The 20 frames here and the 5 before the freeze add up to the 25 of the whole blend, so it
      // goes on from where it was held and does not start again.
      for (int i = 0; i < 20; ++i) r.w.Tick(kFrame);
      EXPECT_FALSE(r.brain->IsBlending());
      ExpectNear(r.Pos(), {10, 0, 0});
    }
  }
}

TEST(CameraRigTest, ABlendTracksATargetThatMoves) {
  BlendRig r;
  Object* player = r.w.CreateObject("Player");
  r.work->follow = player;
  r.work->followOffset = {0, 5, 0};
  r.brain->SetDefaultBlend(0.5f);
  r.w.Tick(kFrame);
  // The player ends at x = 5 after 25 steps of 0.2. A blend that fixed its goal at the switch
  // would arrive at (0, 5, 0) and miss the view by those 5 units.
  for (int i = 0; i < 25; ++i) {
    player->SetLocalPosition(player->LocalPosition() + Vector3{0.2f, 0, 0});
    r.w.Tick(kFrame);
  }
  ExpectNear(r.Pos(), player->Position() + Vector3{0, 5, 0});
}

// ---- following ---------------------------------------------------------------------------------

TEST(CameraRigTest, FollowKeepsTheWorldOffsetAndTheViewsOwnRotation) {
  Rig r;
  Object* player = r.w.CreateObject("Player");
  player->SetLocalPosition({3, 0, 4});
  // The shop view: placed anywhere in the level data, looking down at 50 degrees.
  Quaternion tilt = Quaternion::Euler(50, 0, 0);
  // The far-off position is there to be ignored while the view follows: the place comes from the
  // target plus the offset, here (3, 0, 4) + (0, 10, -8) = (3, 10, -4). It counts again once the
  // target is gone.
  VirtualCamera* view = r.AddView("ShopView", 10, {100, 100, 100}, tilt);
  view->follow = player;
  view->followOffset = {0, 10, -8};
  r.w.Tick(kFrame);
  ExpectNear(r.Pos(), {3, 10, -4});
  EXPECT_TRUE(SameRotation(r.cameraObject->Rotation(), tilt));

  player->SetLocalPosition({5, 0, 0});
  player->SetLocalRotation(Quaternion::Euler(0, 135, 0));  // turning the player does not swing the view
  r.w.Tick(kFrame);
  ExpectNear(r.Pos(), {5, 10, -8});
  EXPECT_TRUE(SameRotation(r.cameraObject->Rotation(), tilt));

  // A follow target that is gone leaves the view at its own place.
  r.w.Destroy(player);
  r.w.Tick(kFrame);
  r.w.Tick(kFrame);
  ExpectNear(r.Pos(), {100, 100, 100});
}

// With no follow target the view keeps its own place and only turns. From (0, 4, 0) to (4, 0, 4)
// is (4, -4, 4), and because the mark then lies on the view's axis its depth equals the whole
// distance, about 6.93.
TEST(CameraRigTest, LookAtTurnsTheViewToItsTarget) {
  Rig r;
  Object* mark = r.w.CreateObject("Mark");
  mark->SetLocalPosition({4, 0, 4});
  VirtualCamera* view = r.AddView("Trip", 10, {0, 4, 0});
  view->lookAt = mark;
  r.w.Tick(kFrame);
  ExpectNear(r.camera->Forward(), Vector3{4, -4, 4}.Normalized());
  ExpectNear(r.camera->WorldToScreen(mark->Position()), {0.5f, 0.5f, Vector3(4, -4, 4).Length()});
  EXPECT_GT(r.camera->Up().y, 0);  // stays upright
}

// ---- camera maths ------------------------------------------------------------------------------

struct Lens {
  // Shown by SCOPED_TRACE, to tell which lens a failure belongs to.
  const char* what;
  bool orthographic;
  Vector3 position;
  // In degrees, in the form Quaternion::Euler takes.
  Vector3 euler;
  // Width over height. PlaceCamera does not store it in the camera; the tests pass it with each
  // call.
  float aspect;
};
// The mix covers cases where the camera's up is not the world's: rolled, and looking straight
// down. The order matters too, since the orthographic size test takes entry 3 by its index.
const Lens kLenses[] = {
    {"perspective, level", false, {0, 0, 0}, {0, 0, 0}, kPortraitAspect},
    {"perspective, shop view", false, {3, 12, -9}, {50, 0, 0}, kPortraitAspect},
    {"perspective, turned and rolled", false, {-2, 5, 7}, {20, 130, 10}, 16.0f / 9.0f},
    {"orthographic, looking down", true, {0, 20, 0}, {90, 0, 0}, kPortraitAspect},
    {"orthographic, tilted", true, {1, 8, -6}, {35, -40, 0}, 1.0f},
};

// The object has no brain, so the camera stays as placed. The size is set for the perspective
// lenses as well, where the height of the picture comes from the field of view instead.
Camera* PlaceCamera(World& w, const Lens& l) {
  Object* o = w.CreateObject("Cam");
  o->SetLocalPosition(l.position);
  o->SetLocalRotation(Quaternion::Euler(l.euler));
  auto* c = o->AddComponent<Camera>();
  c->orthographic = l.orthographic;
  c->orthographicSize = 6.7f;
  return c;
}

TEST(CameraRigTest, PointsInFrontOfTheCameraLandWhereTheLensSays) {
  for (const Lens& l : kLenses) {
    SCOPED_TRACE(l.what);
    World w;
    Camera* c = PlaceCamera(w, l);
    EXPECT_FLOAT_EQ(c->fieldOfView, 40);
    // At 12 units a 40 degree lens shows 12 * tan(20 degrees) = 4.37 units above the centre; an
    // orthographic one shows 6.7 at every distance.
    const float d = 12;
    Vector3 ahead = c->Position() + c->Forward() * d;
    // Half the view's height and width at that distance.
    float halfH = l.orthographic ? c->orthographicSize : d * std::tan(c->fieldOfView * kDeg2Rad / 2);
    float halfW = halfH * l.aspect;

    // Screen points run from 0 to 1, with y going up, and z is the distance along the view
    // direction.
    ExpectNear(c->WorldToScreen(ahead, l.aspect), {0.5f, 0.5f, d});
    ExpectNear(c->WorldToScreen(ahead + c->Up() * halfH, l.aspect), {0.5f, 1, d});
    ExpectNear(c->WorldToScreen(ahead - c->Up() * halfH, l.aspect), {0.5f, 0, d});
    ExpectNear(c->WorldToScreen(ahead + c->Right() * halfW, l.aspect), {1, 0.5f, d});
    // Half of the half width to the left is a quarter of the picture: 0.5 - 0.25 = 0.25.
    ExpectNear(c->WorldToScreen(ahead - c->Right() * halfW * 0.5f, l.aspect), {0.25f, 0.5f, d});
    EXPECT_LT(c->WorldToScreen(c->Position() - c->Forward() * 3, l.aspect).z, 0);  // behind
  }
}

// A round trip: the screen point drops the depth, so the ray can't give back the point itself,
// only a line that has to pass through it.
TEST(CameraRigTest, RaysThroughTheViewportPassThroughWhatIsShownThere) {
  for (const Lens& l : kLenses) {
    SCOPED_TRACE(l.what);
    World w;
    Camera* c = PlaceCamera(w, l);
    const Vector3 points[] = {c->Position() + c->Forward() * 10,
                              c->Position() + c->Forward() * 7 + c->Right() * 1.5f - c->Up() * 2,
                              c->Position() + c->Forward() * 30 - c->Right() * 4 + c->Up() * 6};
    for (Vector3 p : points) {
      Vector3 s = c->WorldToScreen(p, l.aspect);
      ViewRay ray = c->ScreenPointToRay({s.x, s.y}, l.aspect);
      EXPECT_NEAR(ray.direction.Length(), 1, 1e-4f);
      // The product measures depth along the view direction alone, so it holds for rays away from
      // the centre and for orthographic rays, which start beside the camera's axis.
      EXPECT_NEAR(Dot(ray.origin - c->Position(), c->Forward()), c->nearClip, 1e-3f);  // on the near plane
      // The point lies on the ray.
      float along = Dot(p - ray.origin, ray.direction);
      // The direction has length 1, so this is the distance along the ray; above zero means the
      // point lies ahead of the ray's start.
      EXPECT_GT(along, 0);
      EXPECT_NEAR(Distance(ray.At(along), p), 0, 2e-3f);
    }
  }
}

TEST(CameraRigTest, ProjectionMapsTheClipPlanesOntoTheDepthRange) {
  for (const Lens& l : kLenses) {
    SCOPED_TRACE(l.what);
    World w;
    Camera* c = PlaceCamera(w, l);
    c->nearClip = 0.5f;
    c->farClip = 200;
    Matrix4 vp = c->ViewProjection(l.aspect);
    EXPECT_NEAR(vp.MultiplyPoint(c->Position() + c->Forward() * 0.5f).z, -1, 1e-3f);
    EXPECT_NEAR(vp.MultiplyPoint(c->Position() + c->Forward() * 200).z, 1, 1e-3f);
    // Only the range is checked because the lenses spread depth differently: 50 units away comes
    // out near -0.5 in the orthographic view and near 0.985 in perspective.
    float mid = vp.MultiplyPoint(c->Position() + c->Forward() * 50).z;
    EXPECT_GT(mid, -1);
    EXPECT_LT(mid, 1);
    // The view matrix puts the camera at the origin looking down +z.
    ExpectNear(c->View().MultiplyPoint(c->Position() + c->Forward() * 3 + c->Up()), {0, 1, 3});
  }
}

TEST(CameraRigTest, AnOrthographicSizeSetEachFrameTakesEffectAtOnce) {
  World w;
  Camera* c = PlaceCamera(w, kLenses[3]);
  Vector3 ahead = c->Position() + c->Forward() * 5;
  for (float size : {11.0f, 9.0f, 6.7f}) {
    c->orthographicSize = size;
    // The fixed 6.7 units above the centre take a larger share as the size shrinks: y is about
    // 0.805 at size 11, 0.872 at 9 and exactly the top edge, 1, at 6.7.
    EXPECT_NEAR(c->WorldToScreen(ahead + c->Up() * 6.7f).y, 0.5f + 0.5f * 6.7f / size, 1e-4f);
  }
}

TEST(CameraRigTest, CamerasDrawInDepthOrder) {
  World w;
  auto add = [&](const char* name, int depth) {
    auto* c = w.CreateObject(name)->AddComponent<Camera>();
    c->depth = depth;
    return c;
  };
  // Added out of depth order, so the order of creation can't pass for the right answer. Probe has
  // the lowest depth and would come first if its flag did not keep it out.
  add("Main", 0);
  Camera* tutor = add("Tutor", 1);
  add("Back", -1);
  Camera* probe = add("Probe", -2);
  probe->enabledForDraw = false;
  std::vector<std::string> names;
  for (Camera* c : Camera::DrawOrder(w)) names.push_back(c->GetObject().name);
  EXPECT_EQ(names, (std::vector<std::string>{"Back", "Main", "Tutor"}));
  tutor->GetObject().SetActive(false);  // the show camera is hidden outside its shows
  EXPECT_FALSE(tutor->Draws());
  EXPECT_EQ(Camera::DrawOrder(w).size(), 2u);
}

// The values differ from the defaults the other tests rely on, such as a field of view of 40 and a
// blend of 2 s, so a field the loader skips shows up.
TEST(CameraRigTest, LevelDataFillsTheRigFields) {
  RegisterCameraComponents();
  World w;
  auto lib = std::make_shared<LevelLibrary>();
  std::string error;
  ASSERT_TRUE(lib->LoadFromMemory(
      {{"boot.json", R"({"objects": []})"},
       {"level1.json", R"({"objects": [
         {"name": "Player", "position": [1, 0, 2]},
         {"name": "MainCamera", "components": {
           "Camera": {"fieldOfView": 35, "orthographic": true, "orthographicSize": 11, "nearClip": 0.1,
                      "farClip": 300, "depth": 2, "enabledForDraw": false, "background": [0, 0, 0]},
           "CameraBrain": {"defaultBlend": 0.75, "ignoreTimeScale": true}}},
         {"name": "ShopView", "rotation": [50, 0, 0], "components": {
           "VirtualCamera": {"priority": 12, "follow": "Player", "followOffset": [0, 10, -8],
                             "lookAt": "Player"}}}]})"}},
      {}, w, &error))
      << error;
  w.SetLibrary(lib);
  // Levels go by their place in the list, so 1 is level1.json and the empty boot level is passed
  // over.
  w.LoadLevelNow(1);
  auto* cam = w.FindPath("MainCamera")->GetComponent<Camera>();
  EXPECT_FLOAT_EQ(cam->fieldOfView, 35);
  EXPECT_TRUE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 11);
  EXPECT_FLOAT_EQ(cam->nearClip, 0.1f);
  EXPECT_FLOAT_EQ(cam->farClip, 300);
  EXPECT_EQ(cam->depth, 2);
  EXPECT_FALSE(cam->enabledForDraw);
  // The data gives three numbers, and the alpha left out becomes 1.
  EXPECT_EQ(cam->background, Color(0, 0, 0, 1));
  auto* brain = w.FindPath("MainCamera")->GetComponent<CameraBrain>();
  EXPECT_FLOAT_EQ(brain->DefaultBlend(), 0.75f);
  EXPECT_TRUE(brain->ignoreTimeScale);
  auto* view = w.FindPath("ShopView")->GetComponent<VirtualCamera>();
  EXPECT_EQ(view->priority, 12);
  EXPECT_EQ(view->follow.Get(), w.FindPath("Player"));
  EXPECT_EQ(view->lookAt.Get(), w.FindPath("Player"));
  ExpectNear(view->followOffset, {0, 10, -8});

  w.Tick(kFrame);
  EXPECT_EQ(brain->ActiveCamera(), view);
  // The loaded parts work together: Player at (1, 0, 2) plus the offset (0, 10, -8). One frame is
  // enough in spite of the 0.75 s blend, because the first pick cuts.
  ExpectNear(w.FindPath("MainCamera")->Position(), {1, 10, -6});
}

}  // namespace

namespace {

// ---- keeping a follow view over the floor --------------------------------------------------------

// Where the ray through a point of the picture meets the ground (y = 0).
Vector3 OnGround(const Camera& c, Vector2 viewport) {
  // Uses the camera's own viewAspect, so it has to be the shape the picture is meant to have when
  // this is called.
  ViewRay ray = c.ScreenPointToRay(viewport, c.viewAspect);
  // Solves origin.y + t * direction.y = 0 for t. The ray must point downwards: a level one would
  // divide by zero. With a 56 degree tilt and a 64 degree lens the middle row falls at 56 degrees
  // and the bottom one at 88.
  return ray.At(-ray.origin.y / ray.direction.y);
}

// The floor spans x from -12 to 12 and z from -16 to 16, and each target stands inside it, some
// close to an edge. The view has to shift so that the picture's sides and bottom stay over the
// floor, without losing the target.
TEST(CameraRigTest, AFollowViewStaysOverTheFloorWhereverItsTargetWalks) {
  struct Case {
    const char* what;
    Vector3 target;
    float aspect;
  };
  const Case cases[] = {
      {"in the middle", {0, 0, 0}, kPortraitAspect},
      {"by the west wall", {-11.5f, 0, 0}, kPortraitAspect},
      {"by the east wall, a tall phone", {11.5f, 0, 2}, 9.0f / 19.5f},
      {"at the back", {0, 0, -15.5f}, kPortraitAspect},
      {"in a corner, landscape", {-11.5f, 0, -15.5f}, 16.0f / 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.brain->SetDefaultBlend(0);
    r.camera->fieldOfView = 64;
    // Set before the tick, since the width of ground in the picture depends on it.
    r.camera->viewAspect = c.aspect;
    Object* floor = r.w.CreateObject("Floor");
    floor->AddComponent<NavFloor>()->size = {24, 0.1f, 32};
    Object* player = r.w.CreateObject("Player");
    player->SetLocalPosition(c.target);
    VirtualCamera* v = r.AddView("Follow", 10, {}, Quaternion::Euler(56, 0, 0));
    v->follow.Set(player);
    v->followOffset = {0, 24, -16};
    r.w.Tick(kFrame);
    // Taken at half height. On the tall phone the middle row covers about 16.7 units, so a view
    // centred on x = 11.5 would reach 19.85 and has to move left until its edge is at 12.
    Vector3 left = OnGround(*r.camera, {0, 0.5f}), right = OnGround(*r.camera, {1, 0.5f});
    Vector3 bottom = OnGround(*r.camera, {0.5f, 0});
    float width = right.x - left.x;
    // A picture wider than the floor can't have both sides over it. The landscape case gets here,
    // with about 64 units across.
    if (width < 24) {
      EXPECT_GE(left.x, -12.01f);
      EXPECT_LE(right.x, 12.01f);
    } else {
      EXPECT_NEAR(left.x + right.x, 0, 0.01f);  // wider than the floor: centred on it
    }
    // For the target at the back, the unshifted camera would be at z = -31.5 and its bottom ray
    // would land near -30.7, well outside the floor's edge at -16.
    EXPECT_GE(bottom.z, -16.01f);
    // The player stays in the picture.
    Vector3 seen = r.camera->WorldToScreen(c.target, c.aspect);
    EXPECT_GE(seen.x, 0);
    EXPECT_LE(seen.x, 1);
    EXPECT_GE(seen.y, 0);
    EXPECT_LE(seen.y, 1);
  }
}

// Each pass has one reason to leave the view alone: the first keeps confining on but has no floor,
// the second has a floor but switches confining off.
TEST(CameraRigTest, WithoutAFloorOrWhenToldNotToTheFollowViewIsNotMoved) {
  for (bool withFloor : {false, true}) {
    Rig r;
    r.brain->SetDefaultBlend(0);
    // The floor reaches only 2 units from its middle while the player stands at (10, 10), so
    // confining by mistake would move the camera far from the expected place.
    if (withFloor) r.w.CreateObject("Floor")->AddComponent<NavFloor>()->size = {4, 0.1f, 4};
    Object* player = r.w.CreateObject("Player");
    player->SetLocalPosition({10, 0, 10});
    VirtualCamera* v = r.AddView("Follow", 10, {}, Quaternion::Euler(56, 0, 0));
    v->follow.Set(player);
    v->followOffset = {0, 24, -16};
    v->confineToFloor = !withFloor;
    r.w.Tick(kFrame);
    ExpectNear(r.Pos(), {10, 24, -6});
  }
}

}  // namespace
