#pragma once
// Text labels rendered with SDL2_ttf into textures and kept while they are on screen.
//
// A label is rendered white and tinted when drawn, so a colour tween or a fade costs nothing;
// only the string, the pixel size, the wrap width and the alignment make a new texture. A
// texture that has not been drawn for a while is freed, so a counter that changes every frame
// does not pile up textures.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/window/GlCommon.h"

typedef struct _TTF_Font TTF_Font;

class TextCache {
 public:
  // The font the game's labels use (Debian's fonts-dejavu-core).
  static constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  static constexpr const char* kFallbackFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  enum class Align { Left, Center, Right };
  struct Texture {
    GLuint id = 0;
    int width = 0, height = 0;  // pixels
  };

  TextCache() = default;
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // Starts SDL2_ttf and opens the font; false with a line saying what is missing.
  bool Open(std::string* error);
  // The label's texture (rendered now if it is not cached); null for an empty or unrenderable
  // string. `wrapWidth` in pixels breaks long lines (0: only at line breaks).
  const Texture* Get(const std::string& text, int pixelSize, int wrapWidth, Align align);
  // Frees what was not drawn in the last `kKeepFrames` frames; once a frame.
  void EndFrame();
  size_t Size() const { return entries_.size(); }

  static constexpr uint64_t kKeepFrames = 90;

 private:
  struct Entry {
    Texture texture;
    uint64_t lastFrame = 0;
  };
  TTF_Font* font_ = nullptr;
  int fontSize_ = 0;
  bool ttfStarted_ = false;
  std::unordered_map<std::string, Entry> entries_;
  uint64_t frame_ = 0;
};
