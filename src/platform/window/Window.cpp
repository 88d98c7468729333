#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/CameraRig.h"
#include "platform/window/GlCommon.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/window/Png.h"
#include "platform/window/SceneRenderer.h"
#include "platform/ScreenInput.h"
#include "platform/window/UiRenderer.h"
#include "platform/Widgets.h"
#include "platform/World.h"

namespace {

// Canvas pixels to clip space for a canvas letterboxed into a framebuffer of this size.
Matrix4 CanvasToClip(const Letterbox& b, float width, float height) {
  Matrix4 m;
  m.m[0] = 2 * b.scale / width;
  m.m[5] = 2 * b.scale / height;
  m.m[12] = 2 * b.origin.x / width - 1;
  m.m[13] = 2 * b.origin.y / height - 1;
  return m;
}

// When the driver ignores the swap interval (Xvfb has no display to wait for), frames are paced
// by the clock instead so that a window does not spin a core at hundreds of frames a second.
constexpr double kFallbackFrameSeconds = 1.0 / 60.0;

// Labels in the level are drawn this much larger than their canvases say.
constexpr float kWorldLabelScale = 1.35f;
// Labels in the level fade out as they near the HUD's band at the top of the screen (fractions
// of the screen's height from the bottom).
constexpr float kHudBand = 0.8f;
constexpr float kHudFade = 0.05f;

class SdlWindow final : public Window {
 public:
  ~SdlWindow() override;
  bool Init(int width, int height, std::string* error);

  bool Pump(World& world, InputState& input) override;
  void Draw(World& world) override;
  bool SaveScreenshot(const std::string& file, std::string* error) override;
  void KeepFrames(bool keep) override { keepFrames_ = keep; }
  float FrameSeconds() override;

 private:
  double Seconds(uint64_t from, uint64_t to) const {
    return static_cast<double>(to - from) / static_cast<double>(frequency_);
  }
  Vector2 ToCanvas(float windowX, float windowY) const;
  void EnsureTarget(int width, int height);
  void FreeTarget();
  void DrawStats(int width, int height);
  void Pace(uint64_t frameStart);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool sdlStarted_ = false;
  std::unique_ptr<SceneRenderer> scene_;
  std::unique_ptr<UiRenderer> ui_;
  ScreenInput input_;

  // With frames kept, every frame is drawn here first, then copied to the window; the copy
  // stays for screenshots. Otherwise frames go straight to the window: on a software renderer
  // the copy of every pixel is time the frame does not have.
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int targetWidth_ = 0, targetHeight_ = 0;
  bool drewFrame_ = false;
  bool keepFrames_ = false;

  bool quit_ = false;
  bool showStats_ = false;
  bool vsync_ = false;    // the driver took a swap interval of 1
  bool clocked_ = false;  // frames are paced by the clock
  uint64_t frequency_ = 1;
  uint64_t lastFrameSeconds_ = 0;
  uint64_t lastDrawStart_ = 0;
  uint64_t nextDeadline_ = 0;
  // Frame statistics: smoothed for the readout, summed for the closing log line.
  double frameSmooth_ = 0, drawSmooth_ = 0;
  double frameTotal_ = 0, drawTotal_ = 0, instanceTotal_ = 0, drawCallTotal_ = 0;
  uint64_t frames_ = 0, timedFrames_ = 0;
  // The vsync watch: frames and seconds since it last looked.
  static constexpr int kVsyncWatchFrames = 90;
  int watchFrames_ = 0;
  double watchSeconds_ = 0;
  std::string renderer_;
  std::string statsText_;
  std::vector<std::pair<float, Canvas*>> worldCanvases_;
  uint64_t statsUpdated_ = 0;
};

SdlWindow::~SdlWindow() {
  if (timedFrames_ > 0) {
    char line[256];
    double n = static_cast<double>(timedFrames_);
    std::snprintf(line, sizeof line,
                  "window: %llu frames, %.2f ms a frame (%.1f fps), %.2f ms drawing and presenting, %.0f shapes in "
                  "%.0f draws a frame (%s)",
                  static_cast<unsigned long long>(frames_), frameTotal_ / n * 1000, frameTotal_ > 0 ? n / frameTotal_ : 0.0,
                  drawTotal_ / n * 1000, instanceTotal_ / n, drawCallTotal_ / n, renderer_.c_str());
    Log::Info(line);
  }
  // GL objects go before the context that owns them.
  ui_.reset();
  scene_.reset();
  if (context_) {
    FreeTarget();
    SDL_GL_DeleteContext(context_);
  }
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();
}

bool SdlWindow::Init(int width, int height, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail(std::string("no display for the window (") + SDL_GetError() +
                "); on a machine without a screen run it under xvfb-run, or use --headless");
  sdlStarted_ = true;
  // With no display at all SDL falls back on drivers that show nothing; a game nobody can see
  // must not pass for one that runs. They stay available to whoever asks for them by name.
  const char* chosen = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  std::string driverName = chosen ? chosen : "";
  if ((driverName == "offscreen" || driverName == "dummy") && !(asked && driverName == asked))
    return fail("no display for the window (no video device; SDL could only offer its \"" + driverName +
                "\" driver); on a machine without a screen run it under xvfb-run, or use --headless");

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  window_ = SDL_CreateWindow("Plankshop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return fail(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window_, 180, 180);

  context_ = SDL_GL_CreateContext(window_);
  if (!context_)
    return fail(std::string("no OpenGL 3.3 core profile context: ") + SDL_GetError() +
                " (the game needs OpenGL 3.3; Mesa's llvmpipe provides it in software)");
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 33)
    return fail("no OpenGL 3.3 core profile context: the driver gave " + std::to_string(major) + "." +
                std::to_string(minor));
  const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  renderer_ = rendererName ? rendererName : "unknown renderer";

  vsync_ = SDL_GL_SetSwapInterval(1) == 0;
  clocked_ = !vsync_;

  scene_ = std::make_unique<SceneRenderer>();
  if (!scene_->Init(error)) return false;
  ui_ = std::make_unique<UiRenderer>();
  if (!ui_->Init(error)) return false;

  frequency_ = SDL_GetPerformanceFrequency();
  lastFrameSeconds_ = SDL_GetPerformanceCounter();
  const char* driver = SDL_GetCurrentVideoDriver();
  Log::Info("window: " + std::to_string(width) + "x" + std::to_string(height) + " (" + (driver ? driver : "?") +
            "), OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " core on " + renderer_ +
            (vsync_ ? ", vsync" : ", no vsync: 60 fps by the clock"));
  return true;
}

// ---- input -------------------------------------------------------------------------------------

Vector2 SdlWindow::ToCanvas(float x, float y) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return Letterbox::Expand({static_cast<float>(w), static_cast<float>(h)}).WindowToCanvas({x, y});
}

bool SdlWindow::Pump(World& world, InputState& input) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: quit_ = true; break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_ESCAPE) quit_ = true;
        if (e.key.keysym.sym == SDLK_F3 && !e.key.repeat) showStats_ = !showStats_;
        break;
      // A touch also arrives as mouse events marked SDL_TOUCH_MOUSEID; the finger events
      // below handle it once.
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          input_.PointerDown(world, input, ScreenInput::kMouse,
                             ToCanvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID)
          input_.PointerMove(input, ScreenInput::kMouse,
                             ToCanvas(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          input_.PointerUp(world, input, ScreenInput::kMouse,
                           ToCanvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // the mouse, seen as a finger
        Vector2 p = ToCanvas(e.tfinger.x * static_cast<float>(w), e.tfinger.y * static_cast<float>(h));
        int64_t id = static_cast<int64_t>(e.tfinger.fingerId);
        if (id == ScreenInput::kMouse) id = INT64_MIN;
        if (e.type == SDL_FINGERDOWN) input_.PointerDown(world, input, id, p);
        else if (e.type == SDL_FINGERMOTION) input_.PointerMove(input, id, p);
        else input_.PointerUp(world, input, id, p);
        break;
      }
      case SDL_WINDOWEVENT:
        // A release that happens in another window never reaches this one.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input_.Cancel(input);
        break;
      default: break;
    }
  }
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  Vector2 dir;
  if (keys[SDL_SCANCODE_W] || keys[SDL_SCANCODE_UP]) dir.y += 1;
  if (keys[SDL_SCANCODE_S] || keys[SDL_SCANCODE_DOWN]) dir.y -= 1;
  if (keys[SDL_SCANCODE_D] || keys[SDL_SCANCODE_RIGHT]) dir.x += 1;
  if (keys[SDL_SCANCODE_A] || keys[SDL_SCANCODE_LEFT]) dir.x -= 1;
  input_.Keys(input, dir);
  return !quit_;
}

float SdlWindow::FrameSeconds() {
  uint64_t now = SDL_GetPerformanceCounter();
  double s = Seconds(lastFrameSeconds_, now);
  lastFrameSeconds_ = now;
  return static_cast<float>(s);
}

// ---- drawing -----------------------------------------------------------------------------------

void SdlWindow::FreeTarget() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  fbo_ = color_ = depth_ = 0;
  targetWidth_ = targetHeight_ = 0;
  drewFrame_ = false;
}

void SdlWindow::EnsureTarget(int width, int height) {
  if (fbo_ && width == targetWidth_ && height == targetHeight_) return;
  FreeTarget();
  glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("window: the offscreen frame (" + std::to_string(width) + "x" + std::to_string(height) +
               ") is incomplete");
  targetWidth_ = width;
  targetHeight_ = height;
}

void SdlWindow::Draw(World& world) {
  uint64_t start = SDL_GetPerformanceCounter();
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  if (width <= 0 || height <= 0) return;  // minimised
  if (keepFrames_) {
    EnsureTarget(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glViewport(0, 0, width, height);
  float fw = static_cast<float>(width), fh = static_cast<float>(height);
  float aspect = fw / fh;

  // The level, from the top camera that draws.
  std::vector<Camera*> cameras = Camera::DrawOrder(world);
  for (Camera* c : cameras) c->viewAspect = aspect;
  Camera* camera = cameras.empty() ? nullptr : cameras.back();
  Color bg = camera ? camera->background : Color{0.12f, 0.12f, 0.14f, 1};
  glDepthMask(GL_TRUE);
  glClearColor(bg.r, bg.g, bg.b, 1);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (camera) scene_->Draw(world, *camera, aspect);

  // Panels in the level, hidden by what stands in front of them, then the screen overlays.
  std::vector<Canvas*> canvases = Widgets::CanvasesInDrawOrder(world);
  Button* pressed = input_.PressedButton();
  if (camera) {
    // Labels and price windows in the level are drawn over it, the far ones first, and a little
    // larger than the level data made them: at the camera's distance on a phone they must read
    // at a glance, and nobody standing on a pad may hide what it still costs.
    glDisable(GL_DEPTH_TEST);
    Matrix4 vp = camera->ViewProjection(aspect);
    Vector3 eye = camera->Position(), fwd = camera->Forward();
    worldCanvases_.clear();
    for (Canvas* c : canvases)
      if (!c->screenSpace) worldCanvases_.push_back({Dot(c->GetObject().Position() - eye, fwd), c});
    std::stable_sort(worldCanvases_.begin(), worldCanvases_.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [depth, c] : worldCanvases_) {
      UiRenderer::Space s;
      Vector2 half = c->referenceSize * 0.5f;
      Matrix4 grow = Matrix4::TRS({half.x, half.y, 0}, Quaternion::Identity(), Vector3::One() * kWorldLabelScale) *
                     Matrix4::TRS({-half.x, -half.y, 0}, Quaternion::Identity(), Vector3::One());
      s.toClip = vp * c->CanvasToWorld() * grow;
      // The top of the screen belongs to the HUD: a label that drifts up under it fades out
      // rather than showing through the panels.
      float up = camera->WorldToScreen(c->GetObject().Position(), aspect).y;
      s.opacity = std::clamp((kHudBand - up) / kHudFade, 0.0f, 1.0f);
      if (s.opacity <= 0) continue;
      ui_->DrawCanvas(*c, s, pressed);
    }
  }
  glDisable(GL_DEPTH_TEST);
  for (Canvas* c : canvases) {
    if (!c->screenSpace) continue;
    Letterbox box = Letterbox::Expand({fw, fh}, c->referenceSize);
    c->screenSize = box.canvas;
    UiRenderer::Space s{CanvasToClip(box, fw, fh), box.scale, true, box.origin};
    ui_->DrawCanvas(*c, s, pressed);
  }
  Letterbox box = Letterbox::Expand({fw, fh});
  ui_->DrawJoystick(world.Input(), {CanvasToClip(box, fw, fh), box.scale, true, box.origin}, ScreenInput::kStickRadius);
  if (showStats_) DrawStats(width, height);
  ui_->EndFrame();
  if (keepFrames_) {
    drewFrame_ = true;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  SDL_GL_SwapWindow(window_);
  uint64_t end = SDL_GetPerformanceCounter();

  double drawSeconds = Seconds(start, end);
  double frameSeconds = lastDrawStart_ ? Seconds(lastDrawStart_, start) : drawSeconds;
  lastDrawStart_ = start;
  ++frames_;
  if (frames_ > 1) {
    frameTotal_ += frameSeconds;
    drawTotal_ += drawSeconds;
    instanceTotal_ += scene_->LastStats().instances;
    drawCallTotal_ += scene_->LastStats().drawCalls;
    ++timedFrames_;
  }
  frameSmooth_ = frames_ == 1 ? frameSeconds : frameSmooth_ * 0.95 + frameSeconds * 0.05;
  drawSmooth_ = frames_ == 1 ? drawSeconds : drawSmooth_ * 0.95 + drawSeconds * 0.05;
  // A swap interval the driver accepted but does not keep (no display to wait for) shows as
  // frames far quicker than any screen refreshes.
  // Watched all along, not once: a window moved to another screen, or a compositor that stops
  // waiting, can lose the swap interval at any time.
  if (vsync_ && !clocked_) {
    watchSeconds_ += frameSeconds;
    if (++watchFrames_ == kVsyncWatchFrames) {
      if (watchSeconds_ / kVsyncWatchFrames < 1.0 / 110) {
        clocked_ = true;
        Log::Info("window: vsync does not hold here; 60 fps by the clock");
      }
      watchFrames_ = 0;
      watchSeconds_ = 0;
    }
  }
  if (clocked_) Pace(start);
}

void SdlWindow::Pace(uint64_t frameStart) {
  uint64_t period = static_cast<uint64_t>(kFallbackFrameSeconds * static_cast<double>(frequency_));
  if (nextDeadline_ == 0 || frameStart > nextDeadline_ + period) nextDeadline_ = frameStart;
  nextDeadline_ += period;
  uint64_t now = SDL_GetPerformanceCounter();
  if (now >= nextDeadline_) return;
  double wait = Seconds(now, nextDeadline_);
  SDL_Delay(static_cast<Uint32>(wait * 1000));
}

void SdlWindow::DrawStats(int width, int height) {
  // A few readings a second: steadier to read, and one new label texture each time, not each frame.
  uint64_t now = SDL_GetPerformanceCounter();
  if (statsText_.empty() || Seconds(statsUpdated_, now) >= 0.25) {
    char line[96];
    double ms = frameSmooth_ * 1000;
    std::snprintf(line, sizeof line, "%.1f ms  %.0f fps  draw %.1f ms", ms, ms > 0 ? 1000 / ms : 0.0,
                  drawSmooth_ * 1000);
    statsText_ = line;
    statsUpdated_ = now;
  }
  float fw = static_cast<float>(width), fh = static_cast<float>(height);
  // Framebuffer pixels, origin bottom-left.
  Matrix4 toClip;
  toClip.m[0] = 2 / fw;
  toClip.m[5] = 2 / fh;
  toClip.m[12] = -1;
  toClip.m[13] = -1;
  float size = std::max(14.0f, fh / 60);
  ui_->DrawLabel(statsText_, {toClip, 1, true, {}}, {8, fh - 8}, size, {1, 1, 1, 1});
}

bool SdlWindow::SaveScreenshot(const std::string& file, std::string* error) {
  if (!drewFrame_ || !fbo_) {
    if (error) *error = file + ": no frame has been drawn yet";
    return false;
  }
  int w = targetWidth_, h = targetHeight_;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL counts rows from the bottom; a picture file from the top.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4;
    uint8_t* dst = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    for (int x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return Png::WriteRgb(file, w, h, rgb.data(), error);
}

}  // namespace

std::unique_ptr<Window> Window::Open(int width, int height, std::string* error) {
  auto w = std::make_unique<SdlWindow>();
  if (!w->Init(width, height, error)) return nullptr;
  return w;
}
