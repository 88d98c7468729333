#pragma once
// What the player's thumb (or a script, or the bot) says this frame. The runner fills it in
// before each frame; the game's joystick reads it.
#include <string>
#include <vector>

#include "platform/Math.h"

struct InputState {
  // The stick: direction and how far it is pushed (each axis -1..1), and whether a thumb holds
  // it. A held stick with zero deflection is a thumb resting on the joystick.
  Vector2 stick;
  bool held = false;
  // Steer towards this named object until the player is there (scripts and the bot).
  std::string gotoTarget;
  // Where the floating joystick was put down and where the thumb is now, in canvas pixels
  // (1080x1920 reference); only the window sets these.
  Vector2 pressPoint, thumbPoint;
  bool pointerDown = false;
};
