#include "ui/CoverFade.h"

#include <algorithm>

#include "platform/Level.h"
#include "platform/World.h"

void CoverFade::Read(FieldReader& r) {
  r.Get("cover", cover);
  r.Get("bar", bar);
  r.Get("loadSeconds", loadSeconds);
  r.Get("fadeSeconds", fadeSeconds);
}

void CoverFade::OnStart() {
  if (Image* veil = GetObject().GetComponent<Image>()) veil->color.a = 0;
}

void CoverFade::OnFrame() {
  Object* c = cover.Get();
  Image* veil = GetObject().GetComponent<Image>();
  // Real seconds: the cover waits in game time, which a level load may hold at 0.
  float dt = GetWorld().UnscaledDeltaTime();
  if (c && c->ActiveSelf()) {
    shown_ += dt;
    if (Image* b = bar.Get()) b->fillAmount = loadSeconds > 0 ? std::clamp(shown_ / loadSeconds, 0.0f, 1.0f) : 1;
    if (veil) veil->color.a = 0;
    return;
  }
  if (fading_ < 0) {
    if (shown_ <= 0) {  // never saw the cover up (a level that opens without one)
      GetObject().SetActive(false);
      return;
    }
    fading_ = 0;
  }
  fading_ += dt;
  float left = fadeSeconds > 0 ? 1 - fading_ / fadeSeconds : 0;
  if (veil) veil->color.a = std::clamp(left, 0.0f, 1.0f);
  if (left <= 0) GetObject().SetActive(false);
}
