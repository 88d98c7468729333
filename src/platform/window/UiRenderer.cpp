/*
 * Draws the flat interface as textured, tinted quads: canvases with their images and texts, the
 * touch joystick and single labels. Each public draw call runs Begin to set the matrix and blend
 * state, queues vertices through Quad, and ends with Flush. Quad flushes by itself when the
 * texture changes, so quads reach the screen in the order they were queued, later ones on top. The
 * fragment shader cuts circles, rounded boxes, arrows and partial fills out of the quad, so those
 * need no texture. Init must succeed before anything is drawn.
 */
#include "platform/window/UiRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/window/Icons.h"
#include "platform/Input.h"
#include "platform/Widgets.h"

namespace {

// aParams holds the shape code, the fill method, the fill amount and the origin bits. It is passed
// on flat because the first, second and last are whole numbers the fragment shader rounds back to
// integers. aSize is the quad's size before turning, which with aUv lets that shader measure
// distances in canvas units.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aSize;
layout(location = 4) in vec4 aParams;
uniform mat4 uToClip;
out vec2 vUv;
out vec4 vColor;
out vec2 vSize;
flat out vec4 vParams;
void main() {
  vUv = aUv;
  vColor = aColor;
  vSize = aSize;
  vParams = aParams;
  gl_Position = uToClip * vec4(aPosition, 0.0, 1.0);
}
)";

// Distances are in canvas pixels; fwidth turns them into screen pixels, so every edge gets one
// pixel of smoothing at any scale.
const char* kFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec2 vSize;
flat in vec4 vParams;
uniform sampler2D uTexture;
out vec4 oColor;

const float kTau = 6.28318530718;

float Cover(float d) {
  float w = max(fwidth(d), 1e-4);
  return clamp(0.5 - d / w, 0.0, 1.0);
}

float Box(vec2 p, vec2 halfSize, float radius) {
  vec2 q = abs(p) - (halfSize - vec2(radius));
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

// Distance from p to the line through a and b, positive on the side of `inside`.
float Side(vec2 p, vec2 a, vec2 b, vec2 inside) {
  vec2 n = normalize(vec2(a.y - b.y, b.x - a.x));
  if (dot(inside - a, n) < 0.0) n = -n;
  return dot(p - a, n);
}

bool Filled(vec2 uv, int method, float amount, int origin, bool clockwise) {
  if (method == 1) return origin == 1 ? uv.x >= 1.0 - amount : uv.x <= amount;
  if (method == 2) return origin == 1 ? uv.y >= 1.0 - amount : uv.y <= amount;
  if (method == 3) {
    if (amount >= 1.0) return true;
    vec2 v = uv - 0.5;
    vec2 s = origin == 0 ? vec2(0.0, -1.0) : origin == 1 ? vec2(1.0, 0.0) : origin == 2 ? vec2(0.0, 1.0) : vec2(-1.0, 0.0);
    float ccw = atan(s.x * v.y - s.y * v.x, dot(s, v));
    float a = clockwise ? -ccw : ccw;
    if (a < 0.0) a += kTau;
    return a <= amount * kTau;
  }
  return true;
}

void main() {
  int shape = int(vParams.x + 0.5);
  int method = int(vParams.y + 0.5);
  int originBits = int(vParams.w + 0.5);
  if (!Filled(vUv, method, vParams.z, originBits & 3, (originBits & 4) != 0)) discard;
  vec2 halfSize = 0.5 * vSize;
  vec2 p = (vUv - 0.5) * vSize;
  float alpha = 1.0;
  vec3 rgb = vColor.rgb;
  if (shape == 1) {
    float r = min(halfSize.x, halfSize.y);
    alpha = Cover((length(p / max(halfSize, vec2(1e-4))) - 1.0) * r);
  } else if (shape == 2) {
    float r = min(min(halfSize.x, halfSize.y), min(min(vSize.x, vSize.y) * 0.22, 40.0));
    alpha = Cover(Box(p, halfSize, r));
  } else if (shape == 3) {
    // Points up: a head over the top 55 percent, a shaft below it.
    vec2 q = vUv * vSize;
    float w = vSize.x, h = vSize.y;
    vec2 a = vec2(0.0, 0.45 * h), b = vec2(w, 0.45 * h), c = vec2(0.5 * w, h);
    vec2 mid = (a + b + c) / 3.0;
    float head = -min(min(Side(q, a, b, mid), Side(q, b, c, mid)), Side(q, c, a, mid));
    vec2 s = abs(q - vec2(0.5 * w, 0.25 * h)) - vec2(0.17 * w, 0.25 * h);
    float shaft = length(max(s, 0.0)) + min(max(s.x, s.y), 0.0);
    alpha = Cover(min(head, shaft));
  } else if (shape == 4) {
    vec4 t = texture(uTexture, vec2(vUv.x, 1.0 - vUv.y));
    alpha = t.a;
    rgb *= t.rgb;
  }
  oColor = vec4(rgb, vColor.a * alpha);
  if (oColor.a <= 0.0) discard;
}
)";

}  // namespace

// Needs the GL context current, also for text_, which frees its own textures after this body. The
// checks cover an Init that stopped halfway.
UiRenderer::~UiRenderer() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (white_) glDeleteTextures(1, &white_);
  for (auto& [name, id] : icons_) glDeleteTextures(1, &id);
  if (program_) glDeleteProgram(program_);
}

// The font is opened first, so a missing one fails before any GL object exists. On failure the
// caller gets false, with the reason from whichever step failed.
bool UiRenderer::Init(std::string* error) {
  if (!text_.Open(error)) return false;
  program_ = Gl::Program("interface", kVertexShader, kFragmentShader, error);
  if (!program_) return false;
  uToClip_ = glGetUniformLocation(program_, "uToClip");
  uTexture_ = glGetUniformLocation(program_, "uTexture");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // With vbo_ bound, GL reads the pointer argument as a byte offset into the buffer. The indices
  // here must match the layout locations in the vertex shader, and the vertex array remembers both
  // the buffer and the layout for Flush.
  auto attrib = [](GLuint index, GLint count, size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, count, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offset));
  };
  attrib(0, 2, offsetof(Vertex, x));
  attrib(1, 2, offsetof(Vertex, u));
  attrib(2, 4, offsetof(Vertex, r));
  attrib(3, 2, offsetof(Vertex, w));
  attrib(4, 4, offsetof(Vertex, shape));
  glBindVertexArray(0);

  // Stands in for quads without a texture, so the sampler has a complete texture bound. GL's
  // default minifying filter expects mipmaps, which this one does not have, hence the plain
  // filters below.
  const unsigned char white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  for (const std::string& name : Icons::Names()) {
    Icons::Picture p = Icons::Paint(name);
    // A name without a picture gets no entry in icons_, so DrawCanvas falls back to a plain shape
    // for it.
    if (p.size == 0) continue;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.size, p.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The mipmap filter below needs the full chain; it keeps an icon smooth when drawn much
    // smaller than it was painted.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    icons_[name] = id;
  }
  return true;
}

// Starts a run of quads in one space. Opacity returns to 1 so that a faded canvas does not fade
// the joystick or label drawn after it; DrawCanvas sets its own value afterwards.
void UiRenderer::Begin(const Space& space) {
  opacity_ = 1;
  // Queued vertices belong to the earlier matrix, so they must go out before uToClip changes.
  Flush();
  glUseProgram(program_);
  glUniformMatrix4fv(uToClip_, 1, GL_FALSE, space.toClip.m);
  glUniform1i(uTexture_, 0);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up in the framebuffer: 0.5 over 0.5 gives
  // 0.75, where the colour factors would leave 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
}

// Sends the queue as one draw call and empties it. It relies on the program and blend state from
// Begin, and does nothing when the queue is empty.
void UiRenderer::Flush() {
  if (batch_.empty()) return;
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.size() * sizeof(Vertex)), batch_.data(),
               GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, batchTexture_ ? batchTexture_ : white_);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch_.size()));
  glBindVertexArray(0);
  batch_.clear();
}

// Queues one rectangle as two triangles, six vertices in all. Opacity and fill are written into
// the vertices, so they may differ from quad to quad without a flush; only a new texture forces
// one.
void UiRenderer::Quad(const Rect& r, Color c, int shape, const FillParams& fill, GLuint texture, float degrees) {
  if (texture != batchTexture_) {
    // The waiting quads still need the old texture, so they are drawn before batchTexture_ moves
    // on.
    Flush();
    batchTexture_ = texture;
  }
  // The origin takes the low two bits and clockwise adds 4: origin 2 clockwise is sent as 6, which
  // the shader splits into 6 & 3 = 2 and a set bit 4. This holds for origins 0 to 3.
  float params[4] = {static_cast<float>(shape), static_cast<float>(fill.method), fill.amount,
                     static_cast<float>(fill.origin + (fill.clockwise ? 4 : 0))};
  float cs = 1, sn = 0;
  if (degrees != 0) {
    cs = std::cos(degrees * kPi / 180);
    sn = std::sin(degrees * kPi / 180);
  }
  Vector2 mid = r.Center();
  auto v = [&](float x, float y, float u, float t) {
    // Turned about the middle of the rectangle, counter-clockwise on the screen.
    float dx = x - mid.x, dy = y - mid.y;
    // At 90 degrees an offset of (1, 0) becomes (0, 1). The offsets were taken beforehand, so the
    // new x does not disturb y.
    x = mid.x + dx * cs - dy * sn;
    y = mid.y + dx * sn + dy * cs;
    batch_.push_back(
        {x, y, u, t, c.r, c.g, c.b, c.a * opacity_, r.width, r.height, params[0], params[1], params[2], params[3]});
  };
  float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  // The v coordinate is 0 at the bottom edge, while picture rows start at the top; the shader
  // turns it over when it samples.
  v(x0, y0, 0, 0);
  v(x1, y0, 1, 0);
  v(x1, y1, 1, 1);
  v(x0, y0, 0, 0);
  v(x1, y1, 1, 1);
  v(x0, y1, 0, 1);
}

int UiRenderer::PictureShape(const std::string& picture) {
  if (picture == "circle") return kCircle;
  if (picture == "rounded") return kRounded;
  if (picture == "arrow") return kArrow;
  return kRect;  // no picture files yet: a named picture shows as its coloured rectangle
}

// Walks the widgets in draw order, queueing each one's image before its text so the text lies on
// top. Images that are disabled, fully transparent or without area are passed over.
void UiRenderer::DrawCanvas(const Canvas& canvas, const Space& space, const Button* pressed) {
  Begin(space);
  // Must follow Begin, which resets opacity to 1.
  opacity_ = space.opacity;
  for (Object* o : Widgets::DrawOrder(canvas)) {
    const Image* image = o->GetComponent<Image>();
    if (image && image->Enabled() && image->color.a > 0) {
      Rect r = Widgets::ScreenRectOf(*o);
      FillParams fill;
      fill.method = static_cast<int>(image->fillMethod);
      fill.amount = image->ShownFill();
      fill.origin = image->fillOrigin;
      fill.clockwise = image->fillClockwise;
      // The amount counts only when there is a fill method; an unfilled image is drawn whole even
      // at amount 0.
      bool empty = fill.method != static_cast<int>(Image::FillMethod::None) && fill.amount <= 0;
      if (r.width > 0 && r.height > 0 && !empty) {
        Color c = image->color;
        // A held button dims like a key pressed down, so the player sees the touch landed.
        bool held = pressed && pressed->object() == o;
        // A widget's turn about the screen's forward axis turns its picture (a pointer).
        const Quaternion& q = o->LocalRotation();
        // Skips the angle conversion for the usual widget without rotation.
        float turn = q.x == 0 && q.y == 0 && q.z == 0 ? 0 : q.EulerAngles().z;
        auto icon = image->picture.empty() ? icons_.end() : icons_.find(image->picture);
        if (icon != icons_.end()) {
          // An icon keeps its own colours and shape; the image's colour only fades it.
          float k = held ? 0.78f : 1.0f, side = std::min(r.width, r.height);
          // The icon is kept square and centred: in a box of 100 by 60 the side is 60 and it
          // starts 20 in from the left.
          Quad({r.x + (r.width - side) * 0.5f, r.y + (r.height - side) * 0.5f, side, side}, {k, k, k, c.a}, kText,
               fill, icon->second, turn);
        } else {
          if (held) c = {c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a};
          Quad(r, c, PictureShape(image->picture), fill, 0, turn);
        }
      }
    }
    const Text* text = o->GetComponent<Text>();
    if (text && text->Enabled() && !text->text.empty() && text->color.a > 0) DrawText(*o, space);
  }
  Flush();
}

// Renders at font size times pixels per unit and applies the widget's scale only to the quad, so a
// scale tween does not change the pixel size asked of the cache.
void UiRenderer::DrawText(const Object& o, const Space& space) {
  const Text& t = *o.GetComponent<Text>();
  Rect r = Widgets::ScreenRectOf(o);
  // The label grows and shrinks with the widget's scale (pulses, punches) without being
  // rendered again at every step of the tween.
  float sx = 1, sy = 1;
  const Canvas* canvas = Widgets::CanvasOf(o);
  // Multiplies the scales from the widget up to the canvas, leaving the canvas's own out; without
  // a canvas it goes up to the root. The absolute value keeps a mirrored widget's text readable.
  for (const Object* p = &o; p && (!canvas || p != &canvas->GetObject()); p = p->Parent()) {
    sx *= std::fabs(p->LocalScale().x);
    sy *= std::fabs(p->LocalScale().y);
  }
  // Also keeps the divisions by sx below away from zero.
  if (sx <= 1e-4f || sy <= 1e-4f) return;
  float ppu = space.pixelsPerUnit > 0 ? space.pixelsPerUnit : 1;
  float wanted = t.fontSize * ppu;
  int px = static_cast<int>(std::lround(wanted));
  if (px < 1) return;
  px = std::min(px, 512);
  // A word or a number stays on one line and shrinks to fit its box (a balance of many digits
  // never wraps); only sentences break into lines.
  bool sentence = t.text.find_first_of(" \n") != std::string::npos;
  // The cache wants unscaled pixels: a width of 300 at scale 1.5 and 2 pixels per unit wraps at
  // 400.
  int wrap = sentence ? static_cast<int>(std::floor(r.width / sx * ppu)) : 0;
  TextCache::Align align = t.alignment == Text::Align::Left    ? TextCache::Align::Left
                           : t.alignment == Text::Align::Right ? TextCache::Align::Right
                                                               : TextCache::Align::Center;
  const TextCache::Texture* tex = text_.Get(t.text, px, wrap > 0 ? wrap : 0, align);
  if (!tex) return;
  // Turns texture pixels into canvas units and makes up for rounding and the cap. A font size of
  // 24 at 2 pixels per unit gives px 48 and k 0.5, so a texture 100 pixels wide covers 50 units; a
  // wanted size of 1024 is rendered at 512 and stretched twofold.
  float k = wanted / static_cast<float>(px) / ppu;
  if (!sentence && r.width > 0 && static_cast<float>(tex->width) * k > r.width / sx)
    k = r.width / sx / static_cast<float>(tex->width);
  float w = static_cast<float>(tex->width) * k * sx, h = static_cast<float>(tex->height) * k * sy;
  float x = t.alignment == Text::Align::Left    ? r.x
            : t.alignment == Text::Align::Right ? r.x + r.width - w
                                                : r.x + (r.width - w) * 0.5f;
  float y = r.y + (r.height - h) * 0.5f;
  if (space.snap) {
    // On whole pixels the glyphs come out as crisp as SDL2_ttf rendered them.
    x = (std::round(space.pixelOrigin.x + x * ppu) - space.pixelOrigin.x) / ppu;
    y = (std::round(space.pixelOrigin.y + y * ppu) - space.pixelOrigin.y) / ppu;
  }
  Quad({x, y, w, h}, t.color, kText, {}, tex->id);
}

void UiRenderer::DrawJoystick(const InputState& input, const Space& space, float radius) {
  if (!input.pointerDown) return;
  Begin(space);
  auto circle = [&](Vector2 c, float rad, Color color) {
    Quad({c.x - rad, c.y - rad, rad * 2, rad * 2}, color, kCircle, {}, 0);
  };
  // A stick of length 1 puts the handle's centre on the edge of the base circle.
  Vector2 handle = input.pressPoint + input.stick * radius;
  // Each dark, slightly larger circle goes first and shows as a rim around the light one.
  circle(input.pressPoint, radius + 6, {0, 0, 0, 0.16f});
  circle(input.pressPoint, radius, {1, 1, 1, 0.22f});
  circle(handle, radius * 0.42f + 5, {0, 0, 0, 0.22f});
  circle(handle, radius * 0.42f, {1, 1, 1, 0.78f});
  Flush();
}

void UiRenderer::DrawLabel(const std::string& line, const Space& space, Vector2 topLeft, float size, Color color) {
  Begin(space);
  float ppu = space.pixelsPerUnit > 0 ? space.pixelsPerUnit : 1;
  const TextCache::Texture* tex = text_.Get(line, static_cast<int>(std::lround(size * ppu)), 0, TextCache::Align::Left);
  if (tex) {
    float w = static_cast<float>(tex->width) / ppu, h = static_cast<float>(tex->height) / ppu;
    float pad = size * 0.25f;
    // The backing grows down from topLeft. Size 16 gives a padding of 4, so a text of 100 by 20
    // gets a box of 108 by 28, with the text set in by 4 on each side.
    Quad({topLeft.x, topLeft.y - h - 2 * pad, w + 2 * pad, h + 2 * pad}, {0, 0, 0, 0.55f}, kRect, {}, 0);
    Quad({topLeft.x + pad, topLeft.y - h - pad, w, h}, color, kText, {}, tex->id);
  }
  Flush();
}
