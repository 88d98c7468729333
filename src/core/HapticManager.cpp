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
  Prefs::SetInt(Key, _hapticsOn() ? 0 : 1);
  ShowSwitch();
}

// The switch's picture is opaque while haptics are on and clear while off, from the first frame
// on, so a player who switched them on sees it so after a restart.
void HapticManager::ShowSwitch() {
  if (ButtonHapImg) ButtonHapImg->color.a = _hapticsOn() ? 1.0f : 0.0f;
}
