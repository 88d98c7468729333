/*
 * Renders a string once into an outlined texture and hands the same texture out whenever text,
 * size, wrap width and alignment match again. Open has to succeed first, since Get returns null
 * without a font. Get stamps the entry it serves with the current frame number; EndFrame advances
 * that number and drops entries whose stamp is too old. A returned pointer looks into the map, so
 * it holds only until EndFrame erases that entry.
 */
#include "platform/window/TextCache.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <algorithm>

// Needs the GL context current for the deletes, and closes the font while SDL2_ttf is still
// running.
TextCache::~TextCache() {
  for (auto& [key, e] : entries_)
    if (e.texture.id) glDeleteTextures(1, &e.texture.id);
  if (font_) TTF_CloseFont(font_);
  if (ttfStarted_) TTF_Quit();
}

bool TextCache::Open(std::string* error) {
  const char* file = nullptr;
  for (const char* f : {kFontFile, kFallbackFontFile})
    if (::access(f, R_OK) == 0) {
      file = f;
      break;
    }
  if (!file) {
    if (error)
      *error = std::string("font ") + kFontFile + " is missing (install the Debian package fonts-dejavu-core)";
    return false;
  }
  if (TTF_Init() != 0) {
    if (error) *error = std::string("SDL2_ttf does not start: ") + TTF_GetError();
    return false;
  }
  // Set before the font is opened, so the destructor shuts SDL2_ttf down even when the font fails.
  ttfStarted_ = true;
  fontSize_ = 32;
  font_ = TTF_OpenFont(file, fontSize_);
  if (!font_) {
    if (error) *error = std::string("font ") + file + " does not open: " + TTF_GetError();
    return false;
  }
  return true;
}

const TextCache::Texture* TextCache::Get(const std::string& text, int pixelSize, int wrapWidth, Align align) {
  if (text.empty() || !font_) return nullptr;
  pixelSize = std::clamp(pixelSize, 4, 512);
  wrapWidth = std::max(wrapWidth, 0);
  // "Go" at 32 pixels, unwrapped and centred, is keyed as "Go", the separator, then "32,0,1".
  // Clamping comes first, so sizes 600 and 512 share one entry.
  std::string key = text;
  key += '\x1f';
  key += std::to_string(pixelSize) + ',' + std::to_string(wrapWidth) + ',' + std::to_string(static_cast<int>(align));

  auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second.lastFrame = frame_;
    return it->second.texture.id ? &it->second.texture : nullptr;
  }

  // A string that does not render (only spaces, say) is remembered too, so it is tried once.
  Entry& e = entries_[key];
  e.lastFrame = frame_;
  if (pixelSize != fontSize_ && TTF_SetFontSize(font_, pixelSize) == 0) fontSize_ = pixelSize;
  TTF_SetFontWrappedAlign(font_, align == Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                 : align == Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                         : TTF_WRAPPED_ALIGN_CENTER);
  SDL_Color white{255, 255, 255, 255}, dark{30, 24, 20, 255};
  // The letters in white over a dark rim of their own outline: tinted, the fill takes the
  // label's colour and the rim stays dark, so a label reads on sand, on grass and on the sky.
  int rim = std::max(1, pixelSize / 14);
  // Size 32 gives a rim of 2 pixels, size 10 a rim of 1. The outline is a setting of the shared
  // font, so it goes back to 0 for the fill.
  TTF_SetFontOutline(font_, rim);
  SDL_Surface* outline = TTF_RenderUTF8_Blended_Wrapped(font_, text.c_str(), dark, static_cast<Uint32>(wrapWidth));
  TTF_SetFontOutline(font_, 0);
  SDL_Surface* rendered = TTF_RenderUTF8_Blended_Wrapped(font_, text.c_str(), white, static_cast<Uint32>(wrapWidth));
  if (!rendered || !outline) {
    if (rendered) SDL_FreeSurface(rendered);
    if (outline) SDL_FreeSurface(outline);
    return nullptr;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(outline, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(outline);
  if (rgba) {
    // Blending keeps the rim visible where the fill is clear. The outlined surface reaches further
    // by the rim on each side, hence the offset.
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    SDL_Rect at{rim, rim, rendered->w, rendered->h};
    SDL_BlitSurface(rendered, nullptr, rgba, &at);
  }
  SDL_FreeSurface(rendered);
  if (!rgba) return nullptr;

  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL counts the row length in pixels, while the pitch is in bytes at 4 per pixel.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  e.texture = {id, rgba->w, rgba->h};
  SDL_FreeSurface(rgba);
  return &e.texture;
}

void TextCache::EndFrame() {
  ++frame_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry last used in frame 10 survives while frame_ is at most 100 and goes at 101.
    if (it->second.lastFrame + kKeepFrames < frame_) {
      if (it->second.texture.id) glDeleteTextures(1, &it->second.texture.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}
