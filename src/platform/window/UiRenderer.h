#pragma once
// Draws the widget tree: images (colour, fill, and the built-in pictures "circle", "rounded" and
// "arrow" drawn as distance fields, a plain rectangle otherwise), text labels, the floating
// joystick and the frame-time readout.
//
// Quads go into one vertex batch that is flushed when the texture changes (each label has its
// own) or the canvas does.
#include <map>
#include <string>
#include <vector>

#include "platform/window/GlCommon.h"
#include "platform/Math.h"
#include "platform/window/TextCache.h"

class Canvas;
class Button;
class Object;
struct InputState;
struct Rect;

class UiRenderer {
 public:
  UiRenderer() = default;
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  bool Init(std::string* error);

  // Where a canvas lands: canvas pixels to clip space, and how many framebuffer pixels one
  // canvas pixel covers (text is rendered at that size, so it stays sharp). A screen canvas
  // also snaps labels to whole pixels through `pixelOrigin` (the canvas origin in pixels).
  struct Space {
    Matrix4 toClip;
    float pixelsPerUnit = 1;
    bool snap = false;
    Vector2 pixelOrigin;
    float opacity = 1;  // multiplies every colour's alpha (a label in the level fading out)
  };
  // Draws the shown widgets of one canvas; `pressed` is drawn a little darker.
  void DrawCanvas(const Canvas& canvas, const Space& space, const Button* pressed);
  // The floating joystick where the thumb holds it.
  void DrawJoystick(const InputState& input, const Space& space, float radius);
  // A line of text with its top-left corner at this point (the frame-time readout).
  void DrawLabel(const std::string& text, const Space& space, Vector2 topLeft, float size, Color color);
  // Sends what is batched; call before changing GL state for something else.
  void Flush();
  // Once a frame, after drawing: frees text nobody showed for a while.
  void EndFrame() { text_.EndFrame(); }

  size_t CachedTexts() const { return text_.Size(); }

 private:
  enum Shape : int { kRect = 0, kCircle = 1, kRounded = 2, kArrow = 3, kText = 4 };
  struct Vertex {
    float x, y;        // canvas pixels
    float u, v;        // 0..1 across the quad
    float r, g, b, a;
    float w, h;        // quad size in canvas pixels, for the distance fields
    float shape, fill, amount, origin;
  };
  struct FillParams {
    int method = 0;  // Image::FillMethod
    float amount = 1;
    int origin = 0;
    bool clockwise = true;
  };
  void Begin(const Space& space);
  void Quad(const Rect& r, Color c, int shape, const FillParams& fill, GLuint texture, float degrees = 0);
  void DrawText(const Object& o, const Space& space);
  static int PictureShape(const std::string& picture);

  GLuint program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0;
  GLint uToClip_ = -1, uTexture_ = -1;
  std::vector<Vertex> batch_;
  GLuint batchTexture_ = 0;
  float opacity_ = 1;  // of the canvas being drawn
  TextCache text_;
  std::map<std::string, GLuint> icons_;  // painted at start-up, by picture name
};
