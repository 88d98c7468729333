#pragma once
// The sound switch of the main window: a button that turns the game's sound on and off. The
// choice is kept in the preference store under "Sound" (1 on, 0 off; on when never set), with
// the other settings, and holds from the next start on.
#include "platform/Object.h"
#include "platform/Widgets.h"

class SoundSwitch : public ComponentOf<SoundSwitch> {
 public:
  static constexpr const char* kTypeName = "SoundSwitch";
  static constexpr const char* kKey = "Sound";

  Ref<Button> button;  // the switch; its own object's button when not set
  Ref<Text> label;     // says which way it stands
  Ref<Image> icon;     // dimmed while the sound is off

  void Read(FieldReader& r) override;
  void OnStart() override;
  // Flips the sound, stores the choice and shows it.
  void Toggle();
  // What the store says: a damaged or strange value reads as on.
  static bool StoredOn();

 private:
  void Show(bool on);
};
