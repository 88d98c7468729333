#pragma once
// Interface widgets: a retained tree made of ordinary level objects.
//
// The object tree is the widget tree. A Canvas component marks the root of one; every object
// below it is laid out inside its parent's rectangle. Showing and hiding a widget is the object's
// active flag, so a hidden window hides everything in it. Drawing is the front end's business;
// this file only says where things are, what they show and what a click does.
//
// Coordinates: canvas pixels, origin at the BOTTOM-LEFT corner of the canvas, x to the right,
// y UP (the same way up as the level and as OpenGL). A screen canvas is 1080 x 1920 (portrait)
// whatever the window; the front end maps window pixels onto it (see ScreenToCanvas).
//
// The rectangle of an object is its Widget component. Text, Image and Button are separate
// components on the same object that use that rectangle (an Image and a Button together make
// an ordinary button; a Text child makes its label). An object without a Widget, including a
// plain grouping object, is laid out as a full stretch of its parent. The object's local scale
// (x and y) scales its rectangle and everything inside it about its pivot, which is what the
// interface tweens (pulses, punches) rely on; local position is not used, and of the local
// rotation only the turn about the screen's forward axis, which turns an image's picture.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CameraRig.h"
#include "platform/Level.h"
#include "platform/Math.h"
#include "platform/Object.h"

class World;

// An axis-aligned rectangle in canvas pixels.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 Min() const { return {x, y}; }
  Vector2 Max() const { return {x + width, y + height}; }
  Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  bool operator==(const Rect&) const = default;
};

constexpr Vector2 kCanvasReferenceSize{1080, 1920};

class Canvas : public ComponentOf<Canvas> {
 public:
  static constexpr const char* kTypeName = "Canvas";

  int sortingOrder = 0;    // higher draws above lower (and takes touches first)
  bool screenSpace = true;  // true: an overlay on the screen; false: a panel in the level
  Ref<Camera> worldCamera;  // the camera a world-space canvas is seen through
  // The canvas in canvas pixels. A world-space canvas uses one local unit of its object per
  // canvas pixel, centred on the object and lying in its local x-y plane (scale the object
  // down to make it small).
  Vector2 referenceSize = kCanvasReferenceSize;

  void Read(FieldReader& r) override;

  Rect RootRect() const { return {0, 0, referenceSize.x, referenceSize.y}; }
  // For a world-space canvas: canvas pixels (x, y, 0) to world space.
  Matrix4 CanvasToWorld() const;
};

class Widget : public ComponentOf<Widget> {
 public:
  static constexpr const char* kTypeName = "Widget";

  // Anchors as fractions (0..1) of the parent rectangle; equal anchors pin a point, differing
  // ones stretch with the parent.
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};      // fraction of the own rectangle that anchoredPosition places
  Vector2 anchoredPosition;       // pivot offset from the anchors' reference point, canvas pixels
  Vector2 sizeDelta{100, 100};    // size added to the anchors' span, canvas pixels

  void Read(FieldReader& r) override;

  // The drawn rectangle, local scales of the object and its ancestors applied.
  Rect ScreenRect() const;
  // Active in the hierarchy (so every ancestor up to the canvas is active), enabled, not being
  // destroyed, and its canvas (if any) enabled. A widget outside any canvas is never drawn but
  // still counts as shown, so game logic can be tested without building a canvas.
  bool Shown() const;
};

class Text : public ComponentOf<Text> {
 public:
  static constexpr const char* kTypeName = "Text";
  enum class Align { Left, Center, Right };

  std::string text;
  float fontSize = 40;  // canvas pixels
  Color color;
  Align alignment = Align::Center;  // horizontal; text is always centred vertically

  void Read(FieldReader& r) override;
  Rect ScreenRect() const;
  bool Shown() const;
  // Shows `n` and then `suffix` ("3/8"). A label set every frame to the same number keeps its
  // text: the digits are written out again only when the number or the suffix changes.
  void SetNumber(int n, std::string_view suffix = {});

 private:
  int shownNumber_ = 0;
  std::string shownSuffix_, shownText_;
  bool numbered_ = false;
};

class Image : public ComponentOf<Image> {
 public:
  static constexpr const char* kTypeName = "Image";
  enum class FillMethod { None, Horizontal, Vertical, Radial360 };

  Color color;
  // A named picture; until there are picture files the front end draws a plain coloured rect
  // for an empty or unknown name, and built-in shapes such as "circle" and "rounded".
  std::string picture;
  float fillAmount = 1;  // 0..1 of the picture drawn, when fillMethod is not None
  FillMethod fillMethod = FillMethod::None;
  // Where the fill starts. Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top.
  // Radial360: 0 bottom, 1 right, 2 top, 3 left.
  int fillOrigin = 0;
  bool fillClockwise = true;  // Radial360 only
  // Takes touches: a shown image above a button keeps the touch from reaching it (a popup's
  // backdrop, the black cover of a level start). Off for decoration that touches pass through.
  bool raycastTarget = true;

  void Read(FieldReader& r) override;
  Rect ScreenRect() const;
  bool Shown() const;
  // The fraction actually drawn: 1 without a fill method, else fillAmount clamped to 0..1.
  float ShownFill() const;
  // The part of the rectangle a Horizontal or Vertical fill covers (the whole one otherwise).
  Rect FilledRect() const;
};

class Button : public ComponentOf<Button> {
 public:
  static constexpr const char* kTypeName = "Button";

  bool interactable = true;
  // The calls the level data wires to a click ("onClick"); they come before the listeners
  // that code adds, and RemoveAllListeners leaves them be.
  std::vector<Binding> onClick;

  void Read(FieldReader& r) override;
  Rect ScreenRect() const;
  bool Shown() const;

  void AddListener(std::function<void()> listener);
  void RemoveAllListeners();
  size_t ListenerCount() const { return listeners_.size(); }
  // Calls the level data's calls, then the listeners in the order they were added, when the button is shown and
  // interactable. True when it was clicked (even with no listeners).
  bool Click();

 private:
  std::vector<std::function<void()>> listeners_;
};

namespace Widgets {

// One line of the widget tree, for the dump and for tests.
struct WidgetInfo {
  std::string name;
  std::string path;
  bool shown = false;
  std::optional<std::string> text;  // objects with a Text
  std::optional<float> fill;        // objects with an Image: its fillAmount
  bool button = false;
  bool interactable = false;  // button only
  Rect rect;
};

// The rectangle of an object within its canvas (see the top of this file).
Rect ScreenRectOf(const Object& o);
// The object is active in the hierarchy, not being destroyed, and its canvas (if any) enabled.
bool ObjectShown(const Object& o);
// The nearest canvas at or above the object.
Canvas* CanvasOf(const Object& o);

// Clicks the shown, interactable button whose object has this name. A name with '/' in it is
// matched against the end of the object's path ("UpgradeWindow/Speed/Buy"). With several
// candidates the top-most one on screen is clicked. False, and nothing happens, when there is no
// such button or it is hidden or not interactable.
bool ClickByName(World& world, const std::string& name);
// The button that a touch at this canvas point reaches on the screen canvases: the top-most
// shown Button or raycast-target Image under the point decides; a touch that lands on a button's
// child (its icon) belongs to the button. Null when that top-most thing is not part of a shown,
// interactable button. World-space canvases take no touches.
Button* HitTest(World& world, Vector2 canvasPoint);
// Every object that is a canvas, lies inside one, or carries a widget component, in tree order,
// hidden ones included.
std::vector<WidgetInfo> Collect(World& world);

// Active, enabled canvases in draw order: sortingOrder, then tree order (later draws on top).
std::vector<Canvas*> CanvasesInDrawOrder(World& world);
// The shown objects of one canvas in draw order: the canvas object, then depth-first with
// parents before children and earlier siblings before later ones. Hidden subtrees and canvases
// nested inside it (they draw on their own) are left out.
std::vector<Object*> DrawOrder(const Canvas& canvas);
// A point in window pixels (origin top-left, y down, as windows report them) to canvas pixels,
// with the canvas stretched over the whole window.
Vector2 ScreenToCanvas(Vector2 windowPixel, Vector2 windowSize, Vector2 canvasSize = kCanvasReferenceSize);

}  // namespace Widgets

void RegisterWidgetComponents();
