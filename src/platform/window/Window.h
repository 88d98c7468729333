#pragma once
// The windowed front end: an SDL2 window with an OpenGL 3.3 core renderer that draws the
// level from its active camera and the widget tree on top, and turns mouse, touch and keys into
// the joystick's input.
#include <memory>
#include <string>

class World;
struct InputState;

class Window {
 public:
  virtual ~Window() = default;
  // Opens a window of this size (portrait by default). Null with a message when no display or
  // no OpenGL 3.3 context can be had.
  static std::unique_ptr<Window> Open(int width, int height, std::string* error);
  // Reads the events of this frame into `input` (and clicks widgets); false once the player
  // closes the window or presses Escape.
  virtual bool Pump(World& world, InputState& input) = 0;
  // Draws the frame and presents it (vsync caps the frame rate).
  virtual void Draw(World& world) = 0;
  // Frames are drawn straight into the window, which keeps nothing once shown; a run that will
  // want a screenshot asks for every frame to be kept (drawn offscreen, then copied over).
  virtual void KeepFrames(bool keep) = 0;
  // Writes the last drawn frame as PNG (frames must be kept).
  virtual bool SaveScreenshot(const std::string& file, std::string* error) = 0;
  // Seconds since the previous call, from the window's clock.
  virtual float FrameSeconds() = 0;
};
