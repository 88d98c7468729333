/*
 * Rectangles are worked out on request by recursing from an object up to its canvas; none is
 * cached, so a changed anchor, scale or parent shows in the next query. Draw order is a
 * depth-first walk of each canvas, and hit testing reads that same order backwards, so whatever is
 * drawn last is touched first. HitTest only finds the button, while ClickByName also clicks it,
 * and Button::Click checks again that the button may be clicked before running its calls.
 */
#include "platform/Widgets.h"

#include <algorithm>
#include <unordered_map>

#include "platform/World.h"

// ---- layout ------------------------------------------------------------------------------------

namespace {

// Where an object's own rectangle sits: a point p of its local space (pivot at the origin,
// unscaled canvas pixels) lands on the canvas at offset + scale * p.
struct Frame {
  Vector2 offset;
  Vector2 scale{1, 1};
  Vector2 min;   // own rectangle in local space
  Vector2 size;
};

Vector2 Mul(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }

// Recurses towards the root and stops at the nearest canvas, so a nested canvas starts fresh
// coordinates and a canvas object's own scale is not applied. A root object without a canvas
// counts as a full reference-size rectangle, and its Widget, if it has one, is not read.
Frame LayoutOf(const Object& o) {
  if (const Canvas* c = o.GetComponent<Canvas>()) return {{0, 0}, {1, 1}, {0, 0}, c->referenceSize};
  if (!o.Parent()) return {{0, 0}, {1, 1}, {0, 0}, kCanvasReferenceSize};

  Frame parent = LayoutOf(*o.Parent());
  // A plain object stretches over its parent.
  Vector2 anchorMin{0, 0}, anchorMax{1, 1}, pivot{0.5f, 0.5f}, position, sizeDelta;
  if (const Widget* w = o.GetComponent<Widget>()) {
    anchorMin = w->anchorMin;
    anchorMax = w->anchorMax;
    pivot = w->pivot;
    position = w->anchoredPosition;
    sizeDelta = w->sizeDelta;
  }
  // With a parent 1080 wide starting at 0, both x anchors at 0.5 give lo = hi = 540 and a span of
  // 0, so the width is sizeDelta alone. Anchors 0 and 1 give a span of 1080, and a sizeDelta of
  // -40 then makes the width 1040.
  Vector2 lo = parent.min + Mul(anchorMin, parent.size);
  Vector2 hi = parent.min + Mul(anchorMax, parent.size);
  Vector2 span = hi - lo;
  Vector2 size = span + sizeDelta;
  Vector2 pivotInParent = lo + Mul(span, pivot) + position;

  Frame f;
  // The pivot's place is scaled by the parent only; the object's own scale enters in the next
  // line, so it grows about its pivot without moving it.
  f.offset = parent.offset + Mul(parent.scale, pivotInParent);
  f.scale = Mul(parent.scale, {o.LocalScale().x, o.LocalScale().y});
  f.size = size;
  // Local space has the pivot at its origin, so a 100 x 40 rectangle with a centred pivot starts
  // at (-50, -20).
  f.min = Mul(size, pivot) * -1.0f;
  return f;
}

Rect ToRect(const Frame& f) {
  Vector2 a = f.offset + Mul(f.scale, f.min);
  Vector2 b = f.offset + Mul(f.scale, f.min + f.size);
  // A negative scale mirrors the rectangle and swaps its corners; sorting them keeps width and
  // height from going negative, which Contains relies on.
  float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  float y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool PartShown(const Component& c) { return c.Enabled() && Widgets::ObjectShown(c.GetObject()); }

// A name with a slash must match whole path segments: "Speed/Buy" matches "Shop/Speed/Buy" but not
// "Shop/HiSpeed/Buy", because the character before the match has to be a slash.
bool PathMatches(const Object& o, const std::string& name) {
  if (name.find('/') == std::string::npos) return o.name == name;
  std::string path = o.Path();
  if (path == name) return true;
  return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
         path[path.size() - name.size() - 1] == '/';
}

}  // namespace

Rect Widgets::ScreenRectOf(const Object& o) { return ToRect(LayoutOf(o)); }

Canvas* Widgets::CanvasOf(const Object& o) { return o.GetComponentInParent<Canvas>(); }

// Only the nearest canvas is asked whether it is enabled, so disabling an outer canvas does not
// hide what belongs to a canvas nested in it.
bool Widgets::ObjectShown(const Object& o) {
  if (!o.ActiveInHierarchy() || o.IsDestroying()) return false;
  Canvas* c = CanvasOf(o);
  return !c || c->Enabled();
}

// ---- components --------------------------------------------------------------------------------

void Canvas::Read(FieldReader& r) {
  r.Get("sortingOrder", sortingOrder);
  r.Get("screenSpace", screenSpace);
  r.Get("worldCamera", worldCamera);
  r.Get("referenceSize", referenceSize);
}

// The centring matrix applies first. For a 1080 x 1920 canvas, pixel (540, 960) lands on the
// object's origin and the left edge, x = 0, lands at local x = +540.
Matrix4 Canvas::CanvasToWorld() const {
  // A panel in the level is read from the side its forward axis points to (labels turned to
  // face the camera point their forward at it), so canvas x runs along the object's -x.
  Matrix4 centre = Matrix4::TRS({referenceSize.x * 0.5f, -referenceSize.y * 0.5f, 0}, Quaternion{}, {-1, 1, 1});
  return GetObject().LocalToWorld() * centre;
}

void Widget::Read(FieldReader& r) {
  r.Get("anchorMin", anchorMin);
  r.Get("anchorMax", anchorMax);
  r.Get("pivot", pivot);
  r.Get("anchoredPosition", anchoredPosition);
  r.Get("sizeDelta", sizeDelta);
}

Rect Widget::ScreenRect() const { return Widgets::ScreenRectOf(GetObject()); }
bool Widget::Shown() const { return PartShown(*this); }

void Text::Read(FieldReader& r) {
  r.Get("text", text);
  r.Get("fontSize", fontSize);
  r.Get("color", color);
  r.GetEnum("alignment", alignment, {"left", "center", "right"});
}

Rect Text::ScreenRect() const { return Widgets::ScreenRectOf(GetObject()); }
bool Text::Shown() const { return PartShown(*this); }

void Image::Read(FieldReader& r) {
  r.Get("color", color);
  r.Get("picture", picture);
  r.Get("fillAmount", fillAmount);
  r.GetEnum("fillMethod", fillMethod, {"none", "horizontal", "vertical", "radial360"});
  r.Get("fillOrigin", fillOrigin);
  r.Get("fillClockwise", fillClockwise);
  r.Get("raycastTarget", raycastTarget);
  if (fillOrigin < 0 || fillOrigin > 3) r.Fail("fillOrigin", "expected 0 to 3");
}

Rect Image::ScreenRect() const { return Widgets::ScreenRectOf(GetObject()); }
bool Image::Shown() const { return PartShown(*this); }

float Image::ShownFill() const { return fillMethod == FillMethod::None ? 1.0f : Clamp01(fillAmount); }

// A fill from the far side moves the start before shrinking the size, so the far edge stays put: x
// 100, width 200 and fill 0.25 from the right give x 250, width 50, still ending at 300. Radial
// fills keep the whole rectangle.
Rect Image::FilledRect() const {
  Rect r = ScreenRect();
  float f = ShownFill();
  switch (fillMethod) {
    case FillMethod::Horizontal:
      if (fillOrigin == 1) r.x += r.width * (1 - f);
      r.width *= f;
      break;
    case FillMethod::Vertical:
      if (fillOrigin == 1) r.y += r.height * (1 - f);
      r.height *= f;
      break;
    default: break;
  }
  return r;
}

void Text::SetNumber(int n, std::string_view suffix) {
  // The numbered_ flag makes the first call build the text even for 0 without a suffix, which
  // equals the initial field values.
  if (!numbered_ || n != shownNumber_ || suffix != shownSuffix_) {
    shownNumber_ = n;
    shownSuffix_ = suffix;
    shownText_ = std::to_string(n);
    shownText_ += suffix;
    numbered_ = true;
  }
  // The text field is public and may have been overwritten since the last call, so it is compared
  // with the cached text each time.
  if (text != shownText_) text = shownText_;
}

void Button::Read(FieldReader& r) {
  r.Get("interactable", interactable);
  r.Get("onClick", onClick);
}

Rect Button::ScreenRect() const { return Widgets::ScreenRectOf(GetObject()); }
bool Button::Shown() const { return PartShown(*this); }

void Button::AddListener(std::function<void()> listener) {
  // Empty functions are dropped here because calling one in Click would throw.
  if (listener) listeners_.push_back(std::move(listener));
}

void Button::RemoveAllListeners() { listeners_.clear(); }

bool Button::Click() {
  if (!interactable || !Shown()) return false;
  // A listener may rewire the button (or hide it); this click still reaches everyone who was
  // listening when it happened.
  std::vector<Binding> calls = onClick;
  // Copied before the first call runs: adding or clearing listeners during the loop would
  // invalidate its iterators. The loops below touch only these local copies.
  std::vector<std::function<void()>> now = listeners_;
  for (auto& b : calls) b.Invoke();
  for (auto& l : now) l();
  return true;
}

// ---- the tree ----------------------------------------------------------------------------------

std::vector<Canvas*> Widgets::CanvasesInDrawOrder(World& world) {
  std::vector<Canvas*> out;
  for (Canvas* c : world.FindComponents<Canvas>())
    if (c->IsActiveAndEnabled() && !c->GetObject().IsDestroying()) out.push_back(c);
  // The sort must be stable so that canvases with equal sortingOrder keep the order in which the
  // World listed them.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

namespace {
// The starting object is added untested, so the caller must have checked it. Children need only
// their own active flag tested, because the walk never enters an inactive parent.
void AppendShown(Object* o, std::vector<Object*>& out) {
  out.push_back(o);
  for (Object* ch : o->Children()) {
    if (!ch->ActiveSelf() || ch->IsDestroying() || ch->GetComponent<Canvas>()) continue;
    AppendShown(ch, out);
  }
}
}  // namespace

std::vector<Object*> Widgets::DrawOrder(const Canvas& canvas) {
  std::vector<Object*> out;
  if (!canvas.IsActiveAndEnabled() || canvas.GetObject().IsDestroying()) return out;
  AppendShown(&canvas.GetObject(), out);
  return out;
}

Button* Widgets::HitTest(World& world, Vector2 p) {
  std::vector<Canvas*> canvases = CanvasesInDrawOrder(world);
  for (auto c = canvases.rbegin(); c != canvases.rend(); ++c) {
    if (!(*c)->screenSpace) continue;
    std::vector<Object*> objs = DrawOrder(**c);
    for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
      Object* o = *it;
      const Image* img = o->GetComponent<Image>();
      const Button* btn = o->GetComponent<Button>();
      // Shown includes the component's enabled flag, so a disabled Button or Image does not catch
      // the touch, while a shown Button that is not interactable does.
      bool catches = (img && img->raycastTarget && img->Shown()) || (btn && btn->Shown());
      if (!catches || !ScreenRectOf(*o).Contains(p)) continue;
      // The touch is taken here; it belongs to the nearest enabled button at or above.
      for (Object* x = o; x; x = x->Parent()) {
        Button* b = x->GetComponent<Button>();
        // The nearest enabled button settles the matter: if it is not interactable the touch is
        // lost, not passed to a button further up. Disabled buttons are skipped.
        if (b && b->Enabled()) return b->interactable && b->Shown() ? b : nullptr;
        // Tested after the button lookup, so a Button on the canvas object itself still counts,
        // but the walk never leaves this canvas.
        if (x == &(*c)->GetObject()) break;
      }
      return nullptr;
    }
  }
  return nullptr;
}

bool Widgets::ClickByName(World& world, const std::string& name) {
  if (name.empty()) return false;
  std::vector<Button*> candidates;
  world.ForEachObject([&](Object* o) {
    if (!PathMatches(*o, name)) return;
    if (Button* b = o->GetComponent<Button>())
      if (b->interactable && b->Shown()) candidates.push_back(b);
  });
  if (candidates.empty()) return false;
  if (candidates.size() > 1) {
    // The one a player would see on top: screen canvases above level panels, above buttons
    // outside any canvas, each in draw order.
    std::unordered_map<const Object*, size_t> rank;
    // Ranks start at 1, leaving 0 for buttons that are in no canvas's draw order.
    size_t next = 1;
    std::vector<Canvas*> canvases = CanvasesInDrawOrder(world);
    // Level panels move to the front and so get lower ranks: a panel with sortingOrder 5 still
    // ranks below a screen canvas with 0. Stability keeps the sorted order within both groups.
    std::stable_partition(canvases.begin(), canvases.end(), [](Canvas* c) { return !c->screenSpace; });
    for (Canvas* c : canvases)
      for (Object* o : DrawOrder(*c)) rank[o] = next++;
    auto rankOf = [&](Button* b) {
      auto it = rank.find(&b->GetObject());
      return it == rank.end() ? 0 : it->second;
    };
    Button* top = candidates.front();
    // On equal rank the later candidate wins, so of two buttons outside any canvas the one visited
    // last is clicked.
    for (Button* b : candidates)
      if (rankOf(b) >= rankOf(top)) top = b;
    candidates = {top};
  }
  return candidates.front()->Click();
}

std::vector<Widgets::WidgetInfo> Widgets::Collect(World& world) {
  std::vector<WidgetInfo> out;
  world.ForEachObject([&](Object* o) {
    if (o->IsDestroying()) return;
    const Text* text = o->GetComponent<Text>();
    const Image* image = o->GetComponent<Image>();
    const Button* button = o->GetComponent<Button>();
    bool part = text || image || button || o->GetComponent<Widget>();
    if (!part && !CanvasOf(*o)) return;
    WidgetInfo w;
    w.name = o->name;
    w.path = o->Path();
    w.shown = ObjectShown(*o);
    if (text) w.text = text->text;
    // This is the raw field, neither clamped nor adjusted for the fill method as ShownFill would
    // do.
    if (image) w.fill = image->fillAmount;
    w.button = button != nullptr;
    w.interactable = button && button->interactable;
    w.rect = ScreenRectOf(*o);
    out.push_back(std::move(w));
  });
  return out;
}

// Scales each axis separately and flips y: in a 540 x 960 window, pixel (270, 240) becomes canvas
// point (540, 1440). A window without area, such as one of zero size, returns early to avoid
// dividing by zero.
Vector2 Widgets::ScreenToCanvas(Vector2 px, Vector2 windowSize, Vector2 canvasSize) {
  if (windowSize.x <= 0 || windowSize.y <= 0) return {};
  return {px.x / windowSize.x * canvasSize.x, (1 - px.y / windowSize.y) * canvasSize.y};
}

void RegisterWidgetComponents() {
  ComponentRegistry::Register<Canvas>();
  ComponentRegistry::Register<Widget>();
  ComponentRegistry::Register<Text>();
  ComponentRegistry::Register<Image>();
  ComponentRegistry::Register<Button>();
}
