#pragma once
// Haptics: named presets behind an interface, so the game asks for "a light impact" and each
// platform maps it to its own motor. A desktop has no vibration motor, and a game-controller
// rumble is not wanted for this feedback, so the desktop form only records what was asked
// (which is what tests look at).
#include <memory>
#include <vector>

enum class HapticPreset { LightImpact, MediumImpact, HeavyImpact, Selection, Success, Warning, Failure };

const char* HapticPresetName(HapticPreset preset);

class IHaptics {
 public:
  virtual ~IHaptics() = default;
  // Plays the preset once; never falls back to a plain vibration or a controller rumble.
  virtual void Play(HapticPreset preset) = 0;
  virtual void StopAll() = 0;
};

class DesktopHaptics : public IHaptics {
 public:
  struct Record {
    HapticPreset preset;
    int stopsBefore;  // StopAll calls made before this play, to check the order of the two
  };
  void Play(HapticPreset preset) override;
  void StopAll() override;

  const std::vector<Record>& Played() const { return played_; }
  int StopAllCount() const { return stopAllCount_; }
  void Clear();

 private:
  std::vector<Record> played_;
  int stopAllCount_ = 0;
};

class Haptics {
 public:
  // The platform's haptics; a DesktopHaptics until Set says otherwise. Never null.
  static IHaptics& Get();
  // Replaces the haptics (and destroys the old one); nullptr puts a fresh DesktopHaptics back.
  static void Set(std::unique_ptr<IHaptics> haptics);
};
