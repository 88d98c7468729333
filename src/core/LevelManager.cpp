#include "core/LevelManager.h"

#include "core/GameManager.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/World.h"
#include "services/AnalyticsManager.h"

namespace {
Ref<LevelManager> g_instance;

bool Playable(World& w, int index) { return index >= 1 && index < w.LevelCount(); }
}  // namespace

LevelManager* LevelManager::Instance() { return g_instance.Get(); }

void LevelManager::OnCreate() {
  g_instance.Set(this);
  GetWorld().DontDestroyOnLoad(&GetObject());
}

void LevelManager::OnDestroy() {
  if (g_instance.Get() == this) g_instance = nullptr;
}

void LevelManager::StartGame() {
  World& w = GetWorld();
  if (Prefs::HasKey("currentMap")) {
    int saved = Prefs::GetInt("currentMap", currentLevel);
    if (Playable(w, saved)) {
      currentLevel = saved;
    } else {
      Log::Warning("stored currentMap " + std::to_string(saved) + " names no playable level; opening level 1");
      currentLevel = 1;
    }
  }
  if (!Playable(w, currentLevel)) currentLevel = 1;
  w.LoadLevel(currentLevel);
}

void LevelManager::StartOver(int ind) {
  // One journey at a time: a second request while the first is under way is dropped.
  if (travelling_) return;
  if (!Playable(GetWorld(), ind)) {
    Log::Warning("no playable level " + std::to_string(ind) + " to travel to");
    return;
  }
  travelling_ = true;
  GameManager* gm = GameManager::Instance();
  AnalyticsManager::CustomEvent("started_new_level", {{"level", gm->GameLoop}, {"time", gm->time}}, false);
  // currentLevel, the prefix of every per-level key, changes only when the old level is gone:
  // whatever the old level saves in its last second must land under its own prefix.
  Prefs::SetInt("currentMap", ind);
  StartSequence(StartLoad(ind));
}

void LevelManager::LoadLevel(int ind) { GetWorld().LoadLevel(ind + 1); }

Sequence LevelManager::StartLoad(int ind) {
  co_await Wait(1.0f);
  GetWorld().SetTimeScale(0);
  // The rest of this frame still belongs to the old level: a purchase whose closing tween ends
  // now, the after-frame work, what its objects save as they are destroyed. All of it must land
  // under the old prefix, so the prefix moves only once the old level is gone, before the new
  // level's first object reads a key.
  GetWorld().LoadLevel(ind, [ind] {
    if (LevelManager* lm = Instance()) {
      lm->currentLevel = ind;
      lm->travelling_ = false;
    }
  });
}
