#pragma once
// The level's unlock sequence: a list of steps, each showing some objects when it is reached and
// hiding others when it is left. Tasks (SequenceStep) move it on; the step reached is saved per
// level.
#include <string>
#include <vector>

#include "core/Singleton.h"

struct SequenceData {
  std::string name;
  std::vector<Ref<Object>> forOpen;
  std::vector<Ref<Object>> forClose;
};

class SequenceSystem : public Singleton<SequenceSystem> {
 public:
  static constexpr const char* kTypeName = "SequenceSystem";

  std::vector<SequenceData> actionStep;
  int currentStep = 0;

  void Initialize();
  void StepAwake();
  void LoadStep();
  void SaveStep();
  bool Initialized() const { return initialized_; }

  void Read(FieldReader& r) override;

 private:
  static void Show(const std::vector<Ref<Object>>& list, bool shown);
  bool initialized_ = false;
};
