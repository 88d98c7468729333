#include "platform/ScreenInput.h"

#include <algorithm>

#include "platform/World.h"

Letterbox Letterbox::Fit(Vector2 windowSize, Vector2 canvasSize) {
  Letterbox b;
  b.window = windowSize;
  b.canvas = canvasSize;
  if (windowSize.x <= 0 || windowSize.y <= 0 || canvasSize.x <= 0 || canvasSize.y <= 0) {
    b.scale = 0;
    return b;
  }
  b.scale = std::min(windowSize.x / canvasSize.x, windowSize.y / canvasSize.y);
  b.origin = {(windowSize.x - canvasSize.x * b.scale) * 0.5f, (windowSize.y - canvasSize.y * b.scale) * 0.5f};
  return b;
}

Letterbox Letterbox::Expand(Vector2 windowSize, Vector2 canvasSize) {
  Letterbox b = Fit(windowSize, canvasSize);
  if (b.scale <= 0) return b;
  b.canvas = {windowSize.x / b.scale, windowSize.y / b.scale};
  b.origin = {};
  return b;
}

Vector2 Letterbox::WindowToCanvas(Vector2 px) const {
  if (scale <= 0) return {};
  return {(px.x - origin.x) / scale, (window.y - px.y - origin.y) / scale};
}

Vector2 Letterbox::CanvasToWindow(Vector2 p) const { return {origin.x + p.x * scale, origin.y + p.y * scale}; }

// ---- pointers ----------------------------------------------------------------------------------

void ScreenInput::PointerDown(World& world, InputState& input, int64_t pointer, Vector2 p) {
  // A pointer that is already down lost its release somewhere (the window system can swallow
  // one when focus moves): let the old press go first, without a click.
  std::erase_if(presses_, [&](const Press& x) { return x.pointer == pointer; });
  if (joystickPointer_ == pointer) Release(input);

  if (Button* b = Widgets::HitTest(world, p)) {
    Press press;
    press.pointer = pointer;
    press.button.Set(b);
    presses_.push_back(press);
    return;
  }
  // One thumb steers; more fingers on the open screen change nothing.
  if (joystickPointer_) return;
  joystickPointer_ = pointer;
  owner_ = Owner::Pointer;
  input.pointerDown = true;
  input.pressPoint = p;
  input.thumbPoint = p;
  input.stick = {};
  input.held = true;
}

void ScreenInput::PointerMove(InputState& input, int64_t pointer, Vector2 p) {
  if (joystickPointer_ != pointer) return;
  input.thumbPoint = p;
  Vector2 d = (p - input.pressPoint) * (1.0f / kStickRadius);
  float len = d.Length();
  if (len > 1) d = d * (1.0f / len);
  input.stick = d;
  input.held = true;
}

void ScreenInput::PointerUp(World& world, InputState& input, int64_t pointer, Vector2 p) {
  auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& x) { return x.pointer == pointer; });
  if (it != presses_.end()) {
    Button* pressed = it->button.Get();
    presses_.erase(it);
    // A click is a press and a release on the same button: sliding off it cancels.
    if (pressed && Widgets::HitTest(world, p) == pressed) pressed->Click();
  }
  if (joystickPointer_ == pointer) {
    input.thumbPoint = p;
    Release(input);
  }
}

void ScreenInput::Keys(InputState& input, Vector2 direction) {
  if (joystickPointer_) return;
  float len = direction.Length();
  if (len > 0) {
    input.stick = direction * (1.0f / len);
    input.held = true;
    owner_ = Owner::Keys;
  } else if (owner_ == Owner::Keys) {
    input.stick = {};
    input.held = false;
    owner_ = Owner::None;
  }
}

void ScreenInput::Cancel(InputState& input) {
  presses_.clear();
  if (joystickPointer_) Release(input);
}

Button* ScreenInput::PressedButton() const {
  for (const Press& p : presses_)
    if (Button* b = p.button.Get()) return b;
  return nullptr;
}

void ScreenInput::Release(InputState& input) {
  joystickPointer_.reset();
  owner_ = Owner::None;
  input.stick = {};
  input.held = false;
  input.pointerDown = false;
}
