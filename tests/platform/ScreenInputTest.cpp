// What the window makes of pointers and keys: where the canvas sits in a window of any shape,
// clicks on buttons, the floating joystick, and direction keys.
#include "platform/ScreenInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/Widgets.h"
#include "platform/World.h"

namespace {

// Each axis is compared on its own with a non-fatal check, so one failure still reports the other
// axis. The default tolerance absorbs the float rounding left by scaling between pixels and canvas
// units.
void ExpectNear(Vector2 got, Vector2 want, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
}

// ---- letterbox -----------------------------------------------------------------------------------

TEST(LetterboxTest, CanvasFitsInsideTheWindowKeepingItsShape) {
  // The expected scale is the smaller of width / 1080 and height / 1920, and whatever is left over
  // is split evenly into two bars. For the 1920 x 1080 window that is min(1.78, 0.5625) = 0.5625,
  // so the canvas is 607.5 pixels wide and starts at x = (1920 - 607.5) / 2 = 656.25.
  struct Case {
    const char* what;
    Vector2 window;
    float scale;
    Vector2 origin;
  };
  const Case cases[] = {
      {"the default portrait window", {540, 960}, 0.5f, {0, 0}},
      {"a square window: bars left and right", {1000, 1000}, 1000.0f / 1920, {(1000 - 1080 * 1000.0f / 1920) / 2, 0}},
      {"landscape", {1920, 1080}, 1080.0f / 1920, {(1920 - 1080 * 1080.0f / 1920) / 2, 0}},
      {"very tall: bars above and below", {540, 1500}, 0.5f, {0, (1500 - 960) / 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Letterbox b = Letterbox::Fit(c.window);
    EXPECT_NEAR(b.scale, c.scale, 1e-5f);
    ExpectNear(b.origin, c.origin);
    // The canvas's corners, in window pixels as windows count them (y down).
    float top = c.window.y - c.origin.y - 1920 * c.scale;
    // The origin is measured up from the window's bottom, while pointer positions count down from
    // its top, hence the flip. In the 540 x 1500 case the canvas's bottom edge is at pointer y
    // 1500 - 270 = 1230 and its top edge at 1230 - 960 = 270.
    ExpectNear(b.WindowToCanvas({c.origin.x, c.window.y - c.origin.y}), {0, 0});
    ExpectNear(b.WindowToCanvas({c.origin.x + 1080 * c.scale, top}), {1080, 1920});
    ExpectNear(b.WindowToCanvas({c.window.x / 2, c.window.y / 2}), {540, 960});
    // Drawing goes the other way (y up from the bottom) and lands on the same spot.
    ExpectNear(b.CanvasToWindow({1080, 1920}), {c.origin.x + 1080 * c.scale, c.window.y - top});
  }
}

// Expand uses the same scale as Fit but gives the spare room to the canvas instead of to bars, so
// the origin stays at zero. A 540 x 1170 window has scale 0.5, which makes the canvas 1170 / 0.5 =
// 2340 high while its width stays 1080.
TEST(LetterboxTest, AnExpandedCanvasFillsTheWindowAndKeepsEdgesOnTheEdges) {
  struct Case {
    const char* what;
    Vector2 window;
    Vector2 canvas;
  };
  const Case cases[] = {
      {"9:16", {540, 960}, {1080, 1920}},
      {"9:19.5, a tall phone: the canvas grows in height", {540, 1170}, {1080, 2340}},
      {"9:21", {540, 1260}, {1080, 2520}},
      {"landscape: it grows in width", {960, 540}, {960 * 1920 / 540.0f, 1920}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Letterbox b = Letterbox::Expand(c.window);
    ExpectNear(b.canvas, c.canvas, 0.05f);
    ExpectNear(b.origin, {0, 0});
    // The window's top-left corner is the canvas's top-left, its bottom-right the canvas's.
    ExpectNear(b.WindowToCanvas({0, 0}), {0, c.canvas.y}, 0.05f);
    ExpectNear(b.WindowToCanvas({c.window.x, c.window.y}), {c.canvas.x, 0}, 0.05f);
  }
}

TEST(WidgetsLayoutTest, AWidgetAnchoredToTheTopSitsOnTheTopOfAnExpandedCanvas) {
  World world;
  Object* root = world.CreateObject("Canvas");
  Canvas* canvas = root->AddComponent<Canvas>();
  Object& bar = *world.CreateObject("TopBar", root);
  Widget* w = bar.AddComponent<Widget>();
  // Anchor and pivot are both at the top centre, so the bar hangs down from the canvas's top edge.
  // The rect's y is its lower edge: 1800 on the 1920 reference canvas, and about 2220 once the
  // canvas is 2340 high.
  w->anchorMin = w->anchorMax = {0.5f, 1};
  w->pivot = {0.5f, 1};
  w->sizeDelta = {600, 120};
  EXPECT_EQ(Widgets::ScreenRectOf(bar).y + 120, 1920);  // no window: the reference size
  // No tick runs between this assignment and the next query, so the rect has to be worked out from
  // the canvas's current size, not from an earlier layout.
  canvas->screenSize = Letterbox::Expand({540, 1170}).canvas;
  Rect r = Widgets::ScreenRectOf(bar);
  EXPECT_NEAR(r.y + r.height, 2340, 0.05f);
  EXPECT_NEAR(r.Center().x, 540, 0.05f);
}

// Points in the bars are not clamped to the canvas. The scale is 1000 / 1920 and the left bar is
// 218.75 pixels wide, so window x 5 maps to about -410 and x 995 to about 1490.
TEST(LetterboxTest, BarsLieOutsideTheCanvas) {
  Letterbox b = Letterbox::Fit({1000, 1000});
  Vector2 leftBar = b.WindowToCanvas({5, 500});
  Vector2 rightBar = b.WindowToCanvas({995, 500});
  EXPECT_LT(leftBar.x, 0);
  EXPECT_GT(rightBar.x, 1080);
}

// A zero-sized window gives scale 0, which the mapping back to the canvas cannot divide by. The
// exact comparison demands a plain zero point, not infinity or NaN.
TEST(LetterboxTest, AnEmptyWindowMapsToTheOrigin) {
  Letterbox b = Letterbox::Fit({0, 0});
  EXPECT_EQ(b.scale, 0);
  Vector2 p = b.WindowToCanvas({10, 10});
  EXPECT_EQ(p, (Vector2{0, 0}));
}

// ---- pointers and buttons ------------------------------------------------------------------------

struct Screen {
  World world;
  InputState input;
  ScreenInput screen;
  // Owned by the world; kept here so that AddButton can parent its buttons to it.
  Object* canvas = nullptr;
  Screen() {
    canvas = world.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
  }

  // A button at a centre point of the canvas that counts its clicks.
  Button* AddButton(const std::string& name, Vector2 centre, Vector2 size, int* clicks) {
    Object* o = world.CreateObject(name, canvas);
    auto* w = o->AddComponent<Widget>();
    // Both anchors at the canvas's lower-left corner make anchoredPosition a plain canvas
    // coordinate, the same space the pointer helpers below use.
    w->anchorMin = w->anchorMax = {0, 0};
    w->anchoredPosition = centre;
    w->sizeDelta = size;
    o->AddComponent<Image>();
    auto* b = o->AddComponent<Button>();
    // The listener keeps the caller's pointer, so the counter must stay alive for as long as the
    // button can be clicked.
    b->AddListener([clicks] { ++*clicks; });
    return b;
  }
  void Down(Vector2 p, int64_t id = ScreenInput::kMouse) { screen.PointerDown(world, input, id, p); }
  // Moves are passed no world, so they cannot look up buttons; what lies under the pointer matters
  // at the press and at the release.
  void Move(Vector2 p, int64_t id = ScreenInput::kMouse) { screen.PointerMove(input, id, p); }
  void Up(Vector2 p, int64_t id = ScreenInput::kMouse) { screen.PointerUp(world, input, id, p); }
};

TEST(ScreenInputTest, AButtonClicksWhenPressAndReleaseLandOnIt) {
  struct Case {
    const char* what;
    Vector2 down, up;
    int clicks;
  };
  // The button spans x 440 to 640 and y 250 to 350, so (460, 280) and (620, 320) are both inside
  // it, near opposite corners. A click needs both ends of the gesture on the button.
  const Case cases[] = {
      {"tap in the middle", {540, 300}, {540, 300}, 1},
      {"slide within the button", {460, 280}, {620, 320}, 1},
      {"slide off before letting go", {540, 300}, {540, 900}, 0},
      {"slide onto it from outside", {540, 900}, {540, 300}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    int clicks = 0;
    s.AddButton("Buy", {540, 300}, {200, 100}, &clicks);
    s.Down(c.down);
    s.Move(c.up);
    s.Up(c.up);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST(ScreenInputTest, APressOnAButtonDoesNotPutTheJoystickDown) {
  Screen s;
  int clicks = 0;
  Button* b = s.AddButton("Buy", {540, 300}, {200, 100}, &clicks);
  s.Down({540, 300});
  // The button claims this pointer, so game input must look as if nothing touched the screen;
  // otherwise buying something would also start the joystick.
  EXPECT_FALSE(s.input.pointerDown);
  EXPECT_FALSE(s.input.held);
  EXPECT_EQ(s.screen.PressedButton(), b);
  s.Up({540, 300});
  EXPECT_EQ(s.screen.PressedButton(), nullptr);
  EXPECT_EQ(clicks, 1);
}

TEST(ScreenInputTest, HiddenButtonsTakeNoTouches) {
  Screen s;
  int clicks = 0;
  Button* b = s.AddButton("Buy", {540, 300}, {200, 100}, &clicks);
  b->GetObject().SetActive(false);
  s.Down({540, 300});
  // The touch goes to the open screen instead.
  EXPECT_TRUE(s.input.pointerDown);
  EXPECT_EQ(s.screen.PressedButton(), nullptr);
  s.Up({540, 300});
  EXPECT_EQ(clicks, 0);
}

TEST(ScreenInputTest, AButtonHiddenWhileHeldIsNotClicked) {
  Screen s;
  int clicks = 0;
  Button* b = s.AddButton("Buy", {540, 300}, {200, 100}, &clicks);
  s.Down({540, 300});
  // The press was valid when it began, so the button's active state has to be looked at again on
  // release.
  b->GetObject().SetActive(false);
  s.Up({540, 300});
  EXPECT_EQ(clicks, 0);
}

TEST(ScreenInputTest, AButtonRemovedWhileHeldIsForgotten) {
  Screen s;
  int clicks = 0;
  Button* b = s.AddButton("Buy", {540, 300}, {200, 100}, &clicks);
  s.Down({540, 300});
  s.world.Destroy(&b->GetObject());
  // The tick carries out the removal, so b must not be used after it. PressedButton has to notice
  // that the object has gone and return null, not a stale pointer.
  s.world.Tick(0.02f);
  EXPECT_EQ(s.screen.PressedButton(), nullptr);
  s.Up({540, 300});
  EXPECT_EQ(clicks, 0);
}

// ---- the floating joystick -----------------------------------------------------------------------

TEST(ScreenInputTest, JoystickGoesDownWhereTheThumbLands) {
  Screen s;
  s.Down({300, 500});
  EXPECT_TRUE(s.input.pointerDown);
  EXPECT_TRUE(s.input.held);
  EXPECT_EQ(s.input.pressPoint, (Vector2{300, 500}));
  EXPECT_EQ(s.input.thumbPoint, (Vector2{300, 500}));
  EXPECT_EQ(s.input.stick, (Vector2{0, 0}));
}

// The stick is the thumb's offset from the press point divided by the radius, shortened to length
// 1 when longer. An offset of (2r, 2r) has length 2.83r, so it becomes (0.707, 0.707).
TEST(ScreenInputTest, StickFollowsTheThumbWithinItsRadius) {
  const float r = ScreenInput::kStickRadius;
  struct Case {
    const char* what;
    Vector2 offset, stick;
  };
  const float d = std::sqrt(0.5f);
  const Case cases[] = {
      {"half way to the right", {r / 2, 0}, {0.5f, 0}},
      {"up the screen is up the stick", {0, r}, {0, 1}},
      {"down and left", {-r * 0.3f, -r * 0.4f}, {-0.3f, -0.4f}},
      {"past the rim: full push, same direction", {0, 3 * r}, {0, 1}},
      {"far along a diagonal", {2 * r, 2 * r}, {d, d}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    Vector2 press{540, 700};
    s.Down(press);
    s.Move(press + c.offset);
    ExpectNear(s.input.stick, c.stick, 1e-4f);
    // Only the stick is limited to the rim. The thumb point keeps the true position, and the press
    // point stays put however far the thumb travels.
    ExpectNear(s.input.thumbPoint, press + c.offset);
    EXPECT_EQ(s.input.pressPoint, press);
    EXPECT_TRUE(s.input.held);
  }
}

TEST(ScreenInputTest, LettingGoCentresTheStick) {
  Screen s;
  s.Down({540, 700});
  s.Move({640, 700});
  s.Up({640, 700});
  EXPECT_EQ(s.input.stick, (Vector2{0, 0}));
  EXPECT_FALSE(s.input.held);
  EXPECT_FALSE(s.input.pointerDown);
  EXPECT_FALSE(s.screen.JoystickHeld());
}

// Pointers are told apart by id. The first one on open screen owns the joystick until it lifts, so
// finger 2 neither moves the press point nor ends the hold when it lifts, and button presses run
// alongside.
TEST(ScreenInputTest, OnlyTheFirstThumbSteers) {
  Screen s;
  int clicks = 0;
  s.AddButton("Buy", {900, 200}, {200, 100}, &clicks);
  s.Down({540, 700}, 1);
  s.Down({100, 100}, 2);  // a second finger on the open screen
  s.Move({100, 400}, 2);
  EXPECT_EQ(s.input.pressPoint, (Vector2{540, 700}));
  EXPECT_EQ(s.input.stick, (Vector2{0, 0}));
  s.Up({100, 400}, 2);
  EXPECT_TRUE(s.input.held);
  // A third finger can still press a button while the first one steers.
  s.Down({900, 200}, 3);
  s.Up({900, 200}, 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(s.input.pointerDown);
  s.Up({540, 700}, 1);
  EXPECT_FALSE(s.input.held);
}

TEST(ScreenInputTest, CancelLetsGoWithoutClicking) {
  Screen s;
  int clicks = 0;
  s.AddButton("Buy", {900, 200}, {200, 100}, &clicks);
  s.Down({900, 200}, 1);
  s.Down({540, 700}, 2);
  s.Move({540, 800}, 2);
  // One finger holds the button and another the joystick, and Cancel must drop both. The release
  // that still arrives for finger 1 lands on the button but finds no press to complete.
  s.screen.Cancel(s.input);
  EXPECT_FALSE(s.input.pointerDown);
  EXPECT_FALSE(s.input.held);
  EXPECT_EQ(s.input.stick, (Vector2{0, 0}));
  s.Up({900, 200}, 1);
  EXPECT_EQ(clicks, 0);
}

// ---- keys ----------------------------------------------------------------------------------------

TEST(ScreenInputTest, KeysPushTheStickFullyInTheirDirection) {
  const float d = std::sqrt(0.5f);
  struct Case {
    Vector2 keys, stick;
  };
  // Diagonals are scaled to length 1, so two keys push no harder than one: (1, -1) becomes (0.707,
  // -0.707).
  const Case cases[] = {{{0, 1}, {0, 1}}, {{-1, 0}, {-1, 0}}, {{1, -1}, {d, -d}}, {{-1, 1}, {-d, d}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keys.x) + "," + std::to_string(c.keys.y));
    Screen s;
    s.screen.Keys(s.input, c.keys);
    ExpectNear(s.input.stick, c.stick, 1e-5f);
    EXPECT_TRUE(s.input.held);
    // Keys count as holding the stick but not as a pointer on the screen, so the two flags differ
    // here.
    EXPECT_FALSE(s.input.pointerDown);
    s.screen.Keys(s.input, {0, 0});
    EXPECT_EQ(s.input.stick, (Vector2{0, 0}));
    EXPECT_FALSE(s.input.held);
  }
}

TEST(ScreenInputTest, AThumbOnTheScreenWinsOverKeys) {
  Screen s;
  s.Down({540, 700});
  s.Move({540, 775});
  s.screen.Keys(s.input, {1, 0});
  // The 75 units of upward travel read as half a push, which matches a stick radius of 150. The
  // key pointing right adds nothing while the thumb is down.
  ExpectNear(s.input.stick, {0, 0.5f});
  s.Up({540, 775});
  // Keys still held take over once the thumb is gone.
  s.screen.Keys(s.input, {1, 0});
  ExpectNear(s.input.stick, {1, 0});
  EXPECT_TRUE(s.input.held);
}

TEST(ScreenInputTest, InputNobodyHereGaveIsLeftAlone) {
  // A script line holds the stick; with no keys and no thumb the window must not undo it.
  Screen s;
  s.input.stick = {0, 1};
  s.input.held = true;
  // Zero keys centre the stick only if keys were what pushed it. Clearing it on every idle frame
  // would wipe out input set by other code, so several frames are run.
  for (int frame = 0; frame < 3; ++frame) s.screen.Keys(s.input, {0, 0});
  EXPECT_EQ(s.input.stick, (Vector2{0, 1}));
  EXPECT_TRUE(s.input.held);
}

}  // namespace
