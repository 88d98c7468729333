#pragma once
// The tutorial's step list: one arrow shows at a time. When the shown arrow's step is done (the
// arrow hides for a reason of its own: its trigger, or what it waits for), the next arrow shows
// and the step reached is saved under "TutorialStep", so a restart resumes at the same arrow and
// a finished tutorial never shows again.
#include <vector>

#include "core/Singleton.h"

class TutorialArrow;

class TutorialSystem : public Singleton<TutorialSystem> {
 public:
  static constexpr const char* kTypeName = "TutorialSystem";

  std::vector<Ref<TutorialArrow>> arrows;
  int currentStep = 0;

  // Restores the step, hides every arrow and shows the current one. The level start-up calls it
  // once every place has been restored, so a site arrow knows its site from the first frame.
  void Initialize();
  // Hides the current arrow and shows the next one (the step is not saved here). Past the last
  // arrow there is nothing to show, and nothing happens.
  void NextTutorialStep();
  void LoadStep();
  void SaveStep();
  // An arrow was hidden by play: when it is the current one, its step is done.
  void ArrowDone(const TutorialArrow* arrow);
  // The arrow shown now (null before Initialize and once the tutorial is over).
  TutorialArrow* Current() const;
  bool Finished() const { return initialized_ && currentStep >= static_cast<int>(arrows.size()); }
  bool Initialized() const { return initialized_; }
  // The start-up is clearing the stage: the arrows it hides are not steps the player did.
  bool ClearingStage() const { return clearing_; }

  void Read(FieldReader& r) override;

 private:
  void Show(int step, bool shown);
  bool initialized_ = false;
  bool clearing_ = false;
  bool advancing_ = false;
};
