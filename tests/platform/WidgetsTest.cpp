// Interface widgets: layout in canvas pixels, what counts as shown, clicks by name and by touch,
// and the picture of the tree that the dump writes.
#include "platform/Widgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Level.h"
#include "platform/World.h"

namespace {

// A widget object: rect fields given, everything else default.
Object* MakeWidget(World& w, const std::string& name, Object* parent, Vector2 anchorMin, Vector2 anchorMax,
                   Vector2 pivot, Vector2 position, Vector2 size) {
  // The rect fields go in after the component exists, so whatever reads them must do so at query
  // time. The tests below count on that when they ask for rects once the whole tree is built.
  Object* o = w.CreateObject(name, parent);
  auto* r = o->AddComponent<Widget>();
  r->anchorMin = anchorMin;
  r->anchorMax = anchorMax;
  r->pivot = pivot;
  r->anchoredPosition = position;
  r->sizeDelta = size;
  return o;
}

// A box given by its centre and size on a canvas, anchored at the canvas's bottom-left corner.
Object* MakeBox(World& w, const std::string& name, Object* parent, Vector2 centre, Vector2 size) {
  // Both anchors sit on the parent's bottom-left corner, so nothing stretches: the size delta is
  // the full size, and the position is where the pivot, here the middle, lands. A centre of (540,
  // 960) with size 300 x 120 covers x 390 to 690 and y 900 to 1020. When the parent is not a
  // canvas, the centre counts from that parent's corner instead.
  return MakeWidget(w, name, parent, {0, 0}, {0, 0}, {0.5f, 0.5f}, centre, size);
}

// Adds a picture and a button to a box. The listener keeps the pointer and not the number, so the
// counter must live at least as long as clicks can arrive. Without a counter no listener is added,
// and tests then judge by which button was found.
Button* MakeButton(World& w, const std::string& name, Object* parent, Vector2 centre, Vector2 size,
                   int* clicks = nullptr) {
  Object* o = MakeBox(w, name, parent, centre, size);
  o->AddComponent<Image>();
  auto* b = o->AddComponent<Button>();
  if (clicks) b->AddListener([clicks] { ++*clicks; });
  return b;
}

// Makes a root object, since no parent is passed. It returns the component, so callers go through
// GetObject() to hang children on it. With screenSpace false the canvas is a panel in the level
// and is not hit by screen touches.
Canvas* MakeCanvas(World& w, const std::string& name, int sortingOrder = 0, bool screenSpace = true) {
  auto* c = w.CreateObject(name)->AddComponent<Canvas>();
  c->sortingOrder = sortingOrder;
  c->screenSpace = screenSpace;
  return c;
}

// Compares within a thousandth of a pixel, because anchors, pivots and scales go through float
// arithmetic. The last two fields are width and height, not the far corner.
void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.width, want.width, 1e-3f);
  EXPECT_NEAR(got.height, want.height, 1e-3f);
}

// ---- layout ------------------------------------------------------------------------------------

TEST(WidgetsTest, AnchorsPivotsAndSizesPlaceRectsOnTheCanvas) {
  // The anchors are fractions of the parent's rect, here the 1080 x 1920 canvas. Size is the
  // anchored span plus the size delta, and the pivot point lands at the anchor point plus the
  // position.
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, position, size;
    Rect want;
  };
  // The inset corner: the anchor point is (1080, 1920), the position moves it to (1060, 1890), and
  // a pivot of (1, 1) takes off the full 100 x 50, which leaves (960, 1840). The stretched case:
  // 1080 - 40 = 1040 and 1920 - 100 = 1820, centred on (540, 960), so the corner falls at (20,
  // 50).
  const Case cases[] = {
      {"pinned to the centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {440, 910, 200, 100}},
      {"top-right corner, inset", {1, 1}, {1, 1}, {1, 1}, {-20, -30}, {100, 50}, {960, 1840, 100, 50}},
      {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -100}, {20, 50, 1040, 1820}},
      {"bar along the bottom", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-100, 80}, {50, 10, 980, 80}},
      {"left half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 540, 1920}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case keeps an earlier canvas and widget out of the next one.
    World w;
    Canvas* canvas = MakeCanvas(w, "Canvas");
    Object* o = MakeWidget(w, "W", &canvas->GetObject(), c.anchorMin, c.anchorMax, c.pivot, c.position, c.size);
    ExpectRect(o->GetComponent<Widget>()->ScreenRect(), c.want);
  }
}

TEST(WidgetsTest, ChildrenLayOutInTheirParentAndScaleWithIt) {
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  // The panel's rect is (440, 910) to (640, 1010), and the numbers for its children below are
  // counted from those corners.
  Object* panel = MakeWidget(w, "Panel", &canvas->GetObject(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                             {200, 100});
  Object* child = MakeWidget(w, "Child", panel, {0, 0}, {0, 0}, {0, 0}, {10, 10}, {50, 20});
  // A plain grouping object stretches over its parent, so its children see the panel's rect.
  Object* group = w.CreateObject("Group", panel);
  // Anchored and pivoted top-right, it ends at the panel's corner (640, 1010), so its own corner
  // is 20 less each way. That holds only if the group passes the panel's rect on unchanged.
  Object* grouped = MakeWidget(w, "Grouped", group, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {20, 20});
  // No rect fields are set on this text, and it takes the whole of its parent's rect.
  auto* label = w.CreateObject("Label", panel)->AddComponent<Text>();

  ExpectRect(Widgets::ScreenRectOf(*child), {450, 920, 50, 20});
  ExpectRect(Widgets::ScreenRectOf(*group), {440, 910, 200, 100});
  ExpectRect(Widgets::ScreenRectOf(*grouped), {620, 990, 20, 20});
  ExpectRect(label->ScreenRect(), {440, 910, 200, 100});

  // Scaling the panel (a pulse tween) scales it about its pivot, children included.
  panel->SetLocalScale({2, 2, 1});
  ExpectRect(Widgets::ScreenRectOf(*panel), {340, 860, 400, 200});
  // The panel's pivot is at (540, 960) and the child's corner lies (-90, -40) from it. Doubled
  // that is (-180, -80), which gives (360, 880), and the size doubles too.
  ExpectRect(Widgets::ScreenRectOf(*child), {360, 880, 100, 40});
  // Back to normal first, so that the next rect shows the child's own scale alone.
  panel->SetLocalScale({1, 1, 1});
  child->SetLocalScale({0.5f, 0.5f, 1});  // the child's own pivot is its bottom-left corner
  ExpectRect(Widgets::ScreenRectOf(*child), {450, 920, 25, 10});
  // Position and rotation of the object play no part in the layout.
  child->SetLocalPosition({500, 500, 0});
  ExpectRect(Widgets::ScreenRectOf(*child), {450, 920, 25, 10});
}

TEST(WidgetsTest, AWorldSpaceCanvasIsCentredOnItsObject) {
  World w;
  Canvas* canvas = MakeCanvas(w, "CostWindow", 0, false);
  // For this canvas the reference size is the pixel area its children lay out in, in place of the
  // 1080 x 1920 the screen canvases have here.
  canvas->referenceSize = {200, 100};
  Object& o = canvas->GetObject();
  o.SetLocalPosition({1, 2, 3});
  // A hundredth of a unit per pixel: the 200 x 100 canvas becomes 2 x 1 units in the level.
  o.SetLocalScale({0.01f, 0.01f, 0.01f});
  Object* label = MakeWidget(w, "Label", &o, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  // Canvas pixels are unaffected by where the object stands or how it is scaled. Those values come
  // in later, through CanvasToWorld().
  ExpectRect(Widgets::ScreenRectOf(*label), {0, 0, 200, 100});

  Matrix4 m = canvas->CanvasToWorld();
  // The middle pixel of the canvas must fall on the object's own position.
  Vector3 centre = m.MultiplyPoint({100, 50, 0});
  // The far corner is (100, 50) pixels from the middle, or (1, 0.5) units. Taken along -x and +y
  // from (1, 2, 3) that is (0, 2.5, 3), so a mirrored x would show up as 2 instead of 0.
  Vector3 corner = m.MultiplyPoint({200, 100, 0});
  EXPECT_NEAR(Distance(centre, {1, 2, 3}), 0, 1e-5f);
  // Read from the side its forward axis points to: canvas x runs along the object's -x.
  EXPECT_NEAR(Distance(corner, {0, 2.5f, 3}), 0, 1e-5f);
}

TEST(WidgetsTest, FillsCoverTheRightPartOfTheImage) {
  using FM = Image::FillMethod;
  // The shown share is the amount held within 0 to 1, or 1 when there is no fill method. The
  // wanted rect is that share of the image, measured from the side the origin picks.
  struct Case {
    FM method;
    int origin;
    float amount;
    float shown;
    Rect want;  // of a 200 x 100 image whose rect starts at (100, 100)
  };
  // Origin 0 grows from the left or bottom and origin 1 from the right or top. A quarter of 200 is
  // 50, which from the right starts at 100 + 200 - 50 = 250; 0.4 of 100 is 40, which from the top
  // starts at 160. A radial fill keeps the full rect, as a sector cannot be given as a rectangle,
  // so a drawer must also look at the amount.
  const Case cases[] = {
      {FM::Horizontal, 0, 0.25f, 0.25f, {100, 100, 50, 100}},
      {FM::Horizontal, 1, 0.25f, 0.25f, {250, 100, 50, 100}},
      {FM::Vertical, 0, 0.4f, 0.4f, {100, 100, 200, 40}},
      {FM::Vertical, 1, 0.4f, 0.4f, {100, 160, 200, 40}},
      {FM::Horizontal, 0, 1.5f, 1.0f, {100, 100, 200, 100}},
      {FM::Horizontal, 0, -1.0f, 0.0f, {100, 100, 0, 100}},
      {FM::Radial360, 2, 0.5f, 0.5f, {100, 100, 200, 100}},
      {FM::None, 0, 0.3f, 1.0f, {100, 100, 200, 100}},
  };
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  Object* o = MakeWidget(w, "Bar", &canvas->GetObject(), {0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 100});
  auto* img = o->AddComponent<Image>();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin
                                      << " amount " << c.amount);
    // One image serves every case, so all three fields are set each time and nothing carries over
    // from the case before.
    img->fillMethod = c.method;
    img->fillOrigin = c.origin;
    img->fillAmount = c.amount;
    EXPECT_FLOAT_EQ(img->ShownFill(), c.shown);
    ExpectRect(img->FilledRect(), c.want);
  }
}

TEST(WidgetsTest, WindowPixelsMapOntoTheCanvas) {
  // Half the canvas's size both ways, so one window pixel is two canvas pixels.
  const Vector2 window{540, 960};
  struct Case {
    Vector2 pixel, want;
  };
  // Window y runs down from the top and canvas y up from the bottom. Pixel (54, 96) doubles to
  // (108, 192), and 1920 - 192 gives 1728.
  const Case cases[] = {{{0, 0}, {0, 1920}}, {{540, 960}, {1080, 0}}, {{270, 480}, {540, 960}}, {{54, 96}, {108, 1728}}};
  for (const Case& c : cases) {
    Vector2 got = Widgets::ScreenToCanvas(c.pixel, window);
    EXPECT_NEAR(got.x, c.want.x, 1e-3f);
    EXPECT_NEAR(got.y, c.want.y, 1e-3f);
  }
  // A window with no size has no scale to work with, so the answer is the origin and not a
  // division by zero.
  EXPECT_EQ(Widgets::ScreenToCanvas({10, 10}, {0, 0}), Vector2(0, 0));
}

// ---- showing and clicking ----------------------------------------------------------------------

// A canvas with a window holding one button.
struct ButtonScene {
  // The members are built in the order they stand, and each initialiser uses earlier ones: the
  // world first, then the canvas, the window, and the counter before the button that takes its
  // address. Moving a member breaks that. The listener points into this very scene, so a copy's
  // button would still count in the original.
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  // Stretched over the whole canvas with no margins, so the button's coordinates inside it are
  // canvas pixels as well.
  Object* window = MakeWidget(w, "Window", &canvas->GetObject(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  int clicks = 0;
  Button* button = MakeButton(w, "Buy", window, {540, 960}, {300, 120}, &clicks);
};

TEST(WidgetsTest, HiddenOrDisabledButtonsTakeNoClicks) {
  struct Case {
    const char* what;
    // Called with true to block the button and with false to undo it, so a case proves both that
    // clicks stop and that they come back.
    std::function<void(ButtonScene&, bool hide)> apply;
  };
  const Case cases[] = {
      {"its object hidden", [](ButtonScene& s, bool h) { s.button->GetObject().SetActive(!h); }},
      {"its window hidden", [](ButtonScene& s, bool h) { s.window->SetActive(!h); }},
      {"the canvas object hidden", [](ButtonScene& s, bool h) { s.canvas->GetObject().SetActive(!h); }},
      {"the canvas disabled", [](ButtonScene& s, bool h) { s.canvas->SetEnabled(!h); }},
      {"the button disabled", [](ButtonScene& s, bool h) { s.button->SetEnabled(!h); }},
      {"not interactable", [](ButtonScene& s, bool h) { s.button->interactable = !h; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Blocking one scene must not affect the next case, so each gets its own.
    ButtonScene s;
    c.apply(s, true);
    // Three ways to the button are tried: directly, by name and by touch point. Each has to
    // refuse, and the counter shows that no listener ran on the way to the refusal.
    EXPECT_FALSE(s.button->Click());
    EXPECT_FALSE(Widgets::ClickByName(s.w, "Buy"));
    EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), nullptr);
    EXPECT_EQ(s.clicks, 0);

    c.apply(s, false);
    EXPECT_TRUE(s.button->Click());
    EXPECT_TRUE(Widgets::ClickByName(s.w, "Buy"));
    EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), s.button);
    // Two and not three: Click() and ClickByName() each run the listener, while HitTest() just
    // finds the button and leaves clicking to its caller.
    EXPECT_EQ(s.clicks, 2);
  }
}

TEST(WidgetsTest, AButtonBeingDestroyedTakesNoClicks) {
  ButtonScene s;
  // Destroying only marks the object, and it stays in memory until the end of the next tick. That
  // is why the button pointer may still be used on the lines before Tick() and not after it.
  s.w.Destroy(&s.button->GetObject());
  EXPECT_FALSE(s.button->Shown());
  EXPECT_FALSE(s.button->Click());
  EXPECT_FALSE(Widgets::ClickByName(s.w, "Buy"));
  EXPECT_EQ(s.clicks, 0);
  // This frame's end really removes the button. The name must then find nothing, where before it
  // found a button and passed it over.
  s.w.Tick(0.02f);
  EXPECT_FALSE(Widgets::ClickByName(s.w, "Buy"));
  EXPECT_EQ(Widgets::Collect(s.w).size(), 2u);  // canvas and window remain
}

TEST(WidgetsTest, ListenersRunInOrderAndCanBeRemoved) {
  ButtonScene s;
  std::vector<int> order;
  // Drops the counting listener that the scene itself put on, so the count below starts from zero.
  s.button->RemoveAllListeners();
  s.button->AddListener([&] { order.push_back(1); });
  s.button->AddListener([&] {
    order.push_back(2);
    s.button->RemoveAllListeners();  // rewiring during a click does not cut this click short
  });
  s.button->AddListener([&] { order.push_back(3); });
  s.button->AddListener(nullptr);  // ignored
  // The null listener is not stored. If it were, the count would be 4 and the click would call an
  // empty function.
  EXPECT_EQ(s.button->ListenerCount(), 3u);
  // The second listener empties the list while the click is under way, yet the third must run.
  // Click() therefore has to go through the listeners it had at the start and not the list as it
  // changes.
  EXPECT_TRUE(s.button->Click());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.button->ListenerCount(), 0u);
  EXPECT_TRUE(s.button->Click());  // a click with nobody listening is still a click
  EXPECT_EQ(order.size(), 3u);
}

TEST(WidgetsTest, ClickByNameFindsTheShownButtonByNameOrPath) {
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  // The windows are plain objects without a rect of their own, so they stretch over the canvas and
  // the buttons' centres are canvas pixels.
  Object* shop = w.CreateObject("ShopWindow", &canvas->GetObject());
  Object* staff = w.CreateObject("StaffWindow", &canvas->GetObject());
  int shopClicks = 0, staffClicks = 0;
  MakeButton(w, "Buy", shop, {200, 200}, {100, 100}, &shopClicks);
  MakeButton(w, "Buy", staff, {800, 200}, {100, 100}, &staffClicks);
  staff->SetActive(false);

  // The totals add up from case to case, so the order of the cases matters: a new successful case
  // in the middle raises the numbers of those after it.
  struct Case {
    const char* name;
    bool clicked;
    int shop, staff;  // totals after the click
  };
  // A name matches the last parts of a button's path, part by part. "Window/Buy" fails although
  // the text "ShopWindow/Buy" ends with it, "Bu" fails because a beginning is not enough, and an
  // empty name matches nothing.
  const Case cases[] = {
      {"Buy", true, 1, 0},                // the hidden twin is passed over
      {"ShopWindow/Buy", true, 2, 0},     // the end of the path
      {"Canvas/ShopWindow/Buy", true, 3, 0},
      {"StaffWindow/Buy", false, 3, 0},   // hidden
      {"Window/Buy", false, 3, 0},        // path parts are whole names
      {"Bu", false, 3, 0},
      {"Nope", false, 3, 0},
      {"", false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Widgets::ClickByName(w, c.name), c.clicked);
    EXPECT_EQ(shopClicks, c.shop);
    EXPECT_EQ(staffClicks, c.staff);
  }
}

TEST(WidgetsTest, ClickByNamePicksTheTopMostOfTwins) {
  World w;
  // The popup is made first, so by tree order alone the Hud would lie over it. Its sorting order
  // of 5 has to outweigh that.
  Canvas* high = MakeCanvas(w, "Popup", 5);
  Canvas* low = MakeCanvas(w, "Hud", 0);
  int highClicks = 0, lowFirst = 0, lowSecond = 0;
  Button* onHigh = MakeButton(w, "Ok", &high->GetObject(), {100, 100}, {50, 50}, &highClicks);
  MakeButton(w, "Ok", &low->GetObject(), {100, 100}, {50, 50}, &lowFirst);
  MakeButton(w, "Ok", &low->GetObject(), {300, 100}, {50, 50}, &lowSecond);

  EXPECT_TRUE(Widgets::ClickByName(w, "Ok"));
  EXPECT_EQ(highClicks, 1);  // the higher sorting order wins over tree order
  // A button that cannot be used is passed over and the name falls through to a twin. Touches
  // differ: there such a button still blocks what lies behind it.
  onHigh->interactable = false;
  EXPECT_TRUE(Widgets::ClickByName(w, "Ok"));
  EXPECT_EQ(lowSecond, 1);  // then the later sibling, drawn on top
  EXPECT_EQ(lowFirst, 0);
}

// A HUD: a big button at the back, a smaller one in front with an icon, and a popup.
struct HudScene {
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  // Back covers x 40 to 1040 and y 460 to 1460, and Front x 440 to 640 and y 860 to 1060. The
  // popup covers x 750 to 1050 and y 1250 to 1550, so it overlaps Back but not Front. The test
  // points are chosen from these ranges, and siblings made later lie on top.
  Button* back = MakeButton(w, "Back", &canvas->GetObject(), {540, 960}, {1000, 1000});
  Button* front = MakeButton(w, "Front", &canvas->GetObject(), {540, 960}, {200, 200});
  Object* icon = MakeBox(w, "Icon", &front->GetObject(), {100, 100}, {40, 40});  // centre of Front
  Object* popup = MakeBox(w, "Popup", &canvas->GetObject(), {900, 1400}, {300, 300});
  // Pictures go on in the constructor body because the members above are by then complete. With
  // them the icon and the popup take part in touches without being buttons.
  HudScene() {
    icon->AddComponent<Image>();
    popup->AddComponent<Image>();
  }
};

TEST(WidgetsTest, HitTestPicksTheTopMostButtonUnderThePoint) {
  HudScene s;
  struct Case {
    Vector2 point;
    const char* want;  // null: nothing takes the touch
  };
  // A touch goes to the top-most picture under the point and then to the button that picture
  // belongs to. The icon leads up to Front; the popup leads to no button, and the search ends
  // there instead of going on to Back.
  const Case cases[] = {
      {{540, 960}, "Front"},   // on the icon, which belongs to Front
      {{460, 1040}, "Front"},  // Front's corner, above Back
      {{300, 960}, "Back"},
      {{900, 1400}, nullptr},  // the popup's backdrop is not a button and hides Back below it
      {{20, 20}, nullptr},     // outside everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x << ", " << c.point.y);
    Button* got = Widgets::HitTest(s.w, c.point);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      // Ends the test on null, since the next line reads through the pointer.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->GetObject().name, c.want);
    }
  }
  // Decoration that lets touches through, and a hidden popup.
  s.popup->GetComponent<Image>()->raycastTarget = false;
  // With the flag off, the popup is skipped as if it were not there, and the touch reaches Back.
  // Hiding the popup further down has the same result by another way.
  EXPECT_EQ(Widgets::HitTest(s.w, {900, 1400}), s.back);
  s.popup->GetComponent<Image>()->raycastTarget = true;
  s.popup->SetActive(false);
  EXPECT_EQ(Widgets::HitTest(s.w, {900, 1400}), s.back);
  // A greyed-out button still covers what is behind it.
  s.front->interactable = false;
  // Null, not Back: the unusable button takes the touch and nothing is done with it.
  EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), nullptr);
  s.front->interactable = true;
  // Moving Front behind Back puts Back on top.
  s.front->GetObject().SetSiblingIndex(0);
  // The icon goes along with its parent, so Back now covers both of them at this point.
  EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), s.back);
}

TEST(WidgetsTest, HitTestHonoursCanvasSortingOrderAndSkipsLevelPanels) {
  HudScene s;
  // Made after the HUD, so later in tree order, but sorted below it.
  Canvas* under = MakeCanvas(s.w, "Under", -1);
  // Covers the whole 1080 x 1920 canvas, so it takes any touch that the canvases above it leave
  // over.
  MakeButton(s.w, "UnderButton", &under->GetObject(), {540, 960}, {1080, 1920});
  Canvas* over = MakeCanvas(s.w, "Over", 3);
  Button* overButton = MakeButton(s.w, "OverButton", &over->GetObject(), {540, 960}, {50, 50});
  // Sorted above everything and large enough to cover every point tested, so a hit test that
  // counted level panels would return its button each time.
  Canvas* panel = MakeCanvas(s.w, "Panel", 100, false);
  MakeButton(s.w, "PanelButton", &panel->GetObject(), {540, 960}, {2000, 2000});

  EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), overButton);
  // OverButton reaches from (515, 935) to (565, 985). This point is outside it and inside Front,
  // so a higher canvas blocks just where it has something.
  EXPECT_EQ(Widgets::HitTest(s.w, {500, 1020}), s.front);     // off the small Over button
  // Back starts at x 40, which leaves UnderButton as the sole button here.
  EXPECT_EQ(Widgets::HitTest(s.w, {20, 20})->GetObject().name, "UnderButton");
  // The order is read afresh at the next hit test, with no call to announce the change.
  over->sortingOrder = -5;
  EXPECT_EQ(Widgets::HitTest(s.w, {540, 960}), s.front);

  std::vector<Canvas*> order = Widgets::CanvasesInDrawOrder(s.w);
  std::vector<std::string> names;
  for (Canvas* c : order) names.push_back(c->GetObject().name);
  // Lowest sorting order first, as what is drawn last lies on top: -5, -1, 0, 100. Level panels
  // are in this list although hit tests leave them out.
  EXPECT_EQ(names, (std::vector<std::string>{"Over", "Under", "Canvas", "Panel"}));
}

TEST(WidgetsTest, DrawOrderListsShownObjectsParentsFirst) {
  HudScene s;
  s.popup->SetActive(false);
  // A canvas inside a canvas is drawn as a list of its own, so neither it nor what it holds may
  // turn up in the outer one.
  Canvas* nested = s.w.CreateObject("Nested", &s.canvas->GetObject())->AddComponent<Canvas>();
  s.w.CreateObject("InNested", &nested->GetObject());
  std::vector<std::string> names;
  for (Object* o : Widgets::DrawOrder(*s.canvas)) names.push_back(o->name);
  // The canvas's own object comes first, and each child follows its parent directly: Icon comes
  // after Front because it is Front's child.
  EXPECT_EQ(names, (std::vector<std::string>{"Canvas", "Back", "Front", "Icon"}));
  s.canvas->SetEnabled(false);
  EXPECT_TRUE(Widgets::DrawOrder(*s.canvas).empty());
}

// ---- the picture of the tree -------------------------------------------------------------------

TEST(WidgetsTest, CollectGivesTextsFillsAndVisibility) {
  World w;
  Canvas* canvas = MakeCanvas(w, "Canvas");
  // Has no widget component of its own, yet it is listed below because it lies inside a canvas.
  Object* main = w.CreateObject("Main", &canvas->GetObject());
  auto* cash = MakeBox(w, "Cash", main, {100, 1800}, {200, 80})->AddComponent<Text>();
  cash->text = "12345";
  auto* bar = MakeBox(w, "Bar", main, {540, 1700}, {600, 40})->AddComponent<Image>();
  bar->fillMethod = Image::FillMethod::Horizontal;
  bar->fillAmount = 0.4f;
  Object* rate = w.CreateObject("RateUs", main);
  rate->AddComponent<Text>()->text = "Rate us";
  Button* yes = MakeButton(w, "Yes", rate, {540, 900}, {200, 100});
  // Unusable and, through its parent, hidden as well, so the two flags can be told apart further
  // down.
  yes->interactable = false;
  rate->SetActive(false);
  w.CreateObject("Crate");                                       // level furniture: not a widget
  w.CreateObject("FloatingLabel")->AddComponent<Text>()->text = "5$";  // a widget outside a canvas

  std::map<std::string, Widgets::WidgetInfo> byPath;
  std::vector<std::string> paths;
  for (auto& info : Widgets::Collect(w)) {
    // The list keeps the order in which the widgets came, which the map would lose by sorting its
    // keys.
    paths.push_back(info.path);
    byPath[info.path] = info;
  }
  // Hidden widgets are in the picture too, marked as not shown. A reader has to check that flag
  // and not take presence for visibility.
  EXPECT_EQ(paths, (std::vector<std::string>{"Canvas", "Canvas/Main", "Canvas/Main/Cash", "Canvas/Main/Bar",
                                             "Canvas/Main/RateUs", "Canvas/Main/RateUs/Yes", "FloatingLabel"}));

  // Looking up a path that is not there would quietly add an empty entry, so the list check above
  // is what shows a misspelt path. References into the map stay good while entries are added, but
  // not past the clear() further down.
  const auto& c = byPath["Canvas/Main/Cash"];
  EXPECT_EQ(c.name, "Cash");
  EXPECT_TRUE(c.shown);
  EXPECT_EQ(c.text, "12345");
  EXPECT_FALSE(c.fill.has_value());
  EXPECT_FALSE(c.button);
  // A centre of (100, 1800) less half of 200 x 80 gives the corner (0, 1760).
  ExpectRect(c.rect, {0, 1760, 200, 80});

  const auto& b = byPath["Canvas/Main/Bar"];
  // Has to stop the test when there is no fill, because the next line reads the value. The text
  // label above has none, and this image in turn has no text: a field is left empty where it does
  // not apply.
  ASSERT_TRUE(b.fill.has_value());
  EXPECT_FLOAT_EQ(*b.fill, 0.4f);
  EXPECT_FALSE(b.text.has_value());

  EXPECT_FALSE(byPath["Canvas/Main/RateUs"].shown);
  EXPECT_EQ(byPath["Canvas/Main/RateUs"].text, "Rate us");
  const auto& y = byPath["Canvas/Main/RateUs/Yes"];
  EXPECT_FALSE(y.shown);
  EXPECT_TRUE(y.button);
  EXPECT_FALSE(y.interactable);
  EXPECT_TRUE(byPath["Canvas/Main"].shown);
  EXPECT_FALSE(byPath["Canvas/Main"].text.has_value());
  EXPECT_TRUE(byPath["FloatingLabel"].shown);

  // What the game changes shows up in the next picture.
  cash->text = "0";
  rate->SetActive(true);
  // Emptied so that an entry left from the first picture cannot pass for a new one.
  byPath.clear();
  for (auto& info : Widgets::Collect(w)) byPath[info.path] = info;
  EXPECT_EQ(byPath["Canvas/Main/Cash"].text, "0");
  // Shown again although it is still not interactable, as its window alone had hidden it.
  EXPECT_TRUE(byPath["Canvas/Main/RateUs/Yes"].shown);
}

// ---- level data --------------------------------------------------------------------------------

struct Loaded {
  // Loads one level from text, together with an empty boot level that takes index 0, so the level
  // under test has index 1. A failed load leaves ok false and the reason in error, and the test
  // decides what to do about it.
  World world;
  std::shared_ptr<LevelLibrary> lib = std::make_shared<LevelLibrary>();
  std::string error;
  bool ok = false;
  explicit Loaded(const std::string& level) {
    // The component types have to be known before the load, which looks them up by name. This runs
    // for each Loaded, so registering again must do no harm.
    RegisterWidgetComponents();
    RegisterCameraComponents();
    ok = lib->LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", level}}, {}, world, &error);
  }
};

TEST(WidgetsTest, LevelDataFillsEveryWidgetField) {
  // The values are picked to differ from what a field would hold if it were skipped, for example a
  // false for flags that other tests find true.
  Loaded l(R"({"objects": [
    {"name": "MainCamera", "components": {"Camera": {}}},
    {"name": "Canvas", "components": {"Canvas": {"sortingOrder": 2, "screenSpace": false,
                                                 "worldCamera": "MainCamera", "referenceSize": [400, 300]}},
     "children": [
      {"name": "Buy", "components": {
        "Widget": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                   "anchoredPosition": [0, -10], "sizeDelta": [-20, 50]},
        "Image": {"color": [1, 0, 0, 0.5], "picture": "rounded", "fillAmount": 0.3,
                  "fillMethod": "radial360", "fillOrigin": 2, "fillClockwise": false, "raycastTarget": false},
        "Button": {"interactable": false}},
       "children": [
        {"name": "Label", "components": {"Text": {"text": "Buy", "fontSize": 30, "color": [0, 0, 0],
                                                  "alignment": "right"}}}]}]}
  ]})");
  // Without a loaded library there is no level to enter, so the test stops here and prints the
  // loader's reason.
  ASSERT_TRUE(l.ok) << l.error;
  // The library has to be handed over before a level can be loaded by its index.
  l.world.SetLibrary(l.lib);
  l.world.LoadLevelNow(1);

  auto* canvas = l.world.FindPath("Canvas")->GetComponent<Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->sortingOrder, 2);
  EXPECT_FALSE(canvas->screenSpace);
  // The data names the camera's object, while the canvas holds a handle to the Camera component on
  // it.
  EXPECT_EQ(canvas->worldCamera.Get(), l.world.FindPath("MainCamera")->GetComponent<Camera>());
  EXPECT_EQ(canvas->referenceSize, Vector2(400, 300));

  Object* buy = l.world.FindPath("Canvas/Buy");
  // On the 400 x 300 canvas the width is 400 - 20 = 380. The pivot, top middle, lands at (200,
  // 290), so the corner is (200 - 190, 290 - 50) = (10, 240).
  ExpectRect(Widgets::ScreenRectOf(*buy), {10, 240, 380, 50});
  auto* img = buy->GetComponent<Image>();
  EXPECT_EQ(img->color, Color(1, 0, 0, 0.5f));
  EXPECT_EQ(img->picture, "rounded");
  EXPECT_FLOAT_EQ(img->fillAmount, 0.3f);
  EXPECT_EQ(img->fillMethod, Image::FillMethod::Radial360);
  EXPECT_EQ(img->fillOrigin, 2);
  EXPECT_FALSE(img->fillClockwise);
  EXPECT_FALSE(img->raycastTarget);
  EXPECT_FALSE(buy->GetComponent<Button>()->interactable);

  auto* text = l.world.FindPath("Canvas/Buy/Label")->GetComponent<Text>();
  EXPECT_EQ(text->text, "Buy");
  EXPECT_FLOAT_EQ(text->fontSize, 30);
  // The data gives three numbers here, and the fourth, alpha, comes out as 1.
  EXPECT_EQ(text->color, Color(0, 0, 0, 1));
  EXPECT_EQ(text->alignment, Text::Align::Right);
}

TEST(WidgetsTest, LevelDataFaultsNameTheField) {
  struct Case {
    const char* components;
    const char* where;
  };
  // Each case has a single fault: an unknown word, an origin out of range, one number too many, a
  // field the type does not have, and a camera name that no object bears. All are found during the
  // load, before any level is entered.
  const Case cases[] = {
      {R"({"Image": {"fillMethod": "diagonal"}})", "/objects/0/components/Image/fillMethod"},
      {R"({"Image": {"fillOrigin": 4}})", "/objects/0/components/Image/fillOrigin"},
      {R"({"Text": {"alignment": "justify"}})", "/objects/0/components/Text/alignment"},
      {R"({"Widget": {"sizeDelta": [1, 2, 3]}})", "/objects/0/components/Widget/sizeDelta"},
      {R"({"Button": {"onClick": "x"}})", "/objects/0/components/Button/onClick"},
      {R"({"Canvas": {"worldCamera": "Nowhere"}})", "/objects/0/components/Canvas/worldCamera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.components);
    // The case's components go on the first and sole object, which is why each path starts with
    // /objects/0.
    Loaded l(std::string(R"({"objects": [{"name": "W", "components": )") + c.components + "}]}");
    EXPECT_FALSE(l.ok);
    // Looks for the path anywhere in the message, so its wording may change as long as it names
    // the field.
    EXPECT_NE(l.error.find(c.where), std::string::npos) << l.error;
  }
}

}  // namespace
