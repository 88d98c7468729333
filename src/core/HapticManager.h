/*
 * Plays a haptic preset for a given time and flips the stored haptics setting, which the button's
 * picture mirrors. Vibrate starts the MakeVibrations sequence; SwitchHaptics writes the setting
 * and then calls ShowSwitch, as OnStart does.
 */
#pragma once
// Short vibrations as feedback, over the platform's named haptic presets, and the player's
// haptics switch.
#include <string>

#include "platform/Binding.h"
#include "platform/Haptics.h"
#include "platform/Object.h"
#include "platform/Sequence.h"

class Image;

class HapticManager : public ComponentOf<HapticManager> {
 public:
  static constexpr const char* kTypeName = "HapticManager";
  // Preferences key of the switch: 1 means on, and a missing entry reads as off.
  static constexpr const char* Key = "VIBRO";

  std::string scriptDesc;
  Ref<Image> ButtonHapImg;
  bool isVibrating = false;

  static HapticManager* Instance();
  bool _hapticsOn() const;

  void Vibrate(float during, HapticPreset hapticType);
  void SwitchHaptics();
  void ShowSwitch();
  Sequence MakeVibrations(float during, HapticPreset hapticType);

  void OnCreate() override;
  void OnStart() override { ShowSwitch(); }
  void Read(FieldReader& r) override;
  static void DeclareOperations(OperationTable<HapticManager>& ops) { ops.Add("SwitchHaptics", &HapticManager::SwitchHaptics); }
};
