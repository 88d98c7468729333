#include "progression/SequenceSystem.h"

#include "core/LevelKeys.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

void SequenceSystem::Read(FieldReader& r) {
  r.GetRecords("actionStep", actionStep, [](FieldReader& step, SequenceData& d) {
    step.Get("name", d.name);
    step.Get("forOpen", d.forOpen);
    step.Get("forClose", d.forClose);
  });
}

void SequenceSystem::Show(const std::vector<Ref<Object>>& list, bool shown) {
  for (const Ref<Object>& o : list)
    if (o) o->SetActive(shown);
}

void SequenceSystem::LoadStep() {
  std::string key = LevelKey(kSequenceStepKey);
  if (Prefs::HasKey(key)) currentStep = Prefs::GetInt(key, currentStep);
}

void SequenceSystem::SaveStep() { Prefs::SetInt(LevelKey(kSequenceStepKey), currentStep); }

void SequenceSystem::Initialize() {
  LoadStep();
  // A step past the last one, or below the first, is not something the game writes; take the
  // nearest step there is.
  if (currentStep < 0) currentStep = 0;
  int last = static_cast<int>(actionStep.size()) - 1;
  if (last >= 0 && currentStep > last) currentStep = last;
  for (const SequenceData& s : actionStep) Show(s.forOpen, false);
  // Replay the steps as play went through them, so a restart shows exactly what play showed:
  // step 0 opens, and each step passed closes its own list before the next one opens.
  if (!actionStep.empty()) {
    Show(actionStep[0].forOpen, true);
    for (int i = 0; i < currentStep; ++i) {
      Show(actionStep[static_cast<size_t>(i)].forClose, false);
      Show(actionStep[static_cast<size_t>(i) + 1].forOpen, true);
    }
  }
  initialized_ = true;
}

void SequenceSystem::StepAwake() {
  if (!initialized_) return;
  // At the last step there is no next one: the sequence stays where it is.
  if (currentStep + 1 >= static_cast<int>(actionStep.size())) return;
  Show(actionStep[static_cast<size_t>(currentStep)].forClose, false);
  ++currentStep;
  Show(actionStep[static_cast<size_t>(currentStep)].forOpen, true);
  SaveStep();
}
