/*
 * Holds the one haptics object that Haptics::Get hands out and Haptics::Set replaces, and records
 * plays and stops for the desktop form. A reference from Get dies with its object when Set
 * replaces it, so it should not be kept.
 */
#include "platform/Haptics.h"

namespace {
std::unique_ptr<IHaptics>& Current() {
  static std::unique_ptr<IHaptics> current = std::make_unique<DesktopHaptics>();
  return current;
}
}  // namespace

const char* HapticPresetName(HapticPreset preset) {
  switch (preset) {
    case HapticPreset::LightImpact: return "LightImpact";
    case HapticPreset::MediumImpact: return "MediumImpact";
    case HapticPreset::HeavyImpact: return "HeavyImpact";
    case HapticPreset::Selection: return "Selection";
    case HapticPreset::Success: return "Success";
    case HapticPreset::Warning: return "Warning";
    case HapticPreset::Failure: return "Failure";
  }
  return "Unknown";
}

// Play, StopAll, Play records stopsBefore 0 and then 1.
void DesktopHaptics::Play(HapticPreset preset) { played_.push_back({preset, stopAllCount_}); }

void DesktopHaptics::StopAll() { ++stopAllCount_; }

void DesktopHaptics::Clear() {
  played_.clear();
  stopAllCount_ = 0;
}

IHaptics& Haptics::Get() { return *Current(); }

void Haptics::Set(std::unique_ptr<IHaptics> haptics) {
  Current() = haptics ? std::move(haptics) : std::make_unique<DesktopHaptics>();
}
