#pragma once
// The start-up cover's looks: while the level's black cover is up, a loading bar fills over the
// cover's two seconds; once the cover is lifted, this full-screen veil fades from black to
// clear so the level appears softly instead of at a cut. It only draws: the cover itself is
// shown and hidden by the canvas manager as before.
#include "platform/Object.h"
#include "platform/Widgets.h"

class CoverFade : public ComponentOf<CoverFade> {
 public:
  static constexpr const char* kTypeName = "CoverFade";

  Ref<Object> cover;        // the black cover it follows
  Ref<Image> bar;           // the loading bar on the cover (horizontal fill)
  float loadSeconds = 2;    // how long the bar takes to fill
  float fadeSeconds = 0.45f;

  void Read(FieldReader& r) override;
  void OnStart() override;
  void OnFrame() override;

 private:
  float shown_ = 0;    // seconds the cover has been up
  float fading_ = -1;  // seconds into the fade; below 0 until the cover lifts
};
