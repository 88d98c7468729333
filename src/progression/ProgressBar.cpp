#include "progression/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Prefs.h"
#include "platform/Tween.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "ui/CanvasManager.h"

void ProgressBar::Read(FieldReader& r) {
  r.Get("fillerProg", fillerProg);
  r.Get("fillerText", fillerText);
  r.Get("star", star);
  r.Get("spawnerStar", spawnerStar);
}

void ProgressBar::LoadStatus() {
  std::string key = LevelKey(kProgressBarKey);
  if (!Prefs::HasKey(key)) {
    fillProg = 0;
    return;
  }
  // Points may go past a full bar, but never below nothing, and never near an int's end where
  // the next award would wrap round.
  fillProg = Prefs::GetInt(key, 0, 0, Limits::kCount);
  Show();
}

void ProgressBar::SaveStatus() { Prefs::SetInt(LevelKey(kProgressBarKey), fillProg); }

void ProgressBar::Show() {
  if (fillerProg) fillerProg->fillAmount = std::min(1.0f, static_cast<float>(fillProg) / 100.0f);
  if (fillerText) fillerText->text = std::to_string(fillProg) + "/100";
}

void ProgressBar::UpdateProgressBar(int plus) {
  // The points count, and are saved, the moment they are earned; the star only shows it. A star
  // still in the air when the level closes must not take the points with it.
  fillProg += plus;
  SaveStatus();
  if (!star || !spawnerStar || !fillerText) {
    VisualProgress();
    return;
  }
  Object* s = GetWorld().Instantiate(*star, spawnerStar.Get(), spawnerStar->Position(), spawnerStar->Rotation());
  if (!s) {
    VisualProgress();
    return;
  }
  st.Set(s);
  // Widgets are laid out in canvas pixels, so the star's arc runs there: from the spawn point to
  // the counter, bending downwards on the way.
  Rect from = Widgets::ScreenRectOf(*spawnerStar);
  Rect to = Widgets::ScreenRectOf(fillerText->GetObject());
  Widget* sw = s->GetComponent<Widget>();
  if (sw) {
    sw->anchorMin = sw->anchorMax = {0, 0};
    sw->anchoredPosition = from.Center() - from.Min();
  }
  Vector2 start = from.Center() - from.Min(), end = to.Center() - from.Min();
  Ref<Widget> starWidget(sw);
  TweenSequence seq = Tween::NewSequence();
  seq.Append(Tween::Float(s, [] { return 0.0f; },
                          [starWidget, start, end](float t) {
                            if (!starWidget) return;
                            Vector2 p = start + (end - start) * t;
                            p.y -= 300.0f * std::sin(t * kPi);
                            starWidget->anchoredPosition = p;
                          },
                          1.0f, 1.5f)
                 .SetEase(Ease::InOutSine))
      .AppendInterval(0.2f)
      .Append(Tween::Scale(s, 0.1f, 0.2f));
  Ref<Object> mine(s);
  World* w = &GetWorld();
  seq.OnComplete([this, mine, w] {
    VisualProgress();
    if (mine) w->Destroy(mine.Get());
  });
}

void ProgressBar::VisualProgress() {
  // The points were counted when they were awarded; the arrival shows them.
  Show();
  if (fillerText) Tween::PunchScale(&fillerText->GetObject(), {0.2f, 0.2f, 0.2f}, 0.5f, 10, 1).SetEase(Ease::InOutSine);
  ChangeBar();
}

void ProgressBar::ChangeBar() {
  if (MapReached()) CanvasManager::Instance()->RevealMapButton();
  SaveStatus();
}
