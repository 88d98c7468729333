/*
 * Shows one tutorial arrow at a time and stores which one is due. An arrow that gets hidden
 * reports to ArrowDone, which moves to the next arrow and saves the step. Hiding done here would
 * report too, so flags mark it.
 */
#include "progression/TutorialSystem.h"

#include "platform/Level.h"
#include "platform/Prefs.h"
#include "progression/TutorialArrow.h"

void TutorialSystem::Read(FieldReader& r) { r.Get("arrows", arrows); }

void TutorialSystem::LoadStep() {
  if (Prefs::HasKey("TutorialStep")) currentStep = Prefs::GetInt("TutorialStep", currentStep);
}

void TutorialSystem::SaveStep() { Prefs::SetInt("TutorialStep", currentStep); }

void TutorialSystem::Show(int step, bool shown) {
  if (step < 0 || step >= static_cast<int>(arrows.size())) return;
  if (TutorialArrow* a = arrows[static_cast<size_t>(step)].Get()) a->GetObject().SetActive(shown);
}

void TutorialSystem::Initialize() {
  LoadStep();
  // The game never stores a step below the first; a damaged store starts the tutorial over. A
  // step past the last arrow is a finished tutorial: nothing shows.
  if (currentStep < 0) currentStep = 0;
  // Hiding an arrow normally completes its step; while this is set, TutorialArrow::OnDisable
  // stores and reports nothing.
  clearing_ = true;
  for (int i = 0; i < static_cast<int>(arrows.size()); ++i) Show(i, false);
  clearing_ = false;
  initialized_ = true;
  Show(currentStep, true);
}

void TutorialSystem::NextTutorialStep() {
  if (currentStep < 0 || currentStep >= static_cast<int>(arrows.size())) return;
  // Keeps the hide below from re-entering through ArrowDone and skipping an arrow.
  advancing_ = true;
  Show(currentStep, false);
  advancing_ = false;
  // With 3 arrows, step 2 becomes 3: Show ignores it and Current returns null.
  ++currentStep;
  Show(currentStep, true);
}

void TutorialSystem::ArrowDone(const TutorialArrow* arrow) {
  if (!initialized_ || advancing_ || !arrow || arrow != Current()) return;
  NextTutorialStep();
  SaveStep();
}

TutorialArrow* TutorialSystem::Current() const {
  if (!initialized_ || currentStep < 0 || currentStep >= static_cast<int>(arrows.size())) return nullptr;
  return arrows[static_cast<size_t>(currentStep)].Get();
}
