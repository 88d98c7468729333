#pragma once
// What the window does with pointers and keys, kept apart from SDL so that it can be tested
// headless: where the canvas sits in the window, button presses, and the floating joystick.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Input.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/Widgets.h"

class World;

// The canvas scaled uniformly to fit inside the window and centred, with bars on the two sides
// that are too long. Drawing and touches both go through this, so a button is hit where it is
// drawn whatever the window's shape.
struct Letterbox {
  Vector2 window;  // window size in pixels
  Vector2 canvas;  // canvas size in canvas pixels
  float scale = 1;  // window pixels per canvas pixel
  Vector2 origin;   // the canvas's bottom-left corner in window pixels, from the bottom-left

  static Letterbox Fit(Vector2 windowSize, Vector2 canvasSize = kCanvasReferenceSize);
  // The canvas at the scale Fit picks, grown along the other axis to fill the whole window:
  // no bars, and `canvas` is the size to lay the canvas out at.
  static Letterbox Expand(Vector2 windowSize, Vector2 canvasSize = kCanvasReferenceSize);
  // A window pixel as windows report it (origin top-left, y down) to canvas pixels (origin
  // bottom-left, y up). Points on the bars fall outside 0..canvas size.
  Vector2 WindowToCanvas(Vector2 windowPixel) const;
  // A canvas point to window pixels from the bottom-left (as OpenGL counts them).
  Vector2 CanvasToWindow(Vector2 canvasPoint) const;
};

class ScreenInput {
 public:
  // How far the thumb moves from where it went down for a full push of the stick.
  static constexpr float kStickRadius = 150;  // canvas pixels
  // The mouse, among finger ids.
  static constexpr int64_t kMouse = -1;

  // A pointer went down at a canvas point. On a button it presses that button; anywhere else
  // the first such pointer puts the joystick down there.
  void PointerDown(World& world, InputState& input, int64_t pointer, Vector2 canvasPoint);
  void PointerMove(InputState& input, int64_t pointer, Vector2 canvasPoint);
  // A press ends: the button it went down on is clicked if the pointer is still over it; the
  // joystick lets go.
  void PointerUp(World& world, InputState& input, int64_t pointer, Vector2 canvasPoint);
  // The direction keys held this frame (each axis -1, 0 or 1), once a frame after the events.
  // They steer only while no thumb holds the joystick.
  void Keys(InputState& input, Vector2 direction);
  // Every pointer lets go without a click (the window lost focus).
  void Cancel(InputState& input);

  // The button under a pointer that is down, if any (drawn pressed).
  Button* PressedButton() const;
  // A thumb holds the floating joystick.
  bool JoystickHeld() const { return joystickPointer_.has_value(); }

 private:
  struct Press {
    int64_t pointer = 0;
    Ref<Button> button;
  };
  void Release(InputState& input);

  std::vector<Press> presses_;
  std::optional<int64_t> joystickPointer_;
  // Who last wrote the stick. Input that nobody here gave (a script line) is left alone.
  enum class Owner { None, Pointer, Keys } owner_ = Owner::None;
};
