#include "core/HapticManager.h"

#include "platform/Level.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"

namespace {
Ref<HapticManager> g_instance;
}

HapticManager* HapticManager::Instance() { return g_instance.Get(); }

bool HapticManager::_hapticsOn() const { return Prefs::GetInt(Key, 0) == 1; }

void HapticManager::Read(FieldReader& r) {
  r.Get("scriptDesc", scriptDesc);
  r.Get("ButtonHapImg", ButtonHapImg);
}

void HapticManager::OnCreate() {
  if (HapticManager* other = g_instance.Get(); other && other != this && !other->GetObject().IsDestroying()) {
    GetWorld().Destroy(&GetObject());
    return;
  }
  g_instance.Set(this);
}

void HapticManager::Vibrate(float during, HapticPreset hapticType) {
  StartSequence(MakeVibrations(during, hapticType));
}

Sequence HapticManager::MakeVibrations(float during, HapticPreset hapticType) {
  isVibrating = true;
  Haptics::Get().Play(hapticType);
  co_await Wait(during);
  Haptics::Get().StopAll();
  isVibrating = false;
}

void HapticManager::SwitchHaptics() {
  int now = Prefs::GetInt(Key, 0) == 1 ? 0 : 1;
  Prefs::SetInt(Key, now);
  if (ButtonHapImg) ButtonHapImg->color.a = now == 1 ? 1.0f : 0.0f;
}
